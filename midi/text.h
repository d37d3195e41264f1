#pragma once

// Names from a MIDI file as one line of UTF-8: names that are not UTF-8 are
// read as Latin-1 (a UTF-8 name that the reader cut within a character
// loses that part), control characters become spaces, and spaces at either
// end go.

#include <string>

std::string lineOfText(const std::string &name);
