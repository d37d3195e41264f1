// zub_render [options] soundcode outfile: renders a soundcode file, exactly
// as zub_play plays it, into an audio file (format by extension) or, for
// "-", into raw signed 16-bit little-endian mono samples on standard output;
// with --stems, one audio file per channel; with --hash, only the SHA-256 of
// the samples. A song file's check line is checked on the way.

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "check/song_check.h"
#include "common/command_line.h"
#include "common/descriptor.h"
#include "common/fail.h"
#include "common/input.h"
#include "common/output_file.h"
#include "dsp/simd.h"
#include "engine/song.h"
#include "format/soundcode.h"
#include "render/audio_file.h"
#include "render/hash_output.h"
#include "render/loudness.h"
#include "render/midi_output.h"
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
    "                 .ogg, .aiff, .au, .caf, .w64, .rf64, .raw), or .mid for the\n"
    "                 notes as a Standard MIDI File; an existing file is replaced\n"
    "                 only when the whole render succeeds. - writes raw signed\n"
    "                 16-bit little-endian mono samples at 22000 Hz on standard\n"
    "                 output\n"
    "\n"
    "  --gain DB      make the song louder (or, below 0, quieter) by DB decibels\n"
    "  --normalize    make the song's peak -1 dBFS (before any --gain)\n"
    "  --mute LIST    leave these channels out (numbered from 1: 2,5-7)\n"
    "  --solo LIST    only these channels\n"
    "  --stems        one file per channel instead of the mix: OUT-1.wav, OUT-2.wav,\n"
    "                 ... for OUT.wav, each that channel alone with its echo\n"
    "  --json         after the render, one JSON object on standard output in place\n"
    "                 of the summary line: rows, channels, tempo, seconds, peak\n"
    "  --hash         print the SHA-256 of the samples that - would write, as 64\n"
    "                 hex digits, instead of writing them (no outfile then)\n"
    "  --no-check     do not check a song file's check line (its hashes)\n"
    "  -h, --help     show this help\n"
    "  --version      show the version\n"
    "\n"
    "Without --gain and --normalize the samples are exactly zub_play's, and the\n"
    "stems add up to the mix. A song file whose check line stamps its soundcode\n"
    "but whose samples differ from the stamp is an error, and nothing is written.\n"};

struct Options {
    std::string soundcode, target;
    double gainDb = 0;
    bool gain = false, normalize = false, stems = false, json = false, hash = false, check = true;
    std::set<unsigned> mute, solo;  // channel numbers from 1
    bool soloGiven = false;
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
        {"--mute", true,
         [&](const std::string &value) -> std::optional<Problem> {
             const auto channels = numberList("--mute", value, 1, 256, program.usage);
             if (!channels)
                 return channels.problem();
             o.mute.insert(channels->begin(), channels->end());
             return std::nullopt;
         }},
        {"--solo", true,
         [&](const std::string &value) -> std::optional<Problem> {
             const auto channels = numberList("--solo", value, 1, 256, program.usage);
             if (!channels)
                 return channels.problem();
             o.solo.insert(channels->begin(), channels->end());
             o.soloGiven = true;
             return std::nullopt;
         }},
        {"--stems", false, [&](const std::string &) { o.stems = true; }},
        {"--json", false, [&](const std::string &) { o.json = true; }},
        {"--hash", false, [&](const std::string &) { o.hash = true; }},
        {"--no-check", false, [&](const std::string &) { o.check = false; }},
    };
    const std::vector<std::string> operands = parseCommandLine(argc, argv, program, table);
    if (operands.size() != (o.hash ? 1u : 2u))
        fail(program.usage);
    o.soundcode = operands[0];
    if (o.hash && o.stems)
        fail("--hash prints one hash of the mix: it does not go with --stems");
    if (o.hash && o.json)
        fail("--hash prints the hash on standard output: it does not go with --json");
    // The hash is of what "-" would write.
    o.target = o.hash ? "-" : operands[1];
    if (o.stems && isStandardStream(o.target))
        fail("--stems writes one file per channel: name an audio file such as out.wav, not -");
    if (o.json && isStandardStream(o.target))
        fail("--json prints on standard output, where - would put the samples: name an audio file such as out.wav");
    if (o.json && isMidiTarget(o.target))
        fail("--json sums up the audio of a render: a MIDI file holds the song's notes");
    return o;
}

