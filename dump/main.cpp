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
    const int input = orFail(openInput(name), shownInputName(name));
    // Appending the text to the file itself would never end.
    if (auto same = sameFileProblem(input, STDOUT_FILENO))
        fail(same->what);

    DescriptorSource source(input);
    SoundcodeInput soundcode(source, name);
    DescriptorSink text(STDOUT_FILENO);
    // What is made of the bytes read so far is out before the next read
    // (which may wait, or fail).
    source.beforeRead = [&text] { text.flush(); };
    if (asSongFile)
        dumpSongFile(soundcode.bytes(), shownInputName(name), text);
    else
        dumpSoundcode(soundcode.bytes(), text);
    text.flush();
    failOn(text.problem(), "standard output");
    failOn(soundcode.bytes().problem(), shownInputName(name));
    close(input);
    return 0;
}
