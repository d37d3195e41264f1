#pragma once

// The import's time: the tempo map of a file, the choice of the song's
// tempo and grid, and the row clock that puts every tick on a row
// (midi/import.h says the rules). The arithmetic is exact, in whole
// numbers: a tick's place is a fraction of rows with one denominator for
// the whole song.

#include <cstdint>
#include <optional>
#include <vector>

#include "midi/import.h"
#include "midi/import_notes.h"
#include "midi/smf.h"

namespace importing {

using Wide = unsigned __int128;

// Time from the start of the file, through the whole tempo map (120 beats
// per minute before the first tempo event).
class TempoMap {
public:
    // musicEnd: the tick where the music ends, for the tempo in force
    // longest and the changes that count.
    TempoMap(const MidiFile &midi, std::uint64_t musicEnd);

    struct Stretch {
        std::uint64_t tick;
        Wide span;  // ticks times microseconds per quarter note, summed, at its start
        std::uint32_t microsecondsPerQuarter;
    };

    // Ticks times microseconds per quarter note, summed over the stretches
    // up to tick: the time exactly, in millionths of a second times the
    // ticks per quarter note.
    Wide span(std::uint64_t tick) const;
    double seconds(std::uint64_t tick) const;

    unsigned ticksPerQuarter() const { return ticksPerQuarter_; }
    std::uint32_t mainTempo() const { return main_; }
    std::size_t changes() const { return changes_; }
    const std::vector<Stretch> &stretches() const { return stretches_; }

private:
    unsigned ticksPerQuarter_;
    std::vector<Stretch> stretches_;
    std::uint32_t main_;
    std::size_t changes_ = 0;
};

struct Timing {
    unsigned tempo, grid;
};

// The length of a row at a tempo byte, in milliseconds, as the engine plays it.
unsigned rowMilliseconds(unsigned tempo);

// Where a tick goes: its place is a piecewise straight line through the
// stretches, each starting where the one before ends, and its row the
// nearest (halves up).
class RowClock {
public:
    RowClock(const TempoMap &map, Timing timing, bool tempoGiven);

    std::uint64_t row(std::uint64_t tick) const;
    // Within a 96th of a beat of a row.
    bool onGrid(std::uint64_t tick) const;
    // Its row lies after its exact place (it was rounded up).
    bool roundedUp(std::uint64_t tick) const;
    // The stretches played on the song's grid.
    std::size_t gridStretches() const { return onGridCount_; }

private:
    struct Piece {
        std::uint64_t tick;
        Wide place;  // at its start, in 1 / denominator_ rows
        Wide slope;  // a tick's worth of place
    };
    Wide place(std::uint64_t tick) const;
    std::vector<Piece> pieces_;
    Wide denominator_;
    unsigned grid_;
    std::size_t onGridCount_ = 0;
};

// The tempo and grid of a song: from the options, or for the tempo in force
// longest and the notes' onsets. A grid that needs a tempo above 255 is a
// problem.
std::optional<MidiProblem> chooseTiming(const std::vector<Note> &notes, const MidiFile &midi, const TempoMap &map,
                                        const ImportOptions &options, Timing &timing);

// Where a part's onset lands on the row of its previous onset, it moves to
// the next row if no onset of the part is there and that is within a row
// of its time; else it stays, a chord. The onsets after the first on one
// row all move, together. notes are sorted by part, then by tick.
void separateCollisions(std::vector<Note> &notes, const MidiFile &midi, const RowClock &clock);

// The fewest rows a song could have up to tick, by what has been read of a
// file: at the tempo map read so far and the coarsest timing the options
// allow.
std::uint64_t fewestRows(const MidiFile &soFar, std::uint64_t tick, const ImportOptions &options);

} // namespace importing
