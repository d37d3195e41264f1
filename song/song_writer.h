#pragma once

// Writes a song's structure as the text of a song file, laid out for
// people and for line-by-line diffs:
//
//   zubsong 1                        2 where there is a channel or a check line
//   title TEXT, author TEXT          where there are any
//   tempo N, channels N
//   check SOUNDCODE SAMPLES          where the song has one
//   echo CH DELAY FEEDBACK MIX       for each channel whose echo is not 0 0 0
//   channel CH INSTRUMENT NAME       for each channel with an instrument or a name
//   instrument N FLAGS RES NAME      in the song's order
//
//   pattern NAME ROWS                each after a blank line, in the song's order
//   C-3 R... 28  ... .... ..         one line per row, cells two spaces apart
//
//   order NAME ...                   sixteen names to a line, fewer long ones
//
// Each comment stands on its own lines just before the line it belongs to
// (a line that keeps a comment is written even where it says nothing, as
// an echo of 0 0 0), and those of the end after a blank line at the end;
// an order line starts at each position with comments.
//
// Reading the text gives back the very same structure, but for spaces and
// tabs at the ends of a title, an author, an instrument's or a channel's
// name, which are not written, and lists of placed comments without lines.

#include "common/bytes.h"
#include "song/song_file.h"

// Writes song, which checkSongFile finds sound, onto out a row at a time.
void writeSongFile(const SongFile &song, ByteSink &out);
