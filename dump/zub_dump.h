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

#include "common/bytes.h"

// Reads input one byte at a time to its end and puts the score text on out,
// a line at a time.
void dumpSoundcode(ByteSource &input, ByteSink &out);
