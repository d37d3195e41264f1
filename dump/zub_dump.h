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
// Where a read fails, the line it cuts short is left out: the caller says
// what went wrong.

#include "common/bytes.h"

// Reads input one byte at a time to its end and puts the score text on out,
// a line at a time; it stops early where out has a problem.
void dumpSoundcode(ByteSource &input, ByteSink &out);
