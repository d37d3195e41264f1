#pragma once

// From the notes of a MIDI file to a song, as a short pipeline: the notes
// of the chosen parts (midi/import_notes.h), their rows (midi/timing.h),
// their voices and channels (midi/voicing.h), and the soundcode bytes
// (midi/writer.h).
//
// Time: the song's tempo is chosen for the tempo in force longest, as the
// tempo byte whose rows (whole milliseconds in this engine) come nearest to
// a grid step of it. The grid is a number of rows per beat: 4 is a 16th, 3,
// 6 and 12 give triplets, 8 32nds; "auto" takes the smallest of 4, 6, 8 and
// 12 that the tempo byte allows (at most 255) and that puts at least 98 %
// of the onsets on a row (within a 96th of a beat), else the one that puts
// most. Inside a stretch of one tempo whose grid step is within 2 % of a
// whole number of the song's rows, every step is that many rows, exactly:
// a note on the grid keeps its place, and the song may run up to 2 %
// faster or slower than the music there. Other stretches follow their real
// time, row by nearest row; each stretch starts where the one before it
// ends. A given song tempo scales time instead: a beat of the tempo in force
// longest becomes exactly grid rows, and the other stretches keep their
// proportions. Where a part's note lands on the row of an earlier onset of
// that part, it moves to the next row if no onset of the part is there (and
// lies no more than a row from its time), else it becomes a chord; where
// several land on the row of one onset, they all move, in their order.
//
// Parts: a part is a MIDI track (in a format 0 file, a MIDI channel of it),
// and the percussion of MIDI channel 10 is a part of its own. Each part has
// song channels of its own, as many as it has notes sounding at once, next
// to each other in the parts' order (in a format 0 file the percussion comes
// after the other channels). Only where the parts together need more than
// the channel cap do parts share channels: those with the fewest notes
// first.
//
// Pitch: MIDI key k is note k - 32, after the transposition and the part's
// own octaves. A part keeps its written pitch where at least 90 % of its
// notes lie in A-1..B-6 (notes 1..63): only the notes outside fold by
// octaves. A part with fewer inside moves as a whole by the octaves that
// bring most of its notes in. In tune, a part whose notes all fit takes the
// octave shift whose notes this engine plays closest to equal temperament.
// Percussion (MIDI channel 10) plays the General MIDI presets of
// midi/drums.h.
//
// Expression: the sustain pedal keeps a released note sounding until the
// pedal goes up (or its key is struck again). A loud note (velocity 112 or
// more) gets a brighter resonance, halfway up to 63; a soft one (below 48) a
// darker one, three quarters of it, and no counter reset where its channel
// played another note or a rest the row before, so its waveform runs on
// without a new attack. Drums keep their presets' resonance.
//
// The cap: where more notes sound at once than the channel cap allows,
// notes go in this order: exact unison doublings (the same note starting on
// the same row as another), notes held on by the pedal, inner voices by
// velocity, then length (quietest and shortest first), then the bass, and
// the top line last. A note that goes where it starts is dropped; one
// already sounding is cut short there.

#include <cstdint>
#include <map>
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
    // Octaves by part: the track from 1, in a format 0 file the MIDI channel.
    std::map<unsigned, int> octaves;
    bool drums = true;               // MIDI channel 10 as drum presets
    bool decay = false;              // the decay flag on each note's last row
    bool impulse = false;            // the impulse waveform for every note
    bool inTune = false;             // octave shifts closest to equal temperament
    unsigned resonance = 63;         // 0..63
    std::uint8_t echoDelay = 0, echoFeedback = 0, echoMix = 0;
};