// The channels left out: those of --mute, and with --solo all others. A
// channel the song does not have is an error, and so are stems of none.
std::bitset<256> mutedChannels(const Options &o, unsigned channelCount)
{
    for (const auto *list : {&o.mute, &o.solo})
        if (!list->empty() && *list->rbegin() > channelCount)
            fail("there is no channel " + std::to_string(*list->rbegin()) + ": the song has " +
                 std::to_string(channelCount) + (channelCount == 1 ? " channel" : " channels"));
    std::bitset<256> muted;
    for (unsigned c = 0; c < channelCount; ++c)
        muted[c] = o.mute.count(c + 1) > 0 || (o.soloGiven && o.solo.count(c + 1) == 0);
    if (o.stems && muted.count() == channelCount)
        fail("--stems: every channel is left out, so there is no stem to write");
    return muted;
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
    return (flattenedSize(song) - soundcode::headerSize(song.channels)) /
               soundcode::rowSize(song.channels) +
           1;
}

// OUT.wav becomes OUT-3.wav for channel 3.
std::string stemName(const std::string &target, unsigned channel)
{
    const auto dot = target.find_last_of('.');
    return target.substr(0, dot) + "-" + std::to_string(channel) + target.substr(dot);
}

std::string shownOutputName(const std::string &target)
{
    return isStandardStream(target) ? "standard output" : target;
}

// What --normalize and --gain make of the samples on their way out, and
// the largest magnitude among those written (0..32768), where asked for.
class Loudness {
public:
    Loudness(double scale, bool scaled, std::uint32_t samplesPerRow, bool measurePeak)
        : scale_(scale), louder_(scaled ? samplesPerRow : 0), measurePeak_(measurePeak)
    {
    }
    void write(AudioOutput &out, const Sample *samples, std::uint32_t n)
    {
        if (!louder_.empty()) {
            applyScale(samples, louder_.data(), n, scale_);
            samples = louder_.data();
        }
        if (measurePeak_)
            for (std::uint32_t i = 0; i < n; ++i)
                peak_ = std::max(peak_, static_cast<unsigned>(std::abs(int{samples[i]})));
        out.write(samples, n);
    }
    unsigned peak() const { return peak_; }

private:
    double scale_;
    std::vector<Sample> louder_;
    bool measurePeak_;
    unsigned peak_ = 0;
};

// The shortest decimal that reads back as the same double.
std::string jsonNumber(double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// --json: the render's figures as one object on one line.
void printJsonSummary(std::uint64_t rows, const SongHeader &header, double seconds, unsigned peak)
{
    std::printf("{\"rows\":%llu,\"channels\":%u,\"tempo\":%u,\"seconds\":%s,\"peak\":%u}\n",
                static_cast<unsigned long long>(rows), header.channelCount, header.tempo,
                jsonNumber(seconds).c_str(), peak);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        fail("standard output: unable to write the summary");
}

// With --stems: each channel that is heard into a file of its own.
class Stems : public ChannelRows {
public:
    Stems(const Options &o, int input, const std::bitset<256> &muted, unsigned channelCount,
          Loudness &loudness)
        : loudness_(loudness), outputs_(channelCount)
    {
        for (unsigned c = 0; c < channelCount; ++c) {
            if (muted[c])
                continue;
            const std::string name = stemName(o.target, c + 1);
            if (auto same = sameFileProblem(input, followLinks(name)))
                fail(same->what);
            outputs_[c] = openAudioOutput(name);
            names_.push_back(name);
        }
    }
    void channelRow(unsigned index, const Sample *samples, std::uint32_t n) override
    {
        if (outputs_[index] != nullptr)
            loudness_.write(*outputs_[index], samples, n);
    }
    void expectSamples(std::uint64_t total)
    {
        for (auto &out : outputs_)
            if (out != nullptr)
                out->expectSamples(total);
    }
    // Every stem is complete before the first one replaces its target, so
    // that a failure on the way (a full disk as the last one is closed)
    // leaves every target as it was.
    void finish()
    {
        for (auto &out : outputs_)
            if (out != nullptr)
                out->complete();
        for (auto &out : outputs_)
            if (out != nullptr)
                out->putInPlace();
    }
    const std::vector<std::string> &names() const { return names_; }

private:
    Loudness &loudness_;
    std::vector<std::unique_ptr<AudioOutput>> outputs_;  // per channel, none where muted
    std::vector<std::string> names_;
};

} // namespace

