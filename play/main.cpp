// zub_play [--output oss|alsa] [--no-check] soundcode: plays a soundcode
// file (or a song file, as the soundcode it flattens to, its check line
// checked before the first sample) through /dev/dsp or ALSA's default
// device, printing the tempo, the channel set-up and one status line per row.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "check/song_check.h"
#include "common/command_line.h"
#include "common/descriptor.h"
#include "common/fail.h"
#include "dsp/simd.h"
#include "engine/song.h"
#include "play/alsa_device.h"
#include "play/device.h"
#include "play/status_text.h"
#include "song/flatten.h"
#include "song/song_input.h"

namespace {

// "zzb_play" is kept exactly as the player has always printed it: scripts
// may match it.
const ProgramText program = {
    "zub_play", "usage: zzb_play filename",
    "       zub_play [--output oss|alsa] [--no-check] filename\n"
    "Plays a soundcode file at 22000 Hz through the sound device /dev/dsp (oss,\n"
    "the default) or ALSA's default device (alsa), printing the tempo, the\n"
    "channel set-up and one status line per row.\n"
    "\n"
    "  filename        the soundcode file, or a song file (.zubsong), played as\n"
    "                  the soundcode it flattens to (a file whose name starts\n"
    "                  with -- is played as ./--name)\n"
    "  --output oss|alsa\n"
    "                  the output; ZUB_OUTPUT in the environment sets the default\n"
    "  --no-check      do not check a song file's check line (its hashes) first\n"
    "\n"
    "  -h, --help      show this help\n"
    "  --version       show the version\n"
    "\n"
    "Without /dev/dsp the samples go to standard output and the text to standard\n"
    "error; zub_render writes the same samples into audio files.\n"};

enum class OutputKind { oss, alsa };

// "oss" or "alsa"; anything else ends the program, naming where it came
// from.
OutputKind outputKind(const char *name, const char *from)
{
    if (std::strcmp(name, "oss") == 0)
        return OutputKind::oss;
    if (std::strcmp(name, "alsa") == 0)
        return OutputKind::alsa;
    fail(std::string(from) + ": unknown output \"" + name + "\" (oss or alsa)");
}

// Where the rows go: the OSS device (or standard output without one) or
// ALSA's default device.
class SoundOutput {
public:
    explicit SoundOutput(OutputKind kind)
    {
        if (kind == OutputKind::oss) {
            device_ = openSoundDevice();
            return;
        }
        std::string problem;
        alsa_ = std::make_unique<AlsaDevice>();
        if (!alsa_->open(problem))
            fail(problem);
    }
    SoundOutput(const SoundOutput &) = delete;
    SoundOutput &operator=(const SoundOutput &) = delete;
    ~SoundOutput()
    {
        if (device_ >= 0)
            close(device_);
    }

    // When the samples go to standard output the text must not share it.
    std::FILE *text() const { return device_ == STDOUT_FILENO ? stderr : stdout; }

    void write(const std::int16_t *samples, std::uint32_t count)
    {
        std::string problem;
        if (alsa_ ? !alsa_->write(samples, count, problem) : !writeBlock(device_, samples, count))
            fail(alsa_ ? problem : "unable to write to sound device");
    }

    // The song's end is heard before the program ends.
    void finish()
    {
        std::string problem;
        if (alsa_ && !alsa_->drain(problem))
            fail(problem);
    }

private:
    int device_ = -1;
    std::unique_ptr<AlsaDevice> alsa_;
};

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
void processData(ByteSource &source, SoundOutput &output)
{
    std::FILE *text = output.text();
    StatusText status(text);
    Result<Song> song = openSong(source, &status);
    if (!song)
        failPlaying(song.problem());
    while (nextRow(*song)) {
        output.write(song->mix(), song->samplesPerRow());
        status.endRow();
    }
    if (song->problem())
        failPlaying(*song->problem());
    if (std::fflush(text) != 0 || std::ferror(text))
        fail("unable to write standard output");
    output.finish();
}

} // namespace

int main(int argc, char **argv)
{
    startProgram();
    if (argc == 2)
        answerStandardOption(program, argv[1]);
    const char *chosen = nullptr;
    bool checking = true;
    for (;;) {
        if (argc >= 4 && std::strcmp(argv[1], "--output") == 0) {
            chosen = argv[2];
            argv += 2;
            argc -= 2;
        } else if (argc >= 3 && std::strcmp(argv[1], "--no-check") == 0) {
            checking = false;
            argv += 1;
            argc -= 1;
        } else {
            break;
        }
    }
    if (argc != 2)
        fail(program.usage);
    if (const std::optional<Problem> simd = simdChoiceProblem())
        fail(simd->what);
    const char *environment = std::getenv("ZUB_OUTPUT");
    OutputKind kind = chosen                          ? outputKind(chosen, "--output")
                      : environment && *environment ? outputKind(environment, "ZUB_OUTPUT")
                                                    : OutputKind::oss;
    // The file is opened before the device, and the device is configured
    // before the first byte of the file is read.
    int input = open(argv[1], O_RDONLY);
    if (input < 0)
        fail("unable to open soundcode file");
    SoundOutput output(kind);

    // A song file (told by its first line) is read whole and played as
    // its flattening; an error in it is the reader's "FILE:LINE: error:".
    DescriptorSource file(input);
    std::optional<SongFile> songFile;
    std::optional<FlatteningSource> flattened;
    if (looksLikeSongFile(file.peek(songFileSniffLength))) {
        songFile = readSongInput(file, argv[1]);
        flattened.emplace(*songFile);
    }
    // Its check line is checked by a silent render before the first sample
    // goes out.
    CheckLine check(checking && songFile ? &*songFile : nullptr, argv[1]);
    if (check.warning())
        std::fprintf(stderr, "%s\n", check.warning()->c_str());
    if (auto error = check.renderAndFinish())
        fail(*error);
    processData(flattened ? static_cast<ByteSource &>(*flattened) : file, output);

    close(input);
    return 0;
}
