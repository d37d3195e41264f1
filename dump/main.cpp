// zub_dump [--song] [--no-check] soundcode: prints the score text of a
// soundcode file (or a song file), or with --song the song file of it with
// its check line. A song file's own check line is checked first.

#include <cstdio>
#include <string>
#include <unistd.h>

#include "check/song_check.h"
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
    "zub_dump", "usage: zub_dump [--song] [--no-check] soundcode",
    "Prints the score text of a soundcode file on standard output; zub_convert turns\n"
    "that text back into the very same bytes.\n"
    "\n"
    "  soundcode    the soundcode file, or a song file (.zubsong), or - for standard\n"
    "               input\n"
    "\n"
    "  --song       print a song file instead, with patterns found in repeated blocks\n"
    "               of rows and held notes, and a check line with the hashes of its\n"
    "               soundcode and samples; zub_build turns it back into the very\n"
    "               same bytes\n"
    "  --no-check   neither check a song file's check line nor write one\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"};

} // namespace

int main(int argc, char **argv)
{
    startProgram();
    bool asSongFile = false, checking = true;
    const Option table[] = {
        {"--song", false, [&](const std::string &) { asSongFile = true; }},
        {"--no-check", false, [&](const std::string &) { checking = false; }},
    };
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
    // Checked before the first line goes out.
    CheckLine check(checking ? soundcode.song() : nullptr, shownInputName(name));
    if (check.warning())
        std::fprintf(stderr, "%s\n", check.warning()->c_str());
    if (auto error = check.renderAndFinish())
        fail(*error);
    DescriptorSink text(STDOUT_FILENO);
    // What is made of the bytes read so far is out before the next read
    // (which may wait, or fail).
    source.beforeRead = [&text] { text.flush(); };
    if (asSongFile)
        dumpSongFile(soundcode.bytes(), shownInputName(name), checking, text);
    else
        dumpSoundcode(soundcode.bytes(), text);
    text.flush();
    failOn(text.problem(), "standard output");
    failOn(soundcode.bytes().problem(), shownInputName(name));
    close(input);
    return 0;
}
