#pragma once

// The import's voices: the parts of a file and their notes, the sustain
// pedal, the drums' lengths, the octaves, and the song channels, within
// the channel cap (midi/import.h says the rules).

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "midi/import.h"
#include "midi/import_notes.h"
#include "midi/smf.h"

namespace importing {

// Whether the options keep a note of the file.
bool isChosen(const MidiNote &note, const ImportOptions &options);

// The parts of a file, in their order, and the chosen notes (in the file's
// order), each with its part and its pitch before fitting: the key after
// the transposition and its part's octaves, or its drum preset's note. The
// options' octaves must name parts the file can have.
std::optional<MidiProblem> gatherNotes(const MidiFile &midi, const ImportOptions &options, std::vector<Part> &parts,
                                       std::vector<Note> &notes);

// Each melodic note's end, held by the sustain pedal of its MIDI channel
// until the pedal goes up, but no further than where its key is struck
// again in its track and channel: end(index in notes, tick). Percussion
// ends where it was let go. notes are in the file's order.
void forEachHeldEnd(const std::vector<Note> &notes, const MidiFile &midi,
                    const std::function<void(std::size_t, std::uint64_t)> &end);

// Drum notes last their presets' rows, up to the next stroke of their key
// and no further than the song's last row, lastRow (at least one row).
// notes are sorted by part.
void shapeDrums(std::vector<Note> &notes, std::uint64_t lastRow);

// Each part keeps its written pitch where 90 % of its notes are in range,
// else moves as a whole; in tune, a part that fits takes the shift closest
// to equal temperament. Notes still outside fold by octaves. notes are
// sorted by part.
void fitPitches(std::vector<Note> &notes, bool inTune, ImportReport &report);

// Of the notes that start on one row with one sound, all but one are
// doublings: the longest stays, then the loudest, then the first read.
void markDoublings(std::vector<Note> &notes);

// Where more notes sound on a row than there are channels, the ones that
// matter least go.
void keepWithin(std::vector<Note> &notes, unsigned channels, ImportReport &report);

// Song channels for the notes left: each part its own, next to each other
// in the parts' order, shared by the parts with the fewest notes only where
// they would pass the cap. Sets each part's channels and returns the parts
// on each channel. notes are sorted by part.
std::vector<std::vector<unsigned>> assignChannels(std::vector<Note> &notes, std::vector<ImportedPart> &parts,
                                                  unsigned cap);

} // namespace importing
