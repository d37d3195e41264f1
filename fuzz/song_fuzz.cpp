// The song file reader on any text: it reads a song or names a problem with
// its line; a song it reads is sound, is written back to text that reads to
// the same text again, and its flattening, found and flattened again, gives
// the very same bytes.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/bytes.h"
#include "song/find_patterns.h"
#include "song/flatten.h"
#include "song/song_reader.h"
#include "song/song_writer.h"

namespace {

std::string written(const SongFile &song)
{
    MemorySink out;
    writeSongFile(song, out);
    return std::string(out.bytes.begin(), out.bytes.end());
}

// Small limits, so that what piles up is checked on small inputs too.
constexpr SongLimits limits{4096, 64, 256, 64, 4096};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    MemorySource text(data, size);
    SongFile song;
    SongProblem problem;
    if (!readSongFile(text, song, problem, limits)) {
        if (problem.line == 0 || problem.what.empty())
            std::abort();
        return 0;
    }
    if (checkSongFile(song, limits))
        std::abort();
    const std::string once = written(song);
    SongFile again;
    if (!readSongFile(once, again, problem, limits) || written(again) != once)
        std::abort();

    // A short text may stand for a long song: only short ones are flattened.
    if (flattenedSize(song) > (std::uint64_t{1} << 20))
        return 0;
    MemorySink flat;
    flattenSong(song, flat);
    FlatteningSource source(song);
    if (flat.bytes.size() != flattenedSize(song) || readUpTo(source, SIZE_MAX) != flat.bytes)
        std::abort();
    SongFile found;
    if (!findSongStructure(flat.bytes.data(), flat.bytes.size(), found, problem))
        std::abort();
    MemorySink back;
    flattenSong(found, back);
    if (back.bytes != flat.bytes)
        std::abort();
    return 0;
}
