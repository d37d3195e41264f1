// zub_dump [--song] soundcode: prints the score text of a soundcode file
// (or a song file), or with --song the song file of it.

#include <string>
#include <unistd.h>

#include "common/command_line.h"
#include "common/descriptor.h"
#include "common/fail.h"
#include "common/input.h"
#include "common/output_file.h"
#include "dump/song_dump.h"
#include "dump/zub_dump.h"
#include "song/song_input.h"

namespace {

const ProgramText program = {
    "zub_dump", "usage: zub_dump [--song] soundcode",
    "Prints the score text of a soundcode file on standard output; zub_convert turns\n"
    "that text back into the very same bytes.\n"
    "\n"
    "  soundcode    the soundcode file, or a song file (.zubsong), or - for standard\n"
    "               input\n"
    "\n"
    "  --song       print a song file instead, with patterns found in repeated blocks\n"
    "               of rows and held notes; zub_build turns it back into the very\n"
    "               same bytes\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"};

} // namespace

int main(int argc, char **argv)
{
    startProgram();
    bool asSongFile = false;
    const Option table[] = {{"--song", false, [&](const std::string &) { asSongFile = true; }}};
    const std::vector<std::string> operands = parseCommandLine(argc, argv, program, table);
    if (operands.size() != 1)
        fail(program.usage);
    const std::string &name = operands[0];
    const int input = openInput(name, "unable to open soundcode file");
    // Appending the text to the file itself would never end.
    refuseSameFile(input, STDOUT_FILENO);

    DescriptorSource source(input, "unable to read soundcode file");
    SoundcodeInput soundcode(source, name);
    DescriptorSink text(STDOUT_FILENO, "unable to write standard output");
    source.beforeRead = [&text] { text.flush(); };
    if (asSongFile)
        dumpSongFile(soundcode.bytes(), shownInputName(name), text);
    else
        dumpSoundcode(soundcode.bytes(), text);
    text.flush();
    close(input);
    return 0;
}
