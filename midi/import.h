#pragma once

// From the notes of a MIDI file to a song: rows of 16th notes quantized in
// ticks, MIDI keys to notes (shifting a part by whole octaves where it lies
// outside 1..63), every sounding note on a channel of its own for its rows,
// and each note's first row restarting the waveform.
//
// Channels are given out row by row, in the order notes start: a note takes
// a free channel that its own part (track and MIDI channel) used last where
// there is one, else the free channel used longest ago, else a new one; so
// chords keep all their notes, a part stays on its channels where it can,
// and no more channels are used than notes sound at once. Beyond the channel
// cap the quietest notes (lowest velocity, then shortest) are dropped where
// too many sound at once.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "midi/smf.h"

struct ImportOptions {
    unsigned tempo = 0;              // beats per minute, 0: the file's first tempo
    int transpose = 0;               // semitones
    unsigned channels = 16;          // the most song channels, 1..256
    std::set<unsigned> tracks;       // from 1; empty: all
    std::set<unsigned> midiChannels; // 1..16; empty: all
    bool drums = true;               // MIDI channel 10 as impulse notes with decay
    bool decay = false;              // the decay flag on each note's last row
    bool impulse = false;            // the impulse waveform for every note
    unsigned resonance = 63;         // 0..63
    std::uint8_t echoDelay = 0, echoFeedback = 0, echoMix = 0;
};

// What the import did, for the summary line.
struct ImportReport {
    std::size_t tracks = 0;         // tracks read
    std::size_t notesRead = 0;      // of the chosen tracks and channels
    std::size_t notesPlaced = 0;
    std::size_t notesDropped = 0;   // beyond the channel cap
    std::size_t notesShifted = 0;   // in a part moved by whole octaves
    std::size_t notesFolded = 0;    // still outside 1..63, folded by octaves
    std::size_t tempoChanges = 0;   // after the first, ignored
    unsigned channels = 0;
    std::uint64_t rows = 0;
    unsigned tempo = 0;
};

// The most rows a song may have (more than two hours at 120 bpm); a file
// whose notes reach further is refused rather than filling the memory.
inline constexpr std::uint64_t maxRows = 65536;

struct Imported {
    std::vector<std::uint8_t> soundcode;
    ImportReport report;
};

// Ends the program through fail with "no notes to import" where the chosen
// tracks and channels hold none, and where the song would be too long.
Imported importMidi(const MidiFile &midi, const ImportOptions &options);

// The summary line: "2 tracks, 120 notes read, 118 placed, ...".
std::string describe(const ImportReport &report);
