#pragma once

// zub_render's MIDI output: a target named NAME.mid (or .midi) gets the
// song's notes as a Standard MIDI File (midi/export.h) instead of its
// samples, written as safely as every other output. A song file gives the
// file its title and its tracks' names.

#include <string>

#include "song/song_input.h"

// Whether the target's extension is .mid or .midi, in any case.
bool isMidiTarget(const std::string &target);

// Writes the song as a MIDI file in place of target and prints the summary
// line, "NAME: N notes, N rows, S seconds", on standard error. The song is
// read twice: a song file's flattening again, a file from its start again,
// and only a pipe is kept in memory for it; the file is written in its
// places, so only an output that is no regular file (a FIFO) is held in
// memory first. A read or write that fails ends the program with "NAME:
// WHAT", songName naming the song.
void writeMidiTarget(SoundcodeInput &song, int input, const std::string &songName, const std::string &target);
