// zub_dump soundcode: prints the score text of a soundcode file.

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "common/command_line.h"
#include "common/descriptor.h"
#include "common/fail.h"
#include "common/output_file.h"
#include "dump/zub_dump.h"
#include "format/soundcode.h"

namespace {

const ProgramText program = {
    "zub_dump", "usage: zub_dump soundcode",
    "Prints the score text of a soundcode file on standard output; zub_convert turns\n"
    "that text back into the very same bytes.\n"
    "\n"
    "  soundcode    the soundcode file, or - for standard input\n"
    "\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"};

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2)
        answerStandardOption(program, argv[1]);
    if (argc != 2)
        fail(program.usage);
    const std::string name = argv[1];
    const bool fromStandardInput = name == "-";
    int input = fromStandardInput ? STDIN_FILENO : open(argv[1], O_RDONLY);
    if (input < 0)
        fail("unable to open soundcode file");
    // Appending the text to the file itself would never end.
    refuseSameFile(input, STDOUT_FILENO);

    DescriptorSource file(input, "unable to read soundcode file");
    std::vector<std::uint8_t> head = readUpTo(file, soundcode::sniffLength);
    if (soundcode::looksLikeScoreText(head))
        std::fprintf(stderr, "%s looks like a score text: convert it with zub_convert first\n",
                     fromStandardInput ? "standard input" : name.c_str());
    PrefixedSource source(std::move(head), file);
    StdioSink text(stdout, "unable to write standard output");
    dumpSoundcode(source, text);

    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        fail("unable to write standard output");
    close(input);
    return 0;
}
