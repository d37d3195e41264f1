// zub_convert infile outfile: turns a score text into a soundcode file.

#include <cerrno>
#include <cstdio>
#include <memory>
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

// The converter's own words for an output it cannot create, as it has
// always said them.
[[noreturn]] void failCreating(const std::string &target, const Problem &problem)
{
    const std::string failure = "unable to create output file";
    if (problem.error == EISDIR)
        fail(failure + ": " + target + " is a directory");
    if (problem.error == ELOOP)
        fail(failure + ": " + target + ": too many levels of symbolic links");
    // Error 0 marks a problem the library words itself, such as too many output files at once, so
    // its text is shown unchanged. Other system errors get only the general words.
    if (problem.kind == Problem::Kind::outOfMemory || problem.error == 0)
        fail(problem.what);
    fail(failure);
}

} // namespace

int main(int argc, char **argv)
{
    startProgram();
    if (argc == 2)
        answerStandardOption(program, argv[1]);
    if (argc != 3)
        fail(program.usage);
    // Must come before OutputFile::open: fail ends through exit, which does not destroy main's
    // locals, so the exit handler registered here is what removes the temporary file.
    handleEndingSignals();
    // The input is opened first, so a missing input never touches the output.
    const std::string name = argv[1], target = argv[2];
    int in = open(argv[1], O_RDONLY);
    if (in < 0)
        fail("unable to open input file");
    // Checked before the output is opened, because opening a target that is not a regular file
    // truncates it at once.
    if (auto same = sameFileProblem(in, followLinks(target)))
        fail(same->what);
    Result<std::unique_ptr<OutputFile>> out = OutputFile::open(target, 0700);
    if (!out)
        failCreating(target, out.problem());

    // The first warnings are printed as they are found, the rest counted.
    Warnings warnings;
    warnings.onWarning = [&](const Warning &w) {
        std::fprintf(stderr, "%s:%llu: warning: %s\n", name.c_str(),
                     static_cast<unsigned long long>(w.line), w.what.c_str());
    };
    DescriptorSource source(in);
    DescriptorSink sink((*out)->fd());
    const std::optional<Problem> problem = convertStream(source, sink, &warnings);
    // convertStream returns read and write failures as well, so source and sink are asked first;
    // what remains is the converter's own problem, such as "token too long".
    if (source.problem())
        fail("unable to read input file");
    if (problem && !sink.problem())
        fail(problem->what);
    // Has to precede commit, which closes the descriptor. A write failure may show only here,
    // while a regular target is still untouched.
    sink.flush();
    if (sink.problem())
        fail("unable to write output file");
    if (warnings.total() > Warnings::kept)
        std::fprintf(stderr, "%s: %llu warnings in all, the first %zu shown\n", name.c_str(),
                     static_cast<unsigned long long>(warnings.total()), Warnings::kept);

    // Closing can fail as well as renaming, and either leaves a regular target as it was.
    if ((*out)->commit())
        fail("unable to write output file");
    close(in);
    return 0;
}
