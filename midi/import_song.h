#pragma once

// An imported song as a song file (.zubsong): its patterns found as
// zub_dump --song finds them, one instrument per part with notes, named
// after the part (with the flags and resonance its notes mostly have; parts
// of one name, such as a MIDI export's tracks of one part, share one), a channel line for each channel with
// its part's name and instrument (the names of the parts sharing it joined
// by " + ", the instrument of the one with the most notes), and the title from track 1's name
// where that track holds no notes (the usual tempo track of a format 1
// file) or the file is of format 0. Names are one line of UTF-8
// (midi/text.h). Instruments go up to 99.

#include "midi/import.h"
#include "song/song_file.h"

// true with song filled in; false with problem set where the patterns do
// not fit the song file's limits.
bool importedSongFile(const Imported &imported, SongFile &song, MidiProblem &problem);
