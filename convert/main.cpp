// zub_convert infile outfile: turns a score text into a soundcode file.

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "common/command_line.h"
#include "common/descriptor.h"
#include "common/fail.h"
#include "common/output_file.h"
#include "convert/zub_convert.h"

namespace {

const ProgramText program = {
    "zub_convert", "usage: zub_convert <infile> <outfile>",
    "Turns a score text (whitespace-separated decimal numbers) into a soundcode file.\n"
    "\n"
    "  infile    the score text\n"
    "  outfile   the soundcode file to write; an existing file is replaced only when\n"
    "            the whole conversion succeeds, and keeps its permissions\n"
    "\n"
    "Questionable numbers are reported as FILE:LINE: warning: ... on standard error;\n"
    "they change neither the bytes written nor the exit status.\n"
    "\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"};

} // namespace

int main(int argc, char **argv)
{
    startProgram();
    if (argc == 2)
        answerStandardOption(program, argv[1]);
    if (argc != 3)
        fail(program.usage);
    handleEndingSignals();
    // The input is opened first, so a missing input never touches the output.
    const std::string name = argv[1];
    int in = open(argv[1], O_RDONLY);
    if (in < 0)
        fail("unable to open input file");
    refuseSameFile(in, followLinks(argv[2]));
    OutputFile out(argv[2], 0700, "unable to create output file");

    // The first warnings are printed as they are found, the rest counted.
    Warnings warnings;
    warnings.onWarning = [&](const Warning &w) {
        std::fprintf(stderr, "%s:%llu: warning: %s\n", name.c_str(),
                     static_cast<unsigned long long>(w.line), w.what.c_str());
    };
    DescriptorSource source(in, "unable to read input file");
    DescriptorSink sink(out.fd(), "unable to write output file");
    convertStream(source, sink, &warnings);
    sink.flush();
    if (warnings.total() > Warnings::kept)
        std::fprintf(stderr, "%s: %llu warnings in all, the first %zu shown\n", name.c_str(),
                     static_cast<unsigned long long>(warnings.total()), Warnings::kept);

    out.commit("unable to write output file");
    close(in);
    return 0;
}
