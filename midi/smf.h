#pragma once

// A Standard MIDI File reader: bytes in, the notes and tempos of every track
// out, nothing else kept. It reads the header chunk, every MTrk chunk
// (skipping chunks of other kinds), variable-length numbers, running status
// (kept across meta and sysex events, which some files place between
// running-status events), note-on with velocity 0 as note-off, and skips
// every other channel message, meta and sysex event by its length.
//
// A malformed file ends the program through fail with a message naming the
// problem: "not a MIDI file", "truncated MIDI file", "MIDI chunk length past
// the end of the file", "variable-length number over four bytes", ...
// Formats 0 and 1 and divisions in ticks per quarter note are read; format 2
// and SMPTE divisions are refused.

#include <cstddef>
#include <cstdint>
#include <vector>

struct MidiEvent {
    enum class Kind : std::uint8_t { noteOn, noteOff, tempo };
    std::uint64_t tick;    // from the start of the track
    Kind kind;
    std::uint8_t channel;  // 0..15 (0 for tempo)
    std::uint8_t key;      // 0..127
    std::uint8_t velocity; // 1..127 for noteOn
    std::uint32_t microsecondsPerQuarter;  // for tempo
};

struct MidiTrack {
    std::vector<MidiEvent> events;  // in file order, ticks never decreasing
    std::uint64_t endTick = 0;      // the tick of the track's last event
};

struct MidiFile {
    unsigned format = 0;              // 0 or 1
    unsigned ticksPerQuarter = 0;     // 1..32767
    unsigned declaredTracks = 0;      // from the header
    std::vector<MidiTrack> tracks;    // the MTrk chunks found, in order
};

MidiFile readMidiFile(const std::uint8_t *bytes, std::size_t size);
