#include "midi/import_song.h"

#include <algorithm>

#include "format/soundcode.h"
#include "midi/text.h"
#include "song/find_patterns.h"

bool importedSongFile(const Imported &imported, SongFile &song, MidiProblem &problem)
{
    song = SongFile{};
    SongProblem found;
    if (!findSongStructure(imported.soundcode.data(), imported.soundcode.size(), song, found)) {
        problem.what = found.what;
        return false;
    }
    if (!imported.firstTrackHasNotes || imported.format == 0)
        song.title = lineOfText(imported.firstTrackName);
    for (const ImportedPart &p : imported.parts) {
        if (p.channels == 0)
            continue;
        Instrument instrument;
        instrument.number = 0;
        instrument.reset = (p.noteFlags & soundcode::counterResetMask) != 0;
        instrument.decay = (p.noteFlags & soundcode::decayMask) != 0;
        instrument.impulse = (p.voice & soundcode::impulseMask) != 0;
        instrument.resonance = p.voice & soundcode::resonanceMask;
        instrument.name = p.name;
        // Parts alike in name and sound share an instrument.
        const bool known = std::any_of(song.instruments.begin(), song.instruments.end(), [&](Instrument i) {
            i.number = 0;
            return i == instrument;
        });
        if (known || song.instruments.size() == songlimits::instrumentNumber)
            continue;
        instrument.number = static_cast<unsigned>(song.instruments.size() + 1);
        song.instruments.push_back(instrument);
    }
    return true;
}
