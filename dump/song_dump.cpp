/*
 * Reads the whole soundcode into memory and writes it out as a song file: the structure is found
 * first, then the optional check line is made from the same bytes, and the text goes out last.
 */
#include "dump/song_dump.h"

#include "check/song_check.h"
#include "common/fail.h"
#include "format/soundcode.h"
#include "song/find_patterns.h"
#include "song/song_writer.h"

void dumpSongFile(ByteSource &soundcode, const std::string &shownName, bool stamp, ByteSink &out)
{
    // The longest soundcode whose rows fit in a song file's cells.
    const std::uint64_t longest = soundcode::headerSize(256) + 2 * SongLimits{}.cells;
    // Asking for one byte too many lets the size alone show an overlong input.
    const std::vector<std::uint8_t> bytes = readUpTo(soundcode, longest + 1);
    failOn(soundcode.problem(), shownName);
    if (bytes.size() > longest)
        fail(shownName + ": the song is too long for a song file: more than " + std::to_string(longest) +
             " bytes");
    SongFile song;
    SongProblem problem;
    if (!findSongStructure(bytes.data(), bytes.size(), song, problem))
        fail(shownName + ": " + problem.what);
    if (stamp) {
        Sha256 flattening;
        flattening.update(bytes.data(), bytes.size());
        MemorySource rendered(bytes.data(), bytes.size());
        song.check = SongCheck{flattening.finish(), orFail(samplesHash(rendered), shownName), {}};
    }
    writeSongFile(song, out);
}