int main(int argc, char **argv)
{
    startProgram();
    const Options options = parse(argc, argv);
    if (const std::optional<Problem> simd = simdChoiceProblem())
        fail(simd->what);
    handleEndingSignals();
    const std::string songName = shownInputName(options.soundcode);
    const int input = orFail(openInput(options.soundcode), songName);
    // --hash writes nothing but the hash.
    if (!options.hash) {
        if (isStandardStream(options.target) && isatty(STDOUT_FILENO))
            fail("standard output is a terminal: redirect it or name a file");
        if (auto same = isStandardStream(options.target) ? sameFileProblem(input, STDOUT_FILENO)
                                                         : sameFileProblem(input, followLinks(options.target)))
            fail(same->what);
    }
    // The output kind follows the target's name: the song's notes for a
    // MIDI file, else audio of a format by its extension, here the mix (the
    // stems are opened once the channel count is known).
    const bool midi = isMidiTarget(options.target);
    if (midi && (options.gain || options.normalize || options.stems || !options.mute.empty() || options.soloGiven))
        fail("a MIDI file holds the song's notes: --gain, --normalize, --mute, --solo and --stems do not apply");
    if (!midi)
        checkAudioTarget(options.target);
    std::unique_ptr<AudioOutput> mix = options.hash                ? openHashOutput()
                                       : options.stems || midi ? nullptr
                                                               : openAudioOutput(options.target);

    DescriptorSource file(input);
    // Raw samples on standard output are out before a read that may wait
    // (a FIFO fed slowly), so that whoever reads them hears each row as soon
    // as its bytes are in.
    if (mix != nullptr)
        file.beforeRead = [&mix] { mix->flushStream(); };
    SoundcodeInput soundcode(file, options.soundcode);
    ByteSource &source = soundcode.bytes();
    CheckLine check(options.check ? soundcode.song() : nullptr, shownInputName(options.soundcode));
    if (check.warning())
        std::fprintf(stderr, "%s\n", check.warning()->c_str());
    // The samples are checked as the song is rendered, where the output can
    // still be left unwritten on a mismatch and the mix is the song's own;
    // otherwise by a silent render first.
    const bool leftOut = !options.mute.empty() || options.soloGiven;
    const bool checkFirst = midi || leftOut || (isStandardStream(options.target) && !options.hash);
    if (checkFirst)
        if (auto error = check.renderAndFinish())
            fail(*error);
    if (midi) {
        writeMidiTarget(soundcode, input, songName, options.target);
        return 0;
    }

    // The scale that --normalize and --gain make, found by a first pass
    // over the song (as it is heard) where the peak is needed.
    std::vector<std::uint8_t> whole;
    double scale = 1.0;
    if (options.normalize) {
        // Every byte of the soundcode file, for the two passes.
        whole = readUpTo(source, SIZE_MAX);
        failOn(source.problem(), songName);
        MemorySource first(whole.data(), whole.size());
        Song song = orFail(openSong(first), songName);
        RenderOptions heard;
        heard.muted = mutedChannels(options, song.channelCount());
        setOptions(song, heard);
        Sample peak = 0;
        while (nextRow(song))
            peak = std::max(peak, peakOf(song.mix(), song.samplesPerRow()));
        failOn(song.problem(), songName);
        scale = normalizingScale(peak);
    }
    if (options.gain)
        scale *= decibels(options.gainDb);
    MemorySource second(whole.data(), whole.size());
    ByteSource &songSource = options.normalize ? static_cast<ByteSource &>(second) : source;

    Song song = orFail(openSong(songSource), songName);
    RenderOptions heard;
    heard.muted = mutedChannels(options, song.channelCount());
    Loudness loudness(scale, options.normalize || options.gain, song.samplesPerRow(), options.json);
    std::unique_ptr<Stems> stems;
    if (options.stems) {
        stems = std::make_unique<Stems>(options, input, heard.muted, song.channelCount(), loudness);
        heard.eachChannel = stems.get();
    }
    setOptions(song, heard);
    const std::uint64_t expectedRows =
        soundcode.song() ? rowsOfSong(*soundcode.song()) : rowsInFile(input, song.channelCount());
    if (expectedRows > 0) {
        if (mix != nullptr)
            mix->expectSamples(expectedRows * song.samplesPerRow());
        else
            stems->expectSamples(expectedRows * song.samplesPerRow());
    }

    Progress progress(expectedRows);
    while (nextRow(song)) {
        check.add(song.mix(), song.samplesPerRow());
        if (mix != nullptr)
            loudness.write(*mix, song.mix(), song.samplesPerRow());
        progress.row(song.rows());
    }
    progress.clear();
    if (song.problem()) {
        if (mix != nullptr)
            mix->flushStream();
        fail(songName, *song.problem());
    }
    if (auto error = check.finish())
        fail(*error);
    if (mix != nullptr)
        mix->finish();
    else
        stems->finish();
    close(input);

    const std::uint64_t rows = song.rows();
    const double seconds =
        static_cast<double>(rows * song.samplesPerRow()) / double{soundcode::sampleRate};
    if (options.hash)
        return 0;
    if (options.json) {
        printJsonSummary(rows, song.header(), seconds, loudness.peak());
        return 0;
    }
    const std::vector<std::string> written =
        stems != nullptr ? stems->names() : std::vector<std::string>{options.target};
    for (const std::string &name : written)
        std::fprintf(stderr, "%s: %llu rows, %.2f seconds\n", shownOutputName(name).c_str(),
                     static_cast<unsigned long long>(rows), seconds);
    return 0;
}
