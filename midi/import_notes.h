#pragma once

// The import's working record of a note, shared by its steps: timing.cpp
// gives it rows, voicing.cpp a pitch and a channel, writer.cpp writes it.
// A note refers back to the file's note for its ticks, so that the record
// stays small (a million notes are imported in about 60 MB, the file's
// notes included).

#include <cstdint>
#include <string>
#include <vector>

#include "format/soundcode.h"
#include "midi/drums.h"
#include "midi/smf.h"

namespace importing {

inline constexpr std::uint8_t percussionChannel = 9;  // MIDI channel 10
// The notes a song plays: 0 is a rest, the note byte's value holds the rest.
inline constexpr int lowestNote = 1;
inline constexpr int highestNote = static_cast<int>(soundcode::largestValue);
inline constexpr std::uint8_t noDrum = 0xFF;

struct Note {
    std::uint32_t source;                  // its index in the file's notes
    std::uint32_t start = 0, end = 0;      // rows, end exclusive
    std::uint32_t release = 0;             // the row its key was let go, before the pedal
    std::uint32_t part;                    // its index in the parts
    std::int16_t pitch;                    // the song's note once fitted
    std::uint16_t channel = 0;             // the song channel
    std::uint8_t velocity;
    std::uint8_t key;
    std::uint8_t drum = noDrum;            // its preset's index, for percussion
    bool percussion : 1;
    bool doubling : 1 = false;
    bool dropped : 1 = false;

    const DrumPreset *preset() const { return drum == noDrum ? nullptr : &drumPresets()[drum]; }
};

struct Part {
    std::string name;
    std::uint32_t track;
    int midiChannel;   // a format 0 file's parts are MIDI channels; -1 for a whole track
    bool percussion;
    bool chosen;
    unsigned selector; // track from 1, or the MIDI channel from 1
    std::size_t notes = 0;
};

} // namespace importing
