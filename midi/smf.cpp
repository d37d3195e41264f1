#include "midi/smf.h"

#include <algorithm>
#include <array>
#include <string>


namespace {

// Where the reading stands: the first problem met, once there is one. The
// readers below go on returning zeros after it, and the loops stop at
// their next check, so that a problem travels out without a jump.
struct Reading {
    MidiProblem problem;
    bool failed = false;

    void stop(std::string what)
    {
        if (!failed) {
            failed = true;
            problem.what = std::move(what);
        }
    }
};

// Reads the bytes of one chunk from the source, never past its declared
// length: running out of the chunk is a truncated event, running out of the
// source a chunk longer than the file.
class ChunkReader {
public:
    ChunkReader(ByteSource &in, std::uint64_t length, Reading &reading) : in_(in), left_(length), reading_(reading) {}

    bool done() const { return left_ == 0 || reading_.failed; }
    bool failed() const { return reading_.failed; }

    std::uint8_t byte()
    {
        if (reading_.failed)
            return 0;
        if (left_ == 0) {
            reading_.stop("truncated MIDI file");
            return 0;
        }
        --left_;
        std::uint8_t b;
        if (!in_.next(b)) {
            reading_.stop("MIDI chunk length past the end of the file");
            return 0;
        }
        return b;
    }
    std::uint32_t big(unsigned n)
    {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i)
            v = (v << 8) | byte();
        return v;
    }
    // A variable-length number: seven bits a byte, at most four bytes.
    std::uint32_t variable()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = byte();
            v = (v << 7) | (b & 0x7F);
            if ((b & 0x80) == 0)
                return v;
        }
        reading_.stop("variable-length number over four bytes");
        return 0;
    }
    void skip(std::uint64_t n)
    {
        if (n > left_) {
            reading_.stop("truncated MIDI file");
            return;
        }
        while (n-- > 0 && !reading_.failed)
            byte();
    }
    void skipRest() { skip(left_); }
    void stop(std::string what) { reading_.stop(std::move(what)); }

private:
    ByteSource &in_;
    std::uint64_t left_;
    Reading &reading_;
};

// Up to n bytes of the source outside any chunk: how many there were
// before it ended.
unsigned readOutside(ByteSource &in, std::uint8_t *to, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        if (!in.next(to[i]))
            return i;
    return n;
}

std::uint32_t bigEndian(const std::uint8_t *b)
{
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// A data byte of a channel message.
std::uint8_t dataByte(ChunkReader &r)
{
    const std::uint8_t b = r.byte();
    if (b & 0x80) {
        r.stop("MIDI event with a status byte where its data belongs");
        return 0;
    }
    return b;
}

// The pairing of one track's notes: which note of each channel and key is
// sounding, as its index in midi.notes.
class Track {
public:
    Track(MidiFile &midi, std::uint32_t index) : midi_(midi), index_(index)
    {
        for (auto &channel : sounding_)
            channel.fill(Slot{});
        pedalDown_.fill(false);
    }

    void noteOn(std::uint64_t tick, std::uint8_t channel, std::uint8_t key, std::uint8_t velocity)
    {
        Slot &slot = sounding_[channel][key];
        if (slot.note != none) {
            MidiNote &earlier = midi_.notes[slot.note];
            ++midi_.overlaps.back()[channel];
            if (earlier.start == tick) {
                // Struck twice at once: one note, the louder strike.
                earlier.velocity = std::max(earlier.velocity, velocity);
                return;
            }
            earlier.end = tick;
            slot.cutAt = true;
        } else {
            slot.cutAt = false;
        }
        slot.note = midi_.notes.size();
        midi_.notes.push_back({tick, tick, index_, channel, key, velocity});
    }

    void noteOff(std::uint64_t tick, std::uint8_t channel, std::uint8_t key)
    {
        Slot &slot = sounding_[channel][key];
        if (slot.note == none)
            return;
        MidiNote &note = midi_.notes[slot.note];
        if (slot.cutAt && note.start == tick) {
            // The note-off of the note this one cut, written after the new
            // note-on.
            slot.cutAt = false;
            return;
        }
        note.end = tick;
        slot.note = none;
    }

    // Every sounding note ends, also one that began at this very tick:
    // unlike a note-off, this is no note-off of a note it cut.
    void allNotesOff(std::uint64_t tick, std::uint8_t channel)
    {
        for (Slot &slot : sounding_[channel])
            if (slot.note != none) {
                midi_.notes[slot.note].end = tick;
                slot = Slot{};
            }
    }

    void pedal(std::uint64_t tick, std::uint8_t channel, bool down)
    {
        if (pedalDown_[channel] == down)
            return;
        pedalDown_[channel] = down;
        midi_.pedals.push_back({tick, channel, down});
    }

    void end(std::uint64_t tick)
    {
        for (auto &channel : sounding_)
            for (Slot &slot : channel)
                if (slot.note != none) {
                    midi_.notes[slot.note].end = tick;
                    slot.note = none;
                }
    }

private:
    static constexpr std::size_t none = SIZE_MAX;
    struct Slot {
        std::size_t note = none;
        bool cutAt = false;  // the note cut an earlier one of its key where it began
    };
    MidiFile &midi_;
    std::uint32_t index_;
    std::array<std::array<Slot, 128>, 16> sounding_;
    std::array<bool, 16> pedalDown_;
};

void readTrack(ChunkReader r, MidiFile &midi, const MidiWatch &watch)
{
    const auto index = static_cast<std::uint32_t>(midi.trackNames.size());
    midi.trackNames.emplace_back();
    midi.overlaps.emplace_back();
    midi.overlaps.back().fill(0);
    std::size_t nextWatch = midi.notes.size() + watchInterval;
    Track track(midi, index);
    std::uint64_t tick = 0;
    std::uint8_t running = 0;  // the status in effect, 0 for none
    bool named = false;
    while (!r.done()) {
        if (watch && midi.notes.size() >= nextWatch) {
            nextWatch = midi.notes.size() + watchInterval;
            if (auto stop = watch(midi, tick)) {
                r.stop(std::move(stop->what));
                return;
            }
        }
        tick += r.variable();
        std::uint8_t status = r.byte();
        if (status == 0xFF) {
            const std::uint8_t type = r.byte();
            std::uint32_t length = r.variable();
            if (type == 0x51 && length == 3) {
                const std::uint32_t tempo = r.big(3);
                if (tempo > 0)
                    midi.tempos.push_back({tick, tempo});
                length = 0;
            } else if (type == 0x03 && !named) {
                named = true;
                std::string &name = midi.trackNames.back();
                for (; length > 0 && name.size() < maxTrackName; --length)
                    name.push_back(static_cast<char>(r.byte()));
            }
            r.skip(length);
            if (type == 0x2F)
                break;  // end of track
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            r.skip(r.variable());
            continue;
        }
        if (status >= 0xF0) {
            r.stop("MIDI system message inside a track");
            break;
        }
        std::uint8_t first;
        if (status & 0x80) {
            running = status;
            first = dataByte(r);
        } else {
            if (running == 0) {
                r.stop("running status without a status byte before it");
                break;
            }
            first = status;
            status = running;
        }
        const std::uint8_t channel = status & 0x0F;
        switch (status & 0xF0) {
        case 0x80:
        case 0x90: {
            const std::uint8_t velocity = dataByte(r);
            if ((status & 0xF0) == 0x90 && velocity > 0)
                track.noteOn(tick, channel, first, velocity);
            else
                track.noteOff(tick, channel, first);
            break;
        }
        case 0xB0: {
            const std::uint8_t value = dataByte(r);
            if (first == 64)
                track.pedal(tick, channel, value >= 64);
            else if (first == 120 || first == 123)
                track.allNotesOff(tick, channel);
            break;
        }
        case 0xA0:
        case 0xE0:
            dataByte(r);
            break;
        default:  // 0xC0, 0xD0: one data byte, already read
            break;
        }
    }
    // Whatever follows the end of the track is still the chunk's.
    r.skipRest();
    if (r.failed())
        return;
    track.end(tick);
    midi.endTick = std::max(midi.endTick, tick);
}

bool isChunkType(const std::uint8_t *id)
{
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7E)
            return false;
    return true;
}

} // namespace

