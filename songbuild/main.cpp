// zub_build song out: flattens a song file (.zubsong) into the soundcode it
// stands for, a soundcode file for an out ending in .sc, its score text (as
// zub_dump lays it out) otherwise, on standard output for -; its check line
// is checked first. zub_build --stamp song writes or renews the check line.

#include <cstdio>
#include <string>
#include <unistd.h>

#include "check/song_check.h"
#include "common/command_line.h"
#include "common/descriptor.h"
#include "common/fail.h"
#include "common/file_name.h"
#include "common/input.h"
#include "common/output_file.h"
#include "dump/zub_dump.h"
#include "song/flatten.h"
#include "song/song_input.h"
#include "song/song_writer.h"

namespace {

const ProgramText program = {
    "zub_build", "usage: zub_build [--no-check] song out, or zub_build --stamp song",
    "Flattens a song file (.zubsong: patterns, an order list, held notes) into the\n"
    "soundcode it stands for.\n"
    "\n"
    "  song         the song file, or - for standard input\n"
    "  out          NAME.sc: a soundcode file; any other name: its score text (as\n"
    "               zub_dump prints it); -: the score text on standard output. An\n"
    "               existing file is replaced only when the whole song is written\n"
    "\n"
    "An error in the song file is reported as FILE:LINE: error: WHAT, and nothing is\n"
    "written. So is a check line whose soundcode hash is the song's but whose\n"
    "samples hash is not: this engine renders the song otherwise.\n"
    "\n"
    "  --stamp      write the song's check line into the song file itself (the\n"
    "               hashes of its soundcode and of its samples), whatever it said\n"
    "  --no-check   do not check the check line\n"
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

// What --stamp says of the line it wrote, against the one it replaced.
std::string stampMessage(const std::string &name, const std::optional<SongCheck> &before, const SongCheck &now)
{
    const std::string stamped = name + ": stamped: ";
    if (!before)
        return stamped + "samples sha256 " + now.samples;
    if (before->samples == now.samples)
        return stamped + "samples sha256 " + now.samples + ", as before";
    return stamped + "the samples changed: sha256 " + before->samples + " before, " + now.samples + " now";
}

// zub_build --stamp: the song file again, with its check line as it stands
// now, through a temporary file renamed onto it.
int stamp(const std::string &name)
{
    if (isStandardStream(name))
        fail("--stamp writes the check line into the song file: name the file, not -");
    const int input = orFail(openInput(name), name);
    DescriptorSource source(input);
    SongFile song = readSongInput(source, name);
    close(input);

    const std::optional<SongCheck> before = song.check;
    SongCheck now = orFail(stampOf(song), name);
    if (before)
        now.comments = before->comments;
    song.check = now;
    std::unique_ptr<OutputFile> file = orFail(OutputFile::open(name, 0666), name);
    DescriptorSink out(file->fd());
    writeSongFile(song, out);
    out.flush();
    failOn(out.problem(), name);
    failOn(file->commit(), name);
    std::fprintf(stderr, "%s\n", stampMessage(name, before, now).c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    startProgram();
    bool stamping = false, checking = true;
    const Option table[] = {
        {"--stamp", false, [&](const std::string &) { stamping = true; }},
        {"--no-check", false, [&](const std::string &) { checking = false; }},
    };
    const std::vector<std::string> operands = parseCommandLine(argc, argv, program, table);
    if (operands.size() != (stamping ? 1u : 2u))
        fail(program.usage);
    handleEndingSignals();
    if (stamping)
        return stamp(operands[0]);
    const std::string &name = operands[0], &target = operands[1];
    // The input is opened first, so a missing input never touches the output.
    const int input = orFail(openInput(name), shownInputName(name));
    if (auto same = isStandardStream(target) ? sameFileProblem(input, STDOUT_FILENO)
                                             : sameFileProblem(input, followLinks(target)))
        fail(same->what);

    DescriptorSource source(input);
    const SongFile song = readSongInput(source, name);
    close(input);
    // Checked before anything is written, so that a song that renders
    // otherwise leaves the target as it was.
    CheckLine check(checking ? &song : nullptr, shownInputName(name));
    if (check.warning())
        std::fprintf(stderr, "%s\n", check.warning()->c_str());
    if (auto error = check.renderAndFinish())
        fail(*error);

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
