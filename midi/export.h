#pragma once

// A song as a Standard MIDI File, format 1: a tempo track, then one track
// per song channel, named "channel N" (from 1).
//
// A note is a note-on at its first row and a note-off where it stops: it
// starts on a row that restarts the waveform or changes the note, and goes
// on while the rows after it repeat its note without a counter reset (a
// glide is a plain note too). MIDI key = note + 32, velocity 100. A channel
// whose notes are all drum presets as the import plays them (midi/drums.h:
// the preset's note, waveform and resonance, decaying on the last row, no
// longer than the preset) goes to MIDI channel 10 with their General MIDI
// keys; the others take MIDI channels 1 to 16 in turn, leaving out 10.
//
// Time is the engine's: a row is 24 ticks and a quarter note 4 rows at the
// row length the tempo byte gives (whole milliseconds), so the file lasts
// as long as the song's rows play (the tracks end after the last row that
// holds a pair; the engine's final, silent row is left out). At tempos 1 to
// 3, whose quarter notes would not fit a tempo event, a quarter note is one
// row. A wait longer than a delta time holds (2^28 - 1 ticks) is made of
// several, each ending in an empty text event. zub_import of the file gives
// back the song's notes and rows (at tempo 4 and up: below, it makes a beat
// of four rows of the quarter note).
//
// The song is read as the engine reads it, with its messages: "unexpected
// end of file" for a cut header or a row pair cut in two.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/bytes.h"

// What was written, for a summary.
struct MidiExport {
    std::uint64_t rows = 0;
    std::uint64_t notes = 0;
    double seconds = 0;
};

MidiExport exportMidi(ByteSource &soundcode, ByteSink &out);
std::vector<std::uint8_t> exportMidi(const std::uint8_t *soundcode, std::size_t size);
