#pragma once

// Finds the structure of a flat song: the song file whose flattening is
// exactly a soundcode file of whole rows.
//
// The rows are cut into blocks of 64, 32 or 16 rows; equal blocks become
// one pattern, and of the three lengths the one whose patterns hold the
// fewest rows is kept (on a tie the longer). Where the row count is not a
// multiple of that length, the last block is shorter and so is its
// pattern. The patterns are named A, B, ..., Z, AA, AB, ... as they first
// play. Inside a pattern, a cell that is exactly the hold of the row above
// it (heldBytes) is written as a hold; a pattern's first row is always
// spelled out, so each pattern flattens to the same bytes wherever it
// plays. The header comes from the file; there are no instruments, title
// or author: a caller that has them (an import) adds them afterwards.

#include <cstddef>
#include <cstdint>
#include <string>

#include "song/song_file.h"

// Pattern lengths tried, longest first.
inline constexpr unsigned patternLengths[] = {64, 32, 16};

// true with song set, or false with problem set: where the file is cut (a
// short header or part of a row) or what limit it passes.
bool findSongStructure(const std::uint8_t *soundcode, std::size_t size, SongFile &song, SongProblem &problem,
                       const SongLimits &limits = {});

// The name of the pattern that plays first as index 0: A, ..., Z, AA, ...
std::string foundPatternName(std::size_t index);
