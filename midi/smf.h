#pragma once

// A Standard MIDI File reader: bytes in, the notes, tempos, sustain pedal
// changes and track names of every track out, nothing else kept.
//
// It reads from a byte source as it goes and never more than a chunk
// declares, so memory grows with the notes found, not with what a header
// claims: the MThd header is checked before anything else is read, and an
// endless or random input ends at once.
//
// Notes are paired as a synthesizer plays them, within each track and MIDI
// channel: a note-off ends the sounding note of its key, and a note-on of a
// key already sounding ends the earlier note there (an overlap resolved). A
// note-on that repeats a key struck at the very same tick adds nothing, and
// where a re-struck key's note-off follows its new note-on at that same
// tick, the note-off belongs to the note it cut. Controllers 120 and 123
// (all sound off, all notes off) end every sounding note of their channel;
// notes still sounding at the end of their track end there. Running status
// is kept across meta and sysex events, which some files place between
// running-status events; a note-on with velocity 0 is a note-off.
//
// A malformed file is a problem value naming what is wrong: "not a MIDI
// file", "truncated MIDI file", "MIDI chunk length past the end of the
// file", "variable-length number over four bytes", ...
// Formats 0 and 1 and divisions in ticks per quarter note are read; format 2
// and SMPTE divisions are refused. Reading stops at a chunk whose type is
// not four letters, or at bytes too few for a chunk's header (padding or
// garbage after the last track), once every declared track has been read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/problem.h"

struct MidiNote {
    std::uint64_t start, end;  // ticks from the start of the file; end >= start
    std::uint32_t track;       // the index of its MTrk chunk
    std::uint8_t channel;      // 0..15
    std::uint8_t key;          // 0..127
    std::uint8_t velocity;     // 1..127
};

struct MidiTempo {
    std::uint64_t tick;
    std::uint32_t microsecondsPerQuarter;  // 1..16777215
};

// The sustain pedal (controller 64) going down (value 64 or more) or up.
struct MidiPedal {
    std::uint64_t tick;
    std::uint8_t channel;
    bool down;
};

struct MidiFile {
    unsigned format = 0;                  // 0 or 1
    unsigned ticksPerQuarter = 0;         // 1..32767
    unsigned declaredTracks = 0;          // from the header
    std::vector<std::string> trackNames;  // one per MTrk chunk found, "" where it has none
    // Track by track, each in the order its notes began. Kept in blocks, so
    // that a million notes take their own size and never twice it while
    // the store grows.
    std::deque<MidiNote> notes;
    std::vector<MidiTempo> tempos;        // track by track, in file order
    std::vector<MidiPedal> pedals;        // track by track, changes only
    // Per track and MIDI channel, the note-ons of a sounding key: each one
    // that ended a note, or struck again at the note's very tick.
    std::vector<std::array<std::uint64_t, 16>> overlaps;
    std::uint64_t endTick = 0;            // the last tick of any track
};

// The longest track name kept, in bytes; the rest is skipped.
inline constexpr std::size_t maxTrackName = 64;
// The most MTrk chunks read, as many as the header can declare.
inline constexpr std::size_t maxTracks = 65535;

// What is wrong with a file, or what a caller stopped the reading for.
using MidiProblem = Problem;

// A look at the file as it is read, every watchInterval notes: given what
// has been read so far and the tick the reading has reached, a problem
// stops the reading with it (the import refuses a song past its row limit
// so, before the rest of a huge file is kept).
using MidiWatch = std::function<std::optional<MidiProblem>(const MidiFile &soFar, std::uint64_t tick)>;
inline constexpr std::size_t watchInterval = 4096;

// Reads a whole file: true with midi filled in, or false with problem set
// (midi is then unspecified). A source that cannot read ends the program
// through fail with its own message.
bool readMidiFile(ByteSource &in, MidiFile &midi, MidiProblem &problem, const MidiWatch &watch = {});
bool readMidiFile(const std::uint8_t *bytes, std::size_t size, MidiFile &midi, MidiProblem &problem,
                  const MidiWatch &watch = {});
