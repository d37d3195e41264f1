// zub_build song out: flattens a song file (.zubsong) into the soundcode it
// stands for, a soundcode file for an out ending in .sc, its score text (as
// zub_dump lays it out) otherwise, on standard output for -.

#include <string>
#include <unistd.h>

#include "common/command_line.h"
#include "common/descriptor.h"
#include "common/fail.h"
#include "common/file_name.h"
#include "common/input.h"
#include "common/output_file.h"
#include "dump/zub_dump.h"
#include "song/flatten.h"
#include "song/song_input.h"

namespace {

const ProgramText program = {
    "zub_build", "usage: zub_build song out",
    "Flattens a song file (.zubsong: patterns, an order list, held notes) into the\n"
    "soundcode it stands for.\n"
    "\n"
    "  song         the song file, or - for standard input\n"
    "  out          NAME.sc: a soundcode file; any other name: its score text (as\n"
    "               zub_dump prints it); -: the score text on standard output. An\n"
    "               existing file is replaced only when the whole song is written\n"
    "\n"
    "An error in the song file is reported as FILE:LINE: error: WHAT, and nothing is\n"
    "written.\n"
    "\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"};

// The song's soundcode, or its score text, onto out.
void build(const SongFile &song, bool soundcode, ByteSink &out)
{
    if (soundcode) {
        flattenSong(song, out);
        return;
    }
    FlatteningSource flattened(song);
    dumpSoundcode(flattened, out);
}

} // namespace

int main(int argc, char **argv)
{
    startProgram();
    const std::vector<std::string> operands = parseCommandLine(argc, argv, program, {});
    if (operands.size() != 2)
        fail(program.usage);
    const std::string &name = operands[0], &target = operands[1];
    handleEndingSignals();
    // The input is opened first, so a missing input never touches the output.
    const int input = orFail(openInput(name), shownInputName(name));
    if (auto same = isStandardStream(target) ? sameFileProblem(input, STDOUT_FILENO)
                                             : sameFileProblem(input, followLinks(target)))
        fail(same->what);

    DescriptorSource source(input);
    const SongFile song = readSongInput(source, name);
    close(input);

    const bool soundcode = !isStandardStream(target) && hasExtension(target, ".sc");
    if (isStandardStream(target)) {
        DescriptorSink out(STDOUT_FILENO);
        build(song, soundcode, out);
        out.flush();
        failOn(out.problem(), "standard output");
        return 0;
    }
    std::unique_ptr<OutputFile> file = orFail(OutputFile::open(target, 0666), target);
    DescriptorSink out(file->fd());
    build(song, soundcode, out);
    out.flush();
    failOn(out.problem(), target);
    failOn(file->commit(), target);
    return 0;
}
