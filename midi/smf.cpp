#include "midi/smf.h"

#include <cstring>
#include <string>

#include "common/fail.h"

namespace {

// A cursor over one span of the file; every read checks what is left.
class Reader {
public:
    Reader(const std::uint8_t *bytes, std::size_t size) : at_(bytes), end_(bytes + size) {}

    std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }
    bool done() const { return at_ == end_; }

    std::uint8_t byte()
    {
        need(1);
        return *at_++;
    }
    std::uint32_t big(unsigned n)
    {
        need(n);
        std::uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i)
            v = (v << 8) | *at_++;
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
        fail("variable-length number over four bytes");
    }
    void skip(std::size_t n)
    {
        need(n);
        at_ += n;
    }
    const std::uint8_t *here() const { return at_; }

private:
    void need(std::size_t n) const
    {
        if (left() < n)
            fail("truncated MIDI file");
    }
    const std::uint8_t *at_;
    const std::uint8_t *end_;
};

// A data byte of a channel message.
std::uint8_t dataByte(Reader &r)
{
    const std::uint8_t b = r.byte();
    if (b & 0x80)
        fail("MIDI event with a status byte where its data belongs");
    return b;
}

MidiTrack readTrack(Reader r)
{
    MidiTrack track;
    std::uint64_t tick = 0;
    std::uint8_t running = 0;  // the status in effect, 0 for none
    while (!r.done()) {
        tick += r.variable();
        std::uint8_t status = r.byte();
        if (status == 0xFF) {
            const std::uint8_t type = r.byte();
            const std::uint32_t length = r.variable();
            if (type == 0x51 && length == 3) {
                const std::uint32_t tempo = r.big(3);
                if (tempo > 0)
                    track.events.push_back({tick, MidiEvent::Kind::tempo, 0, 0, 0, tempo});
            } else {
                r.skip(length);
            }
            track.endTick = tick;
            if (type == 0x2F)
                break;  // end of track
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            r.skip(r.variable());
            track.endTick = tick;
            continue;
        }
        if (status >= 0xF0)
            fail("MIDI system message inside a track");
        std::uint8_t first;
        if (status & 0x80) {
            running = status;
            first = dataByte(r);
        } else {
            if (running == 0)
                fail("running status without a status byte before it");
            first = status;
            status = running;
        }
        const std::uint8_t channel = status & 0x0F;
        switch (status & 0xF0) {
        case 0x80:
        case 0x90: {
            const std::uint8_t velocity = dataByte(r);
            const bool on = (status & 0xF0) == 0x90 && velocity > 0;
            track.events.push_back({tick, on ? MidiEvent::Kind::noteOn : MidiEvent::Kind::noteOff,
                                    channel, first, velocity, 0});
            break;
        }
        case 0xA0:
        case 0xB0:
        case 0xE0:
            dataByte(r);
            break;
        default:  // 0xC0, 0xD0: one data byte, already read
            break;
        }
        track.endTick = tick;
    }
    return track;
}

} // namespace

MidiFile readMidiFile(const std::uint8_t *bytes, std::size_t size)
{
    if (size < 4 || std::memcmp(bytes, "MThd", 4) != 0)
        fail("not a MIDI file");
    Reader file(bytes, size);
    file.skip(4);
    const std::uint32_t headerLength = file.big(4);
    if (headerLength < 6)
        fail("MIDI header chunk shorter than 6 bytes");
    if (headerLength > file.left())
        fail("MIDI chunk length past the end of the file");
    MidiFile midi;
    midi.format = file.big(2);
    midi.declaredTracks = file.big(2);
    const std::uint32_t division = file.big(2);
    file.skip(headerLength - 6);
    if (midi.format == 2)
        fail("format 2 MIDI files (independent patterns) are not supported");
    if (midi.format > 2) {
        const std::string message = "unknown MIDI file format " + std::to_string(midi.format);
        fail(message.c_str());
    }
    if (division & 0x8000)
        fail("SMPTE time division is not supported: only ticks per quarter note");
    if (division == 0)
        fail("MIDI division of 0 ticks per quarter note");
    midi.ticksPerQuarter = division;

    while (!file.done()) {
        if (file.left() < 8)
            fail("truncated MIDI file");
        const std::uint8_t *id = file.here();
        file.skip(4);
        const std::uint32_t length = file.big(4);
        if (length > file.left())
            fail("MIDI chunk length past the end of the file");
        // Chunks of other kinds are skipped, as the format asks.
        if (std::memcmp(id, "MTrk", 4) == 0)
            midi.tracks.push_back(readTrack(Reader(file.here(), length)));
        file.skip(length);
    }
    return midi;
}
