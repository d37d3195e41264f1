#pragma once

// Reads the text of a song file into its structure (song/song_file.h), a
// line at a time, keeping no more than the structure and the line at hand:
// a line longer than songlimits::lineBytes, more cells, patterns or order
// positions than the SongLimits allow end the reading with a problem that says
// so. Every problem names its line, counted from 1; one that the end of the
// text reveals (a pattern short of rows, a missing tempo) names the line
// where the end came: one past the last line when the text ends with a
// line feed. A carriage return before a line feed is dropped.
//
// It reads versions 1 and 2 (the first line "zubsong 1" or "zubsong 2");
// the channel and check lines need version 2. Comment lines are kept with
// the line after them, as they stand; the comment lines and their bytes
// count against the limits too.

#include <string>
#include <string_view>

#include "common/bytes.h"
#include "song/song_file.h"

// Reads text to its end: true with song filled in, or false with problem
// set (song is then unspecified). A source that cannot read ends the
// program through fail with its own message.
bool readSongFile(ByteSource &text, SongFile &song, SongProblem &problem, const SongLimits &limits = {});
bool readSongFile(std::string_view text, SongFile &song, SongProblem &problem, const SongLimits &limits = {});

// "FILE:LINE: error: WHAT", the programs' form of a problem.
std::string songErrorMessage(const std::string &file, const SongProblem &problem);
