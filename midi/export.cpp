#include "midi/export.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "format/header.h"
#include "format/soundcode.h"
#include "midi/drums.h"

namespace {

constexpr std::uint32_t ticksPerRow = 24;
constexpr std::uint8_t loud = 100, soft = 40;
constexpr std::uint8_t darkest = 48;  // a resonance below it is a soft note's
constexpr std::uint8_t percussionChannel = 9;
constexpr std::uint32_t longestDelta = 0x0FFFFFFF;  // what four bytes of a variable-length number hold
constexpr std::size_t headerBytes = 14, chunkHeaderBytes = 8;
constexpr std::size_t heldBytes = 16384;  // per track, before it goes out

unsigned variableLength(std::uint64_t v)
{
    unsigned n = 1;
    while (v >>= 7)
        ++n;
    return n;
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

void putBig(std::vector<std::uint8_t> &to, std::uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        to.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One track's events as delta times: counted only, on the first reading,
// or written in the track's place through a small buffer, on the second.
class TrackWriter {
public:
    TrackWriter() = default;
    TrackWriter(PlacedSink &out, std::uint64_t offset) : out_(&out), offset_(offset) {}

    void event(std::uint64_t row, std::initializer_list<std::uint8_t> bytes)
    {
        // A delta time holds at most 28 bits: a longer wait is made up of
        // waits of that length, each ending in an empty text event.
        std::uint64_t ticks = (row - now_) * ticksPerRow;
        for (; ticks > longestDelta; ticks -= longestDelta) {
            variable(longestDelta);
            put({0xFF, 0x01, 0x00});
        }
        variable(ticks);
        now_ = row;
        put(bytes);
    }
    void name(const std::string &text)
    {
        event(now_, {0xFF, 0x03});
        variable(text.size());
        putText(text);
    }
    void end(std::uint64_t row) { event(row, {0xFF, 0x2F, 0x00}); }
    std::uint64_t length() const { return length_; }
    void flush()
    {
        if (out_ && !held_.empty())
            out_->putAt(offset_, held_.data(), held_.size());
        offset_ += held_.size();
        held_.clear();
    }

private:
    void variable(std::uint64_t v)
    {
        if (!out_) {
            length_ += variableLength(v);
            return;
        }
        putVariable(held_, v);
        afterPut(variableLength(v));
    }
    void put(std::initializer_list<std::uint8_t> bytes)
    {
        length_ += bytes.size();
        if (out_) {
            held_.insert(held_.end(), bytes);
            afterPut(0);
        }
    }
    void putText(const std::string &text)
    {
        length_ += text.size();
        if (out_) {
            held_.insert(held_.end(), text.begin(), text.end());
            afterPut(0);
        }
    }
    void afterPut(std::uint64_t counted)
    {
        length_ += counted;
        if (held_.size() >= heldBytes)
            flush();
    }

    PlacedSink *out_ = nullptr;
    std::uint64_t offset_ = 0;
    std::vector<std::uint8_t> held_;
    std::uint64_t length_ = 0;
    std::uint64_t now_ = 0;
};

// The key of MIDI channel 10 outside the presets that the import plays as
// note (its key less 32, folded by octaves into range, impulse, decaying
// after a row); -1 where none does.
int looseDrumKey(std::uint8_t note)
{
    for (int key = 0; key < 128; ++key) {
        if (drumPreset(static_cast<std::uint8_t>(key)))
            continue;
        int pitch = key - 32;
        while (pitch > static_cast<int>(soundcode::largestValue))
            pitch -= 12;
        while (pitch < 1)
            pitch += 12;
        if (pitch == note)
            return key;
    }
    return -1;
}

// A channel's note as it is heard.
struct Note {
    std::uint64_t start, end;  // rows
    std::uint8_t note;
    const DrumPreset *drum;    // the preset of its note, waveform and resonance
    bool decays;               // on its last row
    bool reset;                // on its first row
    std::uint8_t resonance;    // of its first row
    bool impulse;              // of its first row

    // Whether it is that preset as the import plays one: decaying on its
    // last row, the preset's rows long, or shorter where the next stroke of
    // the preset on its channel or the song's end cut it; or, for a note of
    // no preset, one row of the impulse decaying that a key outside the
    // presets plays. next is the note after it on its channel, if any.
    bool isDrum(const Note *next, std::uint64_t rows) const
    {
        if (drum == nullptr)
            return impulse && decays && end - start == 1 && looseDrumKey(note) >= 0;
        if (!decays || end - start > drum->rows)
            return false;
        const bool cut = (next && next->start == end && next->drum == drum) || end == rows;
        return end - start == drum->rows || cut;
    }
};

// Splits each channel's rows into notes, handing each on once the next one
// on its channel has ended too (or the song): ended(channel, note, next
// note or nullptr).
template <typename Ended> class NoteFinder {
public:
    NoteFinder(unsigned channels, Ended ended)
        : sounding_(channels), notes_(channels), before_(channels), ended_(ended)
    {
    }

    void pair(unsigned channel, std::uint64_t row, std::uint8_t noteByte, std::uint8_t voiceByte)
    {
        using namespace soundcode;
        const std::uint8_t note = noteByte & noteMask;
        Note &n = notes_[channel];
        const bool continues = sounding_[channel] && note != 0 && (noteByte & counterResetMask) == 0 && n.note == note;
        if (continues) {
            ++n.end;
        } else {
            if (sounding_[channel])
                done(channel, n);
            if (note != 0)
                n = {row, row + 1, note,
                     drumPresetSounding(note, (voiceByte & impulseMask) != 0, voiceByte & resonanceMask), false,
                     (noteByte & counterResetMask) != 0, static_cast<std::uint8_t>(voiceByte & resonanceMask),
                     (voiceByte & impulseMask) != 0};
        }
        if (note != 0)
            n.decays = (noteByte & decayMask) != 0;
        sounding_[channel] = note != 0;
    }
    void finish()
    {
        for (unsigned c = 0; c < notes_.size(); ++c) {
            if (sounding_[c])
                done(c, notes_[c]);
            if (before_[c])
                ended_(c, *before_[c], nullptr);
        }
    }

private:
    void done(unsigned channel, const Note &n)
    {
        if (before_[channel])
            ended_(channel, *before_[channel], &n);
        before_[channel] = n;
    }
    std::vector<bool> sounding_;
    std::vector<Note> notes_;
    std::vector<std::optional<Note>> before_;  // ended, waiting for the next
    Ended ended_;
};

// Every row with a pair in it, channel by channel: the engine plays one
// more, silent where the file ends at a row's end, which the MIDI file
// leaves out. Returns the rows, or false for a pair cut in two.
// Reads the row pairs after the header into finder, counting the rows;
// false where a pair is cut in two, with where in cut.
template <typename Finder>
bool readRows(ByteSource &song, unsigned channels, Finder &finder, std::uint64_t &rows, Problem &cut)
{
    rows = 0;
    for (;;) {
        unsigned c = 0;
        for (std::uint8_t note, voice; c < channels && song.next(note); ++c) {
            if (!song.next(voice)) {
                cut = soundcode::cutPair(rows, c);
                return false;
            }
            finder.pair(c, rows, note, voice);
        }
        rows += c > 0;
        if (c < channels)
            break;
    }
    finder.finish();
    return true;
}

struct ChannelNotes {
    std::uint64_t notes = 0;
    bool drums = true;
};

std::string trackName(const MidiNames &names, unsigned c)
{
    return c < names.channels.size() && !names.channels[c].empty() ? names.channels[c] : "channel " + std::to_string(c + 1);
}

} // namespace

bool MemoryPlacedSink::reserve(std::uint64_t size)
{
    if (size > bytes.max_size())
        return false;
    bytes.assign(static_cast<std::size_t>(size), 0);
    return true;
}

void MemoryPlacedSink::putAt(std::uint64_t offset, const std::uint8_t *from, std::size_t n)
{
    std::memcpy(bytes.data() + offset, from, n);
}

bool exportMidi(SongReplay &replay, const MidiNames &names, PlacedSink &out, MidiExport &summary, MidiProblem &problem)
{
    // First reading: each channel's notes, whether they are all drums, and
    // how long its track is, the track written as the second reading will.
    ByteSource &first = replay.start();
    const Result<soundcode::Header> read = soundcode::readHeader(first);
    if (!read) {
        problem = read.problem();
        return false;
    }
    const soundcode::Header &header = *read;
    const unsigned channels = header.channelCount;
    std::vector<ChannelNotes> kept(channels);
    std::vector<TrackWriter> counting(channels);
    for (unsigned c = 0; c < channels; ++c)
        counting[c].name(trackName(names, c));
    std::uint64_t rows = 0;
    auto count = [&](unsigned c, const Note &n, const Note *next) {
        ++kept[c].notes;
        kept[c].drums = kept[c].drums && n.isDrum(next, rows);
        counting[c].event(n.start, {0x90, 0, 0});
        counting[c].event(n.end, {0x80, 0, 0});
    };
    NoteFinder<decltype(count)> counter(channels, count);
    if (!readRows(first, channels, counter, rows, problem))
        return false;

    // A quarter note is 4 rows where its length fits a tempo event.
    const std::uint32_t rowMicroseconds = 1000u * header.msPer16th;
    const std::uint32_t rowsPerQuarter = 4 * rowMicroseconds <= 0xFFFFFF ? 4 : 1;
    const std::uint32_t quarter = rowsPerQuarter * rowMicroseconds;
    auto firstTrack = [&](TrackWriter &track) {
        if (!names.title.empty())
            track.name(names.title);
        track.event(0, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(quarter >> 16),
                        static_cast<std::uint8_t>(quarter >> 8), static_cast<std::uint8_t>(quarter)});
        track.end(rows);
    };
    TrackWriter tempoLength;
    firstTrack(tempoLength);
    std::vector<std::uint64_t> lengths = {tempoLength.length()};
    for (unsigned c = 0; c < channels; ++c) {
        counting[c].end(rows);
        lengths.push_back(counting[c].length());
    }
    std::uint64_t size = headerBytes;
    for (std::uint64_t length : lengths) {
        if (length > UINT32_MAX) {
            problem.what = "the song has too many notes for a MIDI file: a track of more than 4 GiB";
            return false;
        }
        size += chunkHeaderBytes + length;
    }
    if (!out.reserve(size)) {
        problem.what = "the song's MIDI file would be too large";
        return false;
    }

    // The header and each track's place.
    std::vector<std::uint8_t> head = {'M', 'T', 'h', 'd'};
    putBig(head, 6, 4);
    putBig(head, 1, 2);
    putBig(head, channels + 1, 2);
    putBig(head, ticksPerRow * rowsPerQuarter, 2);
    out.putAt(0, head.data(), head.size());
    std::vector<std::uint64_t> places;
    std::uint64_t at = headerBytes;
    for (std::uint64_t length : lengths) {
        std::vector<std::uint8_t> chunk = {'M', 'T', 'r', 'k'};
        putBig(chunk, length, 4);
        out.putAt(at, chunk.data(), chunk.size());
        places.push_back(at + chunkHeaderBytes);
        at += chunkHeaderBytes + length;
    }
    TrackWriter tempo(out, places[0]);
    firstTrack(tempo);
    tempo.flush();

    // Second reading: the notes, each track in its place. A channel of
    // drums goes to MIDI channel 10, the others in turn to the rest.
    std::vector<TrackWriter> tracks;
    std::vector<std::uint8_t> midiChannel(channels);
    unsigned melodic = 0;
    for (unsigned c = 0; c < channels; ++c) {
        tracks.emplace_back(out, places[c + 1]);
        tracks.back().name(trackName(names, c));
        kept[c].drums = kept[c].drums && kept[c].notes > 0;
        if (kept[c].drums) {
            midiChannel[c] = percussionChannel;
        } else {
            const unsigned turn = melodic++ % 15;
            midiChannel[c] = static_cast<std::uint8_t>(turn < percussionChannel ? turn : turn + 1);
        }
    }
    auto write = [&](unsigned c, const Note &n, const Note *) {
        const std::uint8_t key = !kept[c].drums ? static_cast<std::uint8_t>(n.note + 32)
                                 : n.drum       ? n.drum->key
                                                : static_cast<std::uint8_t>(looseDrumKey(n.note));
        // Soft: no new attack, or a dark note (but a drum preset's).
        const bool softly = !n.reset || ((!kept[c].drums || !n.drum) && n.resonance < darkest);
        tracks[c].event(n.start, {static_cast<std::uint8_t>(0x90 | midiChannel[c]), key, softly ? soft : loud});
        tracks[c].event(n.end, {static_cast<std::uint8_t>(0x80 | midiChannel[c]), key, 0});
    };
    NoteFinder<decltype(write)> writer(channels, write);
    ByteSource &second = replay.start();
    if (!soundcode::readHeader(second)) {
        problem.what = "the song changed while it was read";
        return false;
    }
    std::uint64_t again = 0;
    Problem cutNow;
    if (!readRows(second, channels, writer, again, cutNow) || again != rows) {
        problem.what = "the song changed while it was read";
        return false;
    }
    for (TrackWriter &track : tracks) {
        track.end(rows);
        track.flush();
    }

    summary.rows = rows;
    summary.notes = 0;
    for (const ChannelNotes &k : kept)
        summary.notes += k.notes;
    summary.seconds = static_cast<double>(rows) * rowMicroseconds / 1e6;
    return true;
}

Result<std::vector<std::uint8_t>> exportMidi(const std::uint8_t *soundcode, std::size_t size, const MidiNames &names)
{
    MemoryReplay replay(soundcode, size);
    MemoryPlacedSink out;
    MidiExport summary;
    MidiProblem problem;
    if (!exportMidi(replay, names, out, summary, problem))
        return problem;
    return std::move(out.bytes);
}
