// zub_play soundcode: plays a soundcode file (or a song file, as the
// soundcode it flattens to) through /dev/dsp, printing the tempo, the
// channel set-up and one status line per row.

#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include "common/command_line.h"
#include "common/descriptor.h"
#include "common/fail.h"
#include "dsp/simd.h"
#include "engine/song.h"
#include "play/device.h"
#include "play/status_text.h"
#include "song/flatten.h"
#include "song/song_input.h"

namespace {

// "zzb_play" is kept exactly as the player has always printed it: scripts
// may match it.
const ProgramText program = {
    "zub_play", "usage: zzb_play filename",
    "Plays a soundcode file through the sound device /dev/dsp at 22000 Hz,\n"
    "printing the tempo, the channel set-up and one status line per row.\n"
    "\n"
    "  filename     the soundcode file, or a song file (.zubsong), played as the\n"
    "               soundcode it flattens to (a file named -h, --help or --version\n"
    "               is played as ./--help and so on)\n"
    "\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"
    "\n"
    "Without /dev/dsp the samples go to standard output and the text to standard\n"
    "error; zub_render writes the same samples into audio files.\n"};

// The player's words for what stopped a song: they are fixed, whatever the
// engine or the source says.
[[noreturn]] void failPlaying(const Problem &problem)
{
    if (problem.kind == Problem::Kind::outOfMemory)
        fail(problem.what);
    if (problem.kind == Problem::Kind::system)
        fail("unable to read soundcode file");
    fail("unexpected end of file");
}

// The whole song: header, then rows until the end of the file, each row's
// block written to the device in one write (continued if the write falls
// short) and its status line ended once the block is out.
void processData(ByteSource &source, int output, std::FILE *text)
{
    StatusText status(text);
    Result<Song> song = openSong(source, &status);
    if (!song)
        failPlaying(song.problem());
    while (nextRow(*song)) {
        if (!writeBlock(output, song->mix(), song->samplesPerRow()))
            fail("unable to write to sound device");
        status.endRow();
    }
    if (song->problem())
        failPlaying(*song->problem());
    if (std::fflush(text) != 0 || std::ferror(text))
        fail("unable to write standard output");
}

} // namespace

int main(int argc, char **argv)
{
    startProgram();
    if (argc == 2)
        answerStandardOption(program, argv[1]);
    if (argc != 2)
        fail(program.usage);
    if (const std::optional<Problem> simd = simdChoiceProblem())
        fail(simd->what);
    // The file is opened before the device, and the device is configured
    // before the first byte of the file is read.
    int input = open(argv[1], O_RDONLY);
    if (input < 0)
        fail("unable to open soundcode file");
    int output = openSoundDevice();
    // When the samples go to standard output the text must not share it.
    std::FILE *text = output == STDOUT_FILENO ? stderr : stdout;

    // A song file (told by its first line) is read whole and played as
    // its flattening; an error in it is the reader's "FILE:LINE: error:".
    DescriptorSource file(input);
    std::optional<SongFile> songFile;
    std::optional<FlatteningSource> flattened;
    if (looksLikeSongFile(file.peek(songFileSniffLength))) {
        songFile = readSongInput(file, argv[1]);
        flattened.emplace(*songFile);
    }
    processData(flattened ? static_cast<ByteSource &>(*flattened) : file, output, text);

    close(output);
    close(input);
    return 0;
}
