/*
 * Builds an editable song from a finished import. The structure is recovered from the soundcode
 * bytes first, because that fills the song's parts, which the later steps label. Instruments are
 * then made from the imported parts, and finally each song channel gets a name and an instrument
 * through the part-to-instrument table.
 */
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
    // Where track 1 has notes in a file of another format, its name already belongs to a part and
    // is not used as the title.
    if (!imported.firstTrackHasNotes || imported.format == 0)
        song.title = lineOfText(imported.firstTrackName);
    // One instrument per part with notes; parts of one name share one (the
    // writer gave them one sound).
    std::vector<unsigned> instrumentOf(imported.parts.size(), 0);
    for (std::size_t i = 0; i < imported.parts.size(); ++i) {
        const ImportedPart &p = imported.parts[i];
        if (p.channels == 0)
            continue;
        Instrument instrument;
        // The number stays 0 while comparing, and the lambda zeroes it in its copy too, so two
        // instruments match on everything but their number.
        instrument.number = 0;
        instrument.reset = (p.noteFlags & soundcode::counterResetMask) != 0;
        instrument.decay = (p.noteFlags & soundcode::decayMask) != 0;
        instrument.impulse = (p.voice & soundcode::impulseMask) != 0;
        instrument.resonance = p.voice & soundcode::resonanceMask;
        instrument.name = p.name;
        const auto known = std::find_if(song.instruments.begin(), song.instruments.end(), [&](Instrument other) {
            other.number = 0;
            return other == instrument;
        });
        if (known != song.instruments.end()) {
            instrumentOf[i] = known->number;
            continue;
        }
        // Goes on rather than stopping: a later part may still match an instrument already in the
        // list. A part that finds no place keeps 0.
        if (song.instruments.size() == songlimits::instrumentNumber)
            continue;
        instrument.number = static_cast<unsigned>(song.instruments.size() + 1);
        instrumentOf[i] = instrument.number;
        song.instruments.push_back(instrument);
    }
    // Each channel's part: its name (the parts sharing it, joined by " + ")
    // and the instrument of the one with the most notes.
    for (std::size_t c = 0; c < imported.channelParts.size() && c < song.parts.size(); ++c) {
        const std::vector<unsigned> &on = imported.channelParts[c];
        if (on.empty())
            continue;
        std::string name;
        unsigned most = on.front();
        for (unsigned p : on) {
            name += (name.empty() ? "" : " + ") + imported.parts[p].name;
            // The strict comparison lets the earlier part win a tie: with 40, 40 and 30 notes the
            // first is kept. The counts are for the whole part, not just this channel.
            if (imported.parts[p].notes > imported.parts[most].notes)
                most = p;
        }
        song.parts[c] = {instrumentOf[most], name, {}};
    }
    return true;
}
