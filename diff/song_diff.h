#pragma once

// Two songs compared by their flattenings, as zub_diff shows them: the
// header (tempo, channel count, each channel's echo), every cell that
// changed in the rows and channels both songs have, their lengths, and the
// first sample at which their renderings part.
//
//     SongDiff d;
//     if (auto problem = compareSoundcode({aBytes, aSong, "a.zubsong"}, {bBytes, nullptr, "b.sc"}, 50, d))
//         ...;                                  // a cut header or pair, named
//     if (!d.same)                              // render both from the start
//         d.firstDifferentSample = *firstDifferentSample(aAgain, bAgain);
//     print(diffText(d));
//
// Both passes read their sources front to back and keep no more than a row
// of each song and the cells asked for: a song of any length is compared.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/problem.h"
#include "song/song_file.h"

// One of the songs: its soundcode, read once, and where it is a song file
// the structure it flattens from (for naming a row's pattern).
struct DiffSide {
    ByteSource &bytes;
    const SongFile *song = nullptr;
    std::string name;  // as messages show the input
};

// A song's shape as its soundcode gives it.
struct SoundcodeShape {
    std::uint8_t tempo = 0;  // the tempo byte: 0 means 138
    unsigned channels = 0;
    std::vector<ChannelEcho> echoes;
    std::uint64_t rows = 0;     // rows that hold any byte (a last one may be short)
    std::uint64_t samples = 0;  // what zub_render writes: the final row included
};

// A cell that differs, as the song file writes it ("C-4 R... 3F"); "end"
// for a pair that a short last row lacks.
struct CellChange {
    std::uint64_t row = 0;  // in the whole song, from 0
    std::string pattern;    // A's pattern at that row, where A is a song file
    unsigned patternRow = 0;
    unsigned channel = 0;   // from 1
    std::string a, b;
};

struct SongDiff {
    SoundcodeShape a, b;
    bool same = true;                // every byte is the same
    std::vector<CellChange> cells;   // the first ones changed, as many as asked for
    std::uint64_t changedCells = 0;  // all of them
    // Where the renderings part (or the shorter one ends); none where every
    // sample is the same. The caller fills it in.
    std::optional<std::uint64_t> firstDifferentSample;
};

// Reads both soundcodes to their ends and fills in diff, keeping the first
// maxCells changed cells. The problem, naming its input, where a header or
// a pair is cut.
std::optional<std::string> compareSoundcode(DiffSide a, DiffSide b, std::uint64_t maxCells, SongDiff &diff);

// Renders both soundcodes (which compareSoundcode found sound) and returns
// the first sample that differs, or where the shorter one ends, if it ends
// first; none where every sample is the same. The engine's problem where a
// render stops (a read that fails, "out of memory").
Result<std::optional<std::uint64_t>> firstDifferentSample(ByteSource &a, ByteSource &b);

// The difference as zub_diff prints it, a line each ("" when the soundcode
// is the same):
//
//   tempo: 128 → 120
//   channels: 3 → 4 (1 to 3 compared)
//   channel 2 echo: d2 f140 m90 → d3 f140 m90
//   row 7 (pattern B, row 3), channel 2: C-4 R... 3F → D-4 R... 3F
//   and 12 more changed cells, 62 in all
//   rows: 64 → 80 (0 to 63 compared)
//   first sample that differs: 15400 (0.700 s)
std::string diffText(const SongDiff &diff);
// The same as one JSON object, on one line.
std::string diffJson(const SongDiff &diff);