// What the import did, for the summary line and zub_import --json.
struct ImportReport {
    std::size_t tracks = 0;           // tracks read
    std::size_t parts = 0;            // parts with notes in the song
    std::size_t notesRead = 0;        // of the chosen tracks and channels
    std::size_t notesPlaced = 0;
    std::size_t notesDropped = 0;     // beyond the channel cap
    std::size_t notesShifted = 0;     // in a part moved by whole octaves
    std::size_t notesFolded = 0;      // outside 1..63, folded by octaves
    std::uint64_t overlapsResolved = 0; // notes ended by a note-on of their own key
    std::size_t tempoChanges = 0;     // in the tempo map, before the music ends
    std::size_t sharedChannels = 0;   // channels that hold notes of several parts
    unsigned channels = 0;
    std::uint64_t rows = 0;
    unsigned tempo = 0;               // the song's tempo byte
    unsigned grid = 0;                // rows per beat
    double songSeconds = 0;           // rows as the engine plays them
    double musicSeconds = 0;          // to the end of the file's last track
    bool tuned = false;               // in tune: tuningError is set
    double tuningError = 0;           // mean distance of the placed notes from
                                      // equal temperament, in cents
};

// The most rows a song may have (more than two hours at 120 bpm); a file
// whose notes reach further is refused as soon as its reading gets there.
inline constexpr std::uint64_t maxRows = 65536;

// A part of the file: every part with notes, also one left out by the
// options.
struct ImportedPart {
    std::string name;          // one line of UTF-8: the track's name, "track N",
                               // "MIDI channel N" or "drums"
    unsigned selector;         // its track from 1; in a format 0 file its MIDI channel
    bool percussion;
    bool chosen;               // not left out by --track, --channel or --drums skip
    std::size_t notes;         // read
    unsigned firstChannel = 0; // the song channels it takes, from 0
    unsigned channels = 0;     // 0 where it has none
    std::uint8_t noteFlags = 0;  // counter reset and decay of its notes' first rows, the most common
    std::uint8_t voice = 0;      // impulse and resonance of its notes, the most common
};

struct Imported {
    std::vector<std::uint8_t> soundcode;
    ImportReport report;
    std::vector<ImportedPart> parts;           // in their order
    std::vector<std::vector<unsigned>> channelParts;  // per song channel, the parts it holds
    std::string firstTrackName;                // track 1's name, even where it has no notes
    bool firstTrackHasNotes = false;
    unsigned format = 1;
};

// The song of a MIDI file: true with song filled in, or false with problem
// set: "no notes to import" where the chosen parts hold none, a song past
// maxRows, an option that names a track the file lacks. Once the notes are
// gathered, song.parts lists every part of the file, also where the import
// then fails (without channels then).
bool importMidi(const MidiFile &midi, const ImportOptions &options, Imported &song, MidiProblem &problem);

// Reads and imports at once, refusing a song past maxRows as soon as the
// reading reaches it (memory stays within what such a song needs).
bool importMidiFile(ByteSource &in, const ImportOptions &options, Imported &song, MidiProblem &problem);

// The summary line: "2 tracks, 2 parts, 120 notes read, 118 placed, ...".
std::string describe(const ImportReport &report);
// The same figures as one JSON object on one line (zub_import --json):
// every number of the summary line under a name of its own, in its order,
// the tempo in beats per minute, the song's length against the music's
// (length_percent, signed); every key in every import (shared_channels 0,
// length_percent 0 and tuning_error null where the line has none).
std::string describeJson(const ImportReport &report);

// The parts of an import (song.parts), a line each, as zub_import --parts
// lists them: "track 2: Bass, 40 notes, channels 3-4", in a format 0 file
// "MIDI channel 10: drums (percussion), 16 notes, channel 5", and "left
// out" for a part the options leave out. The number is the one --track
// (--channel in a format 0 file) and --octave take.
std::string describeParts(const Imported &song);
// The same as one JSON object on one line: {"format":1,"parts":[{"track":2,
// "name":"Bass","percussion":false,"chosen":true,"notes":40,
// "first_channel":3,"channels":2}]} ("midi_channel" in place of "track" in
// a format 0 file; channels from 1, first_channel 0 where there are none).
std::string describePartsJson(const Imported &song);

// The engine's pitch of a note against its equal-tempered name, in cents.
double centsOff(int note);
