#pragma once

// zub_dump --song: the song file of a soundcode input, with its structure
// found (song/find_patterns.h), so that zub_build gives back its very bytes.

#include <string>

#include "common/bytes.h"

// Reads soundcode to its end, at most as much as a song file can hold, and
// puts the song file's text on out. A cut input (a short header, part of a
// row) or one too long ends the program through fail with a message that
// starts with shownName.
void dumpSongFile(ByteSource &soundcode, const std::string &shownName, ByteSink &out);
