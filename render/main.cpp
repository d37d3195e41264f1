// zub_render [options] soundcode outfile: renders a soundcode file, exactly
// as zub_play plays it, into an audio file (format by extension) or, for
// "-", into raw signed 16-bit little-endian mono samples on standard output.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/command_line.h"
#include "common/descriptor.h"
#include "common/fail.h"
#include "common/input.h"
#include "common/output_file.h"
#include "engine/song.h"
#include "format/soundcode.h"
#include "render/audio_file.h"
#include "render/loudness.h"
#include "render/progress.h"
#include "song/song_input.h"

namespace {

const ProgramText program = {
    "zub_render", "usage: zub_render [options] soundcode outfile",
    "Renders a soundcode file, sample for sample as zub_play plays it, into an audio\n"
    "file or into raw samples.\n"
    "\n"
    "  soundcode      the soundcode file, or a song file (.zubsong), or - for\n"
    "                 standard input\n"
    "  outfile        the audio file; its extension names the format (.wav, .flac,\n"
    "                 .ogg, .aiff, .au, .caf, .w64, .rf64, .raw); an existing file is\n"
    "                 replaced only when the whole render succeeds. - writes raw\n"
    "                 signed 16-bit little-endian mono samples at 22000 Hz on\n"
    "                 standard output\n"
    "\n"
    "  --gain DB      make the song louder (or, below 0, quieter) by DB decibels\n"
    "  --normalize    make the song's peak -1 dBFS (before any --gain)\n"
    "  -h, --help     show this help\n"
    "  --version      show the version\n"
    "\n"
    "Without --gain and --normalize the samples are exactly zub_play's.\n"};

struct Options {
    std::string soundcode, target;
    double gainDb = 0;
    bool gain = false, normalize = false;
};

Options parse(int argc, char **argv)
{
    Options o;
    const Option table[] = {
        {"--gain", true,
         [&](const std::string &value) {
             char *end = nullptr;
             o.gainDb = std::strtod(value.c_str(), &end);
             if (value.empty() || *end != '\0' || !std::isfinite(o.gainDb) || std::fabs(o.gainDb) > 200)
                 fail("--gain takes a number of decibels, for instance --gain 6 or --gain -3.5");
             o.gain = true;
         }},
        {"--normalize", false, [&](const std::string &) { o.normalize = true; }},
    };
    const std::vector<std::string> operands = parseCommandLine(argc, argv, program, table);
    if (operands.size() != 2)
        fail(program.usage);
    o.soundcode = operands[0];
    o.target = operands[1];
    return o;
}

// The rows that the song will write: every complete row and the row in
// which the file ends. 0 when the file's size is not known.
std::uint64_t rowsInFile(int input, unsigned channels)
{
    struct stat st;
    if (fstat(input, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t header = soundcode::headerSize(channels);
    return size < header ? 0 : (size - header) / soundcode::rowSize(channels) + 1;
}

// The same for a song file: the rows of its flattening and the final one.
std::uint64_t rowsOfSong(const SongFile &song)
{
    return (flattenedSize(song) - soundcode::headerSize(song.channels)) / (2u * song.channels) + 1;
}

} // namespace

int main(int argc, char **argv)
{
    startProgram();
    const Options options = parse(argc, argv);
    handleEndingSignals();
    const int input = openInput(options.soundcode, "unable to open soundcode file");
    if (isStandardStream(options.target)) {
        if (isatty(STDOUT_FILENO))
            fail("standard output is a terminal: redirect it or name a file");
        refuseSameFile(input, STDOUT_FILENO);
    } else {
        refuseSameFile(input, followLinks(options.target));
    }
    openAudioOutput(options.target);

    DescriptorSource file(input, "unable to read soundcode file");
    SoundcodeInput soundcode(file, options.soundcode);
    ByteSource &source = soundcode.bytes();

    // The scale that --normalize and --gain make, found by a first pass
    // over the song where the peak is needed.
    std::vector<std::uint8_t> whole;
    double scale = 1.0;
    if (options.normalize) {
        // Every byte of the soundcode file, for the two passes.
        whole = readUpTo(source, SIZE_MAX);
        MemorySource first(whole.data(), whole.size());
        Song song = openSong(first);
        Sample peak = 0;
        while (nextRow(song))
            peak = std::max(peak, peakOf(song.mix(), song.samplesPerRow()));
        scale = normalizingScale(peak);
    }
    if (options.gain)
        scale *= decibels(options.gainDb);
    MemorySource second(whole.data(), whole.size());
    ByteSource &songSource = options.normalize ? static_cast<ByteSource &>(second) : source;

    Song song = openSong(songSource);
    const std::uint64_t expectedRows =
        soundcode.song() ? rowsOfSong(*soundcode.song()) : rowsInFile(input, song.channelCount());
    if (expectedRows > 0)
        expectSamples(expectedRows * song.samplesPerRow());
    Progress progress(expectedRows);
    const bool scaled = options.normalize || options.gain;
    std::vector<Sample> louder(scaled ? song.samplesPerRow() : 0);
    while (nextRow(song)) {
        const Sample *row = song.mix();
        if (scaled) {
            applyScale(row, louder.data(), song.samplesPerRow(), scale);
            row = louder.data();
        }
        writeAudio(row, song.samplesPerRow());
        progress.row(song.rows());
    }
    progress.clear();
    const std::uint64_t rows = song.rows();
    const double seconds =
        static_cast<double>(rows * song.samplesPerRow()) / double{soundcode::sampleRate};

    finishAudioOutput();
    close(input);
    std::fprintf(stderr, "%s: %llu rows, %.2f seconds\n",
                 options.target == "-" ? "standard output" : options.target.c_str(),
                 static_cast<unsigned long long>(rows), seconds);
    return 0;
}
