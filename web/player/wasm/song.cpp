// The player's optional second module: a song file's text into the
// soundcode it stands for (as zub_build writes it), for pages that embed
// .zubsong files. It is loaded only for them, outside the player's size.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "song/flatten.h"
#include "song/song_file.h"
#include "song/song_reader.h"

#define ZUB_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

std::vector<std::uint8_t> result;

// As much as the page's studio keeps in memory.
constexpr std::uint64_t largestFlattening = 64 * 1024 * 1024;

} // namespace

ZUB_EXPORT(zub_alloc) std::uint8_t *zubAlloc(std::size_t n)
{
    return static_cast<std::uint8_t *>(std::malloc(n > 0 ? n : 1));
}

ZUB_EXPORT(zub_free) void zubFree(std::uint8_t *p)
{
    std::free(p);
}

ZUB_EXPORT(zub_result_data) const std::uint8_t *zubResultData()
{
    return result.data();
}

ZUB_EXPORT(zub_result_size) std::size_t zubResultSize()
{
    return result.size();
}

// The soundcode of a song file (0), or the problem as "line N: error:
// WHAT" (1); either is the result.
ZUB_EXPORT(zub_song_flatten) int zubSongFlatten(const std::uint8_t *text, std::size_t size)
{
    SongFile song;
    SongProblem problem;
    std::string message;
    if (!readSongFile(std::string_view(reinterpret_cast<const char *>(text), size), song, problem)) {
        message = "line " + std::to_string(problem.line) + ": error: " + problem.what;
    } else if (flattenedSize(song) > largestFlattening) {
        message = "the song flattens to more than 64 MiB";
    } else {
        MemorySink out;
        flattenSong(song, out);
        result = std::move(out.bytes);
        return 0;
    }
    result.assign(message.begin(), message.end());
    return 1;
}
