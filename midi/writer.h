#pragma once

// The import's soundcode: the header, then every row. A note's first row
// restarts the waveform, the rows it holds repeat it, and everything else is
// a rest; a loud note is brighter and a soft one darker, starting without a
// new attack where its channel moves from another note or a rest.

#include <cstdint>
#include <vector>

#include "midi/import.h"
#include "midi/import_notes.h"

namespace importing {

// Writes the notes not dropped on their channels, and gives each part the
// flags and voice its notes' first rows mostly have (with the notes of the
// parts of its name: they are one instrument).
std::vector<std::uint8_t> writeSoundcode(const std::vector<Note> &notes, unsigned tempo, unsigned channels,
                                         std::uint64_t rows, const ImportOptions &options,
                                         std::vector<ImportedPart> &parts);

// The voice byte's resonance of a note.
std::uint8_t resonanceOf(const Note &note, unsigned resonance);

} // namespace importing
