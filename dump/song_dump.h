#pragma once

// zub_dump --song: the song file of a soundcode input, with its structure
// found (song/find_patterns.h), so that zub_build gives back its very bytes,
// and its check line: the hashes of those bytes and of their samples.

#include <string>

#include "common/bytes.h"

// Reads soundcode to its end, at most as much as a song file can hold, and
// puts the song file's text on out, with a check line where stamp is set
// (which renders the song). A cut input (a short header, part of a row) or
// one too long ends the program through fail with a message that starts
// with shownName.
void dumpSongFile(ByteSource &soundcode, const std::string &shownName, bool stamp, ByteSink &out);
