#pragma once

// zub_render's MIDI output: a target named NAME.mid (or .midi) gets the
// song's notes as a Standard MIDI File (midi/export.h) instead of its
// samples, written as safely as every other output.

#include <string>

#include "common/bytes.h"

// Whether the target's extension is .mid or .midi, in any case.
bool isMidiTarget(const std::string &target);

// Writes the song as a MIDI file in place of target and prints the summary
// line, "NAME: N notes, N rows, S seconds", on standard error. A problem
// ends the program with "NAME: WHAT", songName naming the song.
void writeMidiTarget(ByteSource &song, const std::string &songName, const std::string &target);
