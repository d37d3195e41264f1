#pragma once

// A song as a Standard MIDI File, format 1: a first track with the song's
// title as its name and the tempo, then one track per song channel, named
// after the channel's part (or "channel N", from 1).
//
// A note is a note-on at its first row and a note-off where it stops: it
// starts on a row that restarts the waveform or changes the note, and goes
// on while the rows after it repeat its note without a counter reset (a
// glide is a plain note too). MIDI key = note + 32; velocity 100, or 40 for
// a soft note: one that starts without a counter reset, or a melodic note
// of a resonance below 48 (which the import reads as a soft note, dark and
// starting so again). A channel whose notes are all drums as the import
// plays them goes to MIDI channel 10 with their General MIDI keys: drum
// presets (midi/drums.h: the preset's note, waveform and resonance,
// decaying on the last row, its rows long, or shorter where its own next
// stroke or the song's end cut it), and rows of the impulse decaying at
// once that a key outside the presets plays (its key less 32, folded by
// octaves). The others take MIDI channels 1 to 16 in turn, leaving out 10.
//
// Time is the engine's: a row is 24 ticks and a quarter note 4 rows at the
// row length the tempo byte gives (whole milliseconds), so the file lasts
// as long as the song's rows play (the tracks end after the last row that
// holds a pair; the engine's final, silent row is left out). At tempos 1 to
// 3, whose quarter notes would not fit a tempo event, a quarter note is one
// row. A wait longer than a delta time holds (2^28 - 1 ticks) is made of
// several, each ending in an empty text event. zub_import of the file gives
// back the song's notes and rows (at tempo 4 and up: below, it makes a beat
// of four rows of the quarter note), and for a song that zub_import made
// with its default sound and no channel shared by parts, the very same
// song.
//
// The export streams: it reads the song twice, first for each track's
// length and kind, then to write the tracks in their places, so that its
// memory does not grow with the song. The song is read as the engine reads
// it, and where it is cut (inside the header, or a row pair in two) the
// problem says where, as the engine's does.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "midi/smf.h"

// What was written, for a summary.
struct MidiExport {
    std::uint64_t rows = 0;
    std::uint64_t notes = 0;
    double seconds = 0;
};

// The names a song file gives: its title, and each channel's part ("" for
// none).
struct MidiNames {
    std::string title;
    std::vector<std::string> channels;
};

// A song that can be read from its first byte again.
class SongReplay {
public:
    virtual ~SongReplay() = default;
    // The song from its first byte; the source lives until the next call.
    virtual ByteSource &start() = 0;
};

// Soundcode bytes in memory, the caller keeping them.
class MemoryReplay : public SongReplay {
public:
    MemoryReplay(const std::uint8_t *bytes, std::size_t size) : source_(bytes, size) {}
    ByteSource &start() override
    {
        source_.seek(0);
        return source_;
    }

private:
    MemorySource source_;
};

// An output written in places: told its whole size first, then given each
// piece with its offset.
class PlacedSink {
public:
    virtual ~PlacedSink() = default;
    virtual bool reserve(std::uint64_t size) = 0;  // false where it cannot hold that much
    virtual void putAt(std::uint64_t offset, const std::uint8_t *bytes, std::size_t n) = 0;
};

class MemoryPlacedSink : public PlacedSink {
public:
    bool reserve(std::uint64_t size) override;
    void putAt(std::uint64_t offset, const std::uint8_t *bytes, std::size_t n) override;
    std::vector<std::uint8_t> bytes;
};

// true with the file written and summary set; false with problem set
// (nothing is written then).
bool exportMidi(SongReplay &song, const MidiNames &names, PlacedSink &out, MidiExport &summary, MidiProblem &problem);

// The MIDI file of soundcode bytes, or its problem.
Result<std::vector<std::uint8_t>> exportMidi(const std::uint8_t *soundcode, std::size_t size,
                                             const MidiNames &names = {});
