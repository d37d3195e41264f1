#include "midi/import_song.h"

#include "common/fail.h"
#include "format/soundcode.h"
#include "midi/smf.h"
#include "song/find_patterns.h"

namespace {

// The bytes of a name that the reader cut at maxTrackName bytes, without
// the start of a UTF-8 character that the cut left behind at its end.
std::string_view withoutCutCharacter(std::string_view raw)
{
    if (raw.size() < maxTrackName)
        return raw;
    std::size_t lead = raw.size();
    while (lead > 0 && raw.size() - lead < 3 && (static_cast<unsigned char>(raw[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead == 0)
        return raw;
    const auto b = static_cast<unsigned char>(raw[lead - 1]);
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return raw.size() - (lead - 1) < length ? raw.substr(0, lead - 1) : raw;
}

// A name from a MIDI file as one line of UTF-8.
std::string lineOfText(const std::string &name)
{
    std::string text;
    const std::string_view cut = withoutCutCharacter(name);
    const bool utf8 = isUtf8(cut);
    const std::string_view raw = utf8 ? cut : name;
    for (const char ch : raw) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b == 0x7F) {
            text.push_back(' ');
        } else if (b < 0x80 || utf8) {
            text.push_back(ch);
        } else {  // Latin-1
            text.push_back(static_cast<char>(0xC0 | (b >> 6)));
            text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

SongFile importedSongFile(const Imported &imported, unsigned formatOfFile)
{
    SongFile song;
    SongProblem problem;
    if (!findSongStructure(imported.soundcode.data(), imported.soundcode.size(), song, problem))
        fail(problem.what);
    const bool firstHasNotes = !imported.tracks.empty() && imported.tracks.front().track == 0;
    if (!firstHasNotes || formatOfFile == 0)
        song.title = lineOfText(imported.firstTrackName);
    for (const ImportedTrack &t : imported.tracks) {
        if (song.instruments.size() == songlimits::instrumentNumber)
            break;
        Instrument instrument;
        instrument.number = static_cast<unsigned>(song.instruments.size() + 1);
        instrument.reset = (t.noteFlags & soundcode::counterResetMask) != 0;
        instrument.decay = (t.noteFlags & soundcode::decayMask) != 0;
        instrument.impulse = (t.voice & soundcode::impulseMask) != 0;
        instrument.resonance = t.voice & soundcode::resonanceMask;
        instrument.name = lineOfText(t.name);
        if (instrument.name.empty())
            instrument.name = "track " + std::to_string(t.track + 1);
        song.instruments.push_back(instrument);
    }
    return song;
}
