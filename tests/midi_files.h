#pragma once

// Writing small Standard MIDI Files for the tests, an event at a time,
// and reading back the notes a song plays.
//
//     midiFile(1, 96, {cat({tempo(0, 500000), end()}),
//                      cat({on(0, 0, 60), off(96, 0, 60), end()})})
//
// Each event takes its delta time in ticks first.

#include <algorithm>
#include <ostream>
#include <tuple>
#include <utility>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "format/soundcode.h"
#include "tests/support.h"

inline Bytes variable(std::uint32_t v)
{
    Bytes b = {static_cast<std::uint8_t>(v & 0x7F)};
    while (v >>= 7)
        b.insert(b.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
    return b;
}

inline Bytes be(std::uint32_t v, int n)
{
    Bytes b;
    for (int i = n - 1; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

inline Bytes on(std::uint32_t delta, int channel, int key, int velocity = 100)
{
    return cat({variable(delta), {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(key),
                                  static_cast<std::uint8_t>(velocity)}});
}
inline Bytes off(std::uint32_t delta, int channel, int key)
{
    return cat({variable(delta), {static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key), 64}});
}
inline Bytes controller(std::uint32_t delta, int channel, int number, int value)
{
    return cat({variable(delta), {static_cast<std::uint8_t>(0xB0 | channel), static_cast<std::uint8_t>(number),
                                  static_cast<std::uint8_t>(value)}});
}
inline Bytes pedal(std::uint32_t delta, int channel, bool down)
{
    return controller(delta, channel, 64, down ? 127 : 0);
}
inline Bytes tempo(std::uint32_t delta, std::uint32_t microseconds)
{
    return cat({variable(delta), {0xFF, 0x51, 0x03}, be(microseconds, 3)});
}
inline Bytes meta(std::uint32_t delta, std::uint8_t type, const std::string &t)
{
    return cat({variable(delta), {0xFF, type}, variable(static_cast<std::uint32_t>(t.size())),
                Bytes(t.begin(), t.end())});
}
inline Bytes text(std::uint32_t delta, const std::string &t)
{
    return meta(delta, 0x01, t);
}
inline Bytes trackName(const std::string &t)
{
    return meta(0, 0x03, t);
}
inline Bytes end(std::uint32_t delta = 0)
{
    return cat({variable(delta), {0xFF, 0x2F, 0x00}});
}

// Events at absolute ticks, for tracks easier written that way.
struct Timed {
    std::uint32_t tick;
    Bytes message;  // without its delta time
};
inline std::vector<Timed> note(std::uint32_t tick, std::uint32_t length, int channel, int key, int velocity = 100)
{
    return {{tick, {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(key),
                    static_cast<std::uint8_t>(velocity)}},
            {tick + length, {static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key), 64}}};
}
// The events in the order of their ticks (note-offs first within a tick),
// as delta times, ending the track.
inline Bytes timed(std::vector<Timed> all)
{
    std::stable_sort(all.begin(), all.end(), [](const Timed &a, const Timed &b) {
        const bool aOff = (a.message[0] & 0xF0) == 0x80, bOff = (b.message[0] & 0xF0) == 0x80;
        return a.tick != b.tick ? a.tick < b.tick : aOff && !bOff;
    });
    Bytes events;
    std::uint32_t now = 0;
    for (const Timed &t : all) {
        events = cat({events, variable(t.tick - now), t.message});
        now = t.tick;
    }
    return cat({events, end()});
}

inline Bytes trackChunk(const Bytes &events)
{
    return cat({{'M', 'T', 'r', 'k'}, be(static_cast<std::uint32_t>(events.size()), 4), events});
}

inline Bytes midiFile(int format, int division, std::initializer_list<Bytes> tracks)
{
    Bytes file = cat({{'M', 'T', 'h', 'd'}, be(6, 4), be(static_cast<std::uint32_t>(format), 2),
                      be(static_cast<std::uint32_t>(tracks.size()), 2), be(static_cast<std::uint32_t>(division), 2)});
    for (const auto &t : tracks)
        file = cat({file, trackChunk(t)});
    return file;
}

// A song's rows as (note byte, voice byte) per channel, for comparing.
using Row = std::vector<std::pair<int, int>>;
inline std::vector<Row> rowsOf(const Bytes &song)
{
    using namespace soundcode;
    const unsigned channels = channelCountFromByte(song.at(lastChannelIndexOffset));
    std::vector<Row> rows;
    for (std::uint64_t row = 0; pairOffset(channels, row + 1, 0) <= song.size(); ++row) {
        Row r;
        for (unsigned c = 0; c < channels; ++c) {
            const auto at = static_cast<std::size_t>(pairOffset(channels, row, c));
            r.emplace_back(song[at], song[at + 1]);
        }
        rows.push_back(r);
    }
    return rows;
}

// The notes a song plays, whatever channels they are on: a note starts
// where its channel restarts the waveform or changes note, and lasts while
// the channel repeats it. Sorted by start, then note.
struct Heard {
    std::uint64_t start, end;
    int note;
    bool operator==(const Heard &) const = default;
};
inline std::ostream &operator<<(std::ostream &out, const Heard &h)
{
    return out << "{" << h.start << ", " << h.end << ", " << h.note << "}";
}
inline std::vector<Heard> heard(const Bytes &song)
{
    const std::vector<Row> rows = rowsOf(song);
    std::vector<Heard> notes;
    const std::size_t channels = rows.empty() ? 0 : rows[0].size();
    for (std::size_t c = 0; c < channels; ++c) {
        int sounding = 0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const int byte = rows[r][c].first, note = byte & soundcode::noteMask;
            if (note == 0) {
                sounding = 0;
                continue;
            }
            if (note != sounding || (byte & soundcode::counterResetMask))
                notes.push_back({r, r + 1, note});
            else
                notes.back().end = r + 1;
            sounding = note;
        }
    }
    std::sort(notes.begin(), notes.end(), [](const Heard &a, const Heard &b) {
        return std::tie(a.start, a.note, a.end) < std::tie(b.start, b.note, b.end);
    });
    return notes;
}

// The onset rows of a song's notes, in order.
inline std::vector<std::uint64_t> onsets(const Bytes &song)
{
    std::vector<std::uint64_t> rows;
    for (const Heard &h : heard(song))
        rows.push_back(h.start);
    return rows;
}

