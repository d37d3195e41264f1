#pragma once

// From the notes of a MIDI file to a song.
//
// Time: rows follow the music's real time through the whole tempo map (120
// beats per minute before the first tempo event). The song's tempo is the
// one in force longest, as the tempo byte whose rows (whole milliseconds in
// this engine) come nearest to a grid step of it; every onset and end goes
// to the row nearest its time in seconds, so the song keeps the music's
// length. The grid is a number of rows per beat: 4 is a 16th, 3, 6 and 12
// give triplets, 8 32nds; "auto" takes the smallest of 4, 6, 8 and 12 that
// the tempo byte allows (at most 255) and that puts at least 98 % of the
// onsets on a row (within a 96th of a beat), else the one that puts most.
// A given song tempo scales time instead: a beat of the tempo in force
// longest becomes exactly grid rows, and the other sections keep their
// proportions. Where a part's note lands on the row of an earlier onset of
// that part, it moves to the next row if no onset of the part is there (and
// lies no more than a row from its time), else it becomes a chord; where
// several land on the row of one onset, they all move, in their order.
//
// Pitch: MIDI key k is note k - 32; a part (one MIDI channel of one track)
// whose notes lie outside 1..63 moves by the whole octaves that bring most
// of them in, and a note still outside is folded by octaves. In tune, a
// part takes the octave shift, among those that fit all its notes, whose
// notes this engine plays closest to equal temperament. Percussion (MIDI
// channel 10) plays the General MIDI presets of midi/drums.h.
//
// Expression: the sustain pedal keeps a released note sounding until the
// pedal goes up (or its key is struck again). A loud note (velocity 112 or
// more) gets a brighter resonance, halfway up to 63; a soft one (below 48) a
// darker one, three quarters of it, and no counter reset where its channel
// played another note or a rest the row before, so its waveform runs on
// without a new attack. Drums keep their presets' resonance.
//
// Channels: every sounding note gets a song channel of its own for its
// rows, so chords keep all their notes. Where more notes sound at once than
// the channel cap allows, notes go in this order: exact unison doublings
// (the same note starting on the same row as another), notes held on by the
// pedal, inner voices by velocity, then length (quietest and shortest
// first), then the bass, and the top line last. A note that goes where it
// starts is dropped; one already sounding is cut short there. Channels are
// given out in the order notes start, higher notes first within a row: a
// note takes the first free channel its own part used last, else the
// channel free longest, else a new one; so a part stays on its channels
// where it can, and no more channels are used than notes sound at once.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "midi/smf.h"

struct ImportOptions {
    unsigned tempo = 0;              // the song's tempo, 1..255; 0: from the file
    unsigned grid = 0;               // rows per beat, 1..48; 0: auto
    int transpose = 0;               // semitones
    unsigned channels = 16;          // the most song channels, 1..256
    std::set<unsigned> tracks;       // from 1; empty: all
    std::set<unsigned> midiChannels; // 1..16; empty: all
    bool drums = true;               // MIDI channel 10 as drum presets
    bool decay = false;              // the decay flag on each note's last row
    bool impulse = false;            // the impulse waveform for every note
    bool inTune = false;             // octave shifts closest to equal temperament
    unsigned resonance = 63;         // 0..63
    std::uint8_t echoDelay = 0, echoFeedback = 0, echoMix = 0;
};

// What the import did, for the summary line.
struct ImportReport {
    std::size_t tracks = 0;           // tracks read
    std::size_t notesRead = 0;        // of the chosen tracks and channels
    std::size_t notesPlaced = 0;
    std::size_t notesDropped = 0;     // beyond the channel cap
    std::size_t notesShifted = 0;     // in a part moved by whole octaves
    std::size_t notesFolded = 0;      // still outside 1..63, folded by octaves
    std::size_t overlapsResolved = 0; // notes ended by a note-on of their own key
    std::size_t tempoChanges = 0;     // in the tempo map, before the music ends
    unsigned channels = 0;
    std::uint64_t rows = 0;
    unsigned tempo = 0;               // the song's tempo byte
    unsigned grid = 0;                // rows per beat
    bool tuned = false;               // in tune: tuningError is set
    double tuningError = 0;           // mean distance of the placed notes from
                                      // equal temperament, in cents
};

// The most rows a song may have (more than two hours at 120 bpm); a file
// whose notes reach further is refused rather than filling the memory.
inline constexpr std::uint64_t maxRows = 65536;

// A MIDI track with notes in the song, for a song file's instruments.
struct ImportedTrack {
    std::uint32_t track;       // its index in the file, from 0
    std::string name;          // as the file has it, "" where none
    std::uint8_t noteFlags;    // counter reset and decay of its notes' first rows, the most common
    std::uint8_t voice;        // impulse and resonance of its notes, the most common
};

struct Imported {
    std::vector<std::uint8_t> soundcode;
    ImportReport report;
    std::vector<ImportedTrack> tracks;  // in the file's order
    std::string firstTrackName;         // track 1's name, even where it has no notes
};

// Ends the program through fail with "no notes to import" where the chosen
// tracks and channels hold none, and where the song would be too long.
Imported importMidi(const MidiFile &midi, const ImportOptions &options);

// The summary line: "2 tracks, 120 notes read, 118 placed, ...".
std::string describe(const ImportReport &report);
// The same figures as one JSON object on one line (zub_import --json):
// every number of the summary line under a name of its own, the tempo in
// beats per minute and, in tune, the mean tuning error in cents.
std::string describeJson(const ImportReport &report);

// The engine's pitch of a note against its equal-tempered name, in cents.
double centsOff(int note);