bool readMidiFile(ByteSource &in, MidiFile &midi, MidiProblem &problem, const MidiWatch &watch)
{
    midi = MidiFile{};
    auto refuse = [&problem](std::string what) {
        problem.what = std::move(what);
        return false;
    };
    std::uint8_t head[8];
    for (int i = 0; i < 4; ++i)
        if (!in.next(head[i]) || head[i] != "MThd"[i])
            return refuse("not a MIDI file");
    if (readOutside(in, head + 4, 4) < 4)
        return refuse("truncated MIDI file");
    const std::uint32_t headerLength = bigEndian(head + 4);
    if (headerLength < 6)
        return refuse("MIDI header chunk shorter than 6 bytes");
    Reading reading;
    ChunkReader header(in, headerLength, reading);
    midi.format = header.big(2);
    midi.declaredTracks = header.big(2);
    const std::uint32_t division = header.big(2);
    if (reading.failed)
        return refuse(reading.problem.what);
    if (midi.format == 2)
        return refuse("format 2 MIDI files (independent patterns) are not supported");
    if (midi.format > 2)
        return refuse("unknown MIDI file format " + std::to_string(midi.format));
    if (division & 0x8000)
        return refuse("SMPTE time division is not supported: only ticks per quarter note");
    if (division == 0)
        return refuse("MIDI division of 0 ticks per quarter note");
    midi.ticksPerQuarter = division;
    header.skipRest();

    while (!reading.failed) {
        const unsigned got = readOutside(in, head, 8);
        if (got == 0)
            break;
        if (got < 8 || !isChunkType(head)) {
            // Not a chunk: padding or garbage after the tracks (shorter
            // than a chunk's header, or not one), or a file cut short.
            if (midi.trackNames.size() < midi.declaredTracks)
                reading.stop("truncated MIDI file");
            break;
        }
        ChunkReader chunk(in, bigEndian(head + 4), reading);
        // Chunks of other kinds are skipped, as the format asks.
        if (std::equal(head, head + 4, "MTrk")) {
            if (midi.trackNames.size() == maxTracks)
                reading.stop("more than 65535 tracks in the MIDI file");
            else
                readTrack(chunk, midi, watch);
        } else {
            chunk.skipRest();
        }
    }
    if (reading.failed)
        return refuse(reading.problem.what);
    return true;
}

bool readMidiFile(const std::uint8_t *bytes, std::size_t size, MidiFile &midi, MidiProblem &problem,
                  const MidiWatch &watch)
{
    MemorySource in(bytes, size);
    return readMidiFile(in, midi, problem, watch);
}
