#pragma once

// Reads a soundcode file back into a score text that zub_convert turns into
// the very same bytes, laid out for people:
//
//   tempo channels
//   delay feedback mix            one line per channel
//   r d note g w k   r d note ... one line per row, channels three spaces apart
//
// Every byte present is printed, also when the file ends inside the header
// or after a note byte; nothing is printed for bytes that are not there.

#include <cstdio>

// Reads input one byte per read call to its end and prints the score text on
// out. Ends the program through fail when a read fails.
void dumpSoundcode(int input, std::FILE *out);
