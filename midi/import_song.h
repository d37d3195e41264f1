#pragma once

// An imported song as a song file (.zubsong): its patterns found as
// zub_dump --song finds them, one instrument per MIDI track with notes,
// named after the track (with the flags and resonance its notes mostly
// have), and the title from track 1's name where that track holds no notes
// (the usual tempo track of a format 1 file) or the file has one track.
// Names that are not UTF-8 are read as Latin-1 (a UTF-8 name that the
// reader cut within a character loses that part); control characters become
// spaces; a track without a name is "track N". Instruments go up to 99.

#include "midi/import.h"
#include "song/song_file.h"

SongFile importedSongFile(const Imported &song, unsigned formatOfFile);
