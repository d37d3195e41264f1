#pragma once

// Writes a song's structure as the text of a song file, laid out for
// people and for line-by-line diffs:
//
//   zubsong 1
//   title TEXT, author TEXT          where there are any
//   tempo N, channels N
//   echo CH DELAY FEEDBACK MIX       for each channel whose echo is not 0 0 0
//   instrument N FLAGS RES NAME      in the song's order
//
//   pattern NAME ROWS                each after a blank line, in the song's order
//   C-3 R... 28  ... .... ..         one line per row, cells two spaces apart
//
//   order NAME ...                   sixteen names to a line, fewer long ones
//
// Reading the text gives back the very same structure, but for spaces and
// tabs at the ends of a title, an author or an instrument's name, which are
// not written.

#include "common/bytes.h"
#include "song/song_file.h"

// Writes song, which checkSongFile finds sound, onto out a row at a time.
void writeSongFile(const SongFile &song, ByteSink &out);
