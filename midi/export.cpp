#include "midi/export.h"

#include <string>

#include "common/fail.h"
#include "engine/song.h"
#include "format/header.h"
#include "format/soundcode.h"
#include "midi/drums.h"

namespace {

constexpr std::uint32_t ticksPerRow = 24;
constexpr std::uint8_t velocity = 100;
constexpr std::uint8_t percussionChannel = 9;
constexpr std::uint32_t longestDelta = 0x0FFFFFFF;  // what four bytes of a variable-length number hold

void putBig(std::vector<std::uint8_t> &to, std::uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        to.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void putVariable(std::vector<std::uint8_t> &to, std::uint64_t v)
{
    std::uint8_t groups[10];
    int n = 0;
    do {
        groups[n++] = static_cast<std::uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n-- > 1)
        to.push_back(groups[n] | 0x80);
    to.push_back(groups[0]);
}

// One channel's track as it is played: events at rows, written as delta
// times.
class TrackWriter {
public:
    void event(std::uint64_t row, std::initializer_list<std::uint8_t> bytes)
    {
        // A delta time holds at most 28 bits: a longer wait is made up of
        // waits of that length, each ending in an empty text event.
        std::uint64_t ticks = (row - now_) * ticksPerRow;
        for (; ticks > longestDelta; ticks -= longestDelta) {
            putVariable(bytes_, longestDelta);
            bytes_.insert(bytes_.end(), {0xFF, 0x01, 0x00});
        }
        putVariable(bytes_, ticks);
        now_ = row;
        bytes_.insert(bytes_.end(), bytes);
    }
    void name(const std::string &text)
    {
        event(now_, {0xFF, 0x03});
        putVariable(bytes_, text.size());
        bytes_.insert(bytes_.end(), text.begin(), text.end());
    }
    void end(std::uint64_t row) { event(row, {0xFF, 0x2F, 0x00}); }
    const std::vector<std::uint8_t> &bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t now_ = 0;
};

struct Note {
    std::uint64_t start, end;  // rows
    std::uint8_t note;
    const DrumPreset *drum;    // the preset of its note, waveform and resonance
    bool decays;               // on its last row

    // Whether it is that preset as the import plays one: decaying on its
    // last row, at most the preset's rows long (shorter where the next
    // stroke cut it).
    bool isDrum() const { return drum != nullptr && decays && end - start <= drum->rows; }
};

// Splits each channel's rows into notes.
class NoteFinder {
public:
    explicit NoteFinder(unsigned channels) : channels_(channels), sounding_(channels) {}

    void pair(unsigned channel, std::uint64_t row, std::uint8_t noteByte, std::uint8_t voiceByte)
    {
        using namespace soundcode;
        const std::uint8_t note = noteByte & noteMask;
        std::vector<Note> &notes = channels_[channel];
        const bool continues = sounding_[channel] && note != 0 && (noteByte & counterResetMask) == 0 &&
                               notes.back().note == note;
        if (continues) {
            ++notes.back().end;
        } else if (note != 0) {
            notes.push_back({row, row + 1, note,
                             drumPresetSounding(note, (voiceByte & impulseMask) != 0, voiceByte & resonanceMask),
                             false});
        }
        if (note != 0)
            notes.back().decays = (noteByte & decayMask) != 0;
        sounding_[channel] = note != 0;
    }

    const std::vector<Note> &notes(unsigned channel) const { return channels_[channel]; }

private:
    std::vector<std::vector<Note>> channels_;
    std::vector<bool> sounding_;
};

} // namespace

MidiExport exportMidi(ByteSource &soundcode, ByteSink &out)
{
    const Result<soundcode::Header> read = soundcode::readHeader(soundcode);
    if (!read)
        fail(read.problem().kind == Problem::Kind::cut ? "unexpected end of file" : read.problem().what);
    const soundcode::Header &header = *read;
    const unsigned channels = header.channelCount;

    // Every row with a pair in it: the engine plays one more, silent where
    // the file ends at a row's end, which the MIDI file leaves out.
    NoteFinder finder(channels);
    std::uint64_t rows = 0;
    for (;;) {
        unsigned c = 0;
        for (std::uint8_t note, voice; c < channels && soundcode.next(note); ++c) {
            if (!soundcode.next(voice))
                fail("unexpected end of file");
            finder.pair(c, rows, note, voice);
        }
        rows += c > 0;
        if (c < channels)
            break;
    }

    // A quarter note is 4 rows where its length fits a tempo event.
    const std::uint32_t rowMicroseconds = 1000u * header.msPer16th;
    const std::uint32_t rowsPerQuarter = 4 * rowMicroseconds <= 0xFFFFFF ? 4 : 1;
    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd'};
    putBig(file, 6, 4);
    putBig(file, 1, 2);
    putBig(file, channels + 1, 2);
    putBig(file, ticksPerRow * rowsPerQuarter, 2);

    auto chunk = [&](const TrackWriter &track) {
        if (track.bytes().size() > UINT32_MAX)
            fail("the song has too many notes for a MIDI file: a track of more than 4 GiB");
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        putBig(file, static_cast<std::uint32_t>(track.bytes().size()), 4);
        file.insert(file.end(), track.bytes().begin(), track.bytes().end());
    };
    TrackWriter tempo;
    tempo.name("tempo");
    const std::uint32_t quarter = rowsPerQuarter * rowMicroseconds;
    tempo.event(0, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(quarter >> 16), static_cast<std::uint8_t>(quarter >> 8),
                    static_cast<std::uint8_t>(quarter)});
    tempo.end(rows);
    chunk(tempo);

    MidiExport summary;
    summary.rows = rows;
    summary.seconds = static_cast<double>(rows) * rowMicroseconds / 1e6;
    unsigned melodic = 0;
    for (unsigned c = 0; c < channels; ++c) {
        const std::vector<Note> &notes = finder.notes(c);
        summary.notes += notes.size();
        bool drums = !notes.empty();
        for (const Note &n : notes)
            drums = drums && n.isDrum();
        std::uint8_t midiChannel = percussionChannel;
        if (!drums) {
            const unsigned turn = melodic++ % 15;
            midiChannel = static_cast<std::uint8_t>(turn < percussionChannel ? turn : turn + 1);
        }
        TrackWriter track;
        track.name("channel " + std::to_string(c + 1));
        for (const Note &n : notes) {
            const std::uint8_t key = drums ? n.drum->key : static_cast<std::uint8_t>(n.note + 32);
            track.event(n.start, {static_cast<std::uint8_t>(0x90 | midiChannel), key, velocity});
            track.event(n.end, {static_cast<std::uint8_t>(0x80 | midiChannel), key, 0});
        }
        track.end(rows);
        chunk(track);
    }
    out.put(file.data(), file.size());
    return summary;
}

std::vector<std::uint8_t> exportMidi(const std::uint8_t *soundcode, std::size_t size)
{
    MemorySource in(soundcode, size);
    MemorySink out;
    exportMidi(in, out);
    return std::move(out.bytes);
}
