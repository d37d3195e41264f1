// zub_dump soundcode: prints the score text of a soundcode file.

#include <string>
#include <unistd.h>

#include "common/command_line.h"
#include "common/descriptor.h"
#include "common/fail.h"
#include "common/input.h"
#include "common/output_file.h"
#include "dump/zub_dump.h"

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
    startProgram();
    if (argc == 2)
        answerStandardOption(program, argv[1]);
    if (argc != 2)
        fail(program.usage);
    const std::string name = argv[1];
    const int input = openInput(name, "unable to open soundcode file");
    // Appending the text to the file itself would never end.
    refuseSameFile(input, STDOUT_FILENO);

    DescriptorSource source(input, "unable to read soundcode file");
    warnIfScoreText(source, name);
    DescriptorSink text(STDOUT_FILENO, "unable to write standard output");
    dumpSoundcode(source, text);
    text.flush();
    close(input);
    return 0;
}
