#pragma once

// A song file's structure as bytes, for handing it between the WebAssembly
// module and its host (web/src/engine.ts encodes and decodes the same
// layout), so that the page edits the structure in its own objects and the
// module alone reads, writes and flattens it. The record is 32-bit
// little-endian words; a text is a word with its byte count and its UTF-8
// bytes; comments are a word with their line count and each line's text;
// placed comments a word with their count and each: at (a row or a
// position, from 0) and its comments:
//
//   tempo, channels
//   echo count (the channels), each: delay, feedback, mix, comments
//   part count (the channels), each: instrument (0 for none), text name,
//       comments
//   text title, text author
//   check: 0 where there is none, or 1, text soundcode hash, text samples
//       hash, comments
//   instrument count, each: number, reset, decay, impulse (0 or 1),
//       resonance, text name, comments
//   pattern count, each: text name, rows, cell count, the cells row after
//       row (-1 for a hold, note byte x 256 + voice byte otherwise),
//       comments, placed comments of its rows
//   position count, each: the pattern's index; placed comments of the
//       positions
//   comments of the title, the author, the tempo and the channels lines,
//   and those of the end
//
// Every value is a whole word, so that a value out of range reaches the
// module's check instead of being cut to a byte on the way.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "song/song_file.h"

// The word of a hold cell.
inline constexpr std::int32_t holdWord = -1;

std::vector<std::uint8_t> encodeSongRecord(const SongFile &song);

// true with song set, or false with problem saying what is wrong: a record
// cut short or with bytes after its end, a value out of range, or a
// structure that checkSongFile refuses.
bool decodeSongRecord(const std::uint8_t *bytes, std::size_t size, SongFile &song, SongProblem &problem);
