// zub_convert(zub_dump(x)) == x for arbitrary bytes x; and for x of whole
// rows, zub_build(zub_dump --song(x)) == x, while a cut x is refused.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/bytes.h"
#include "convert/zub_convert.h"
#include "dump/zub_dump.h"
#include "format/soundcode.h"
#include "song/find_patterns.h"
#include "song/flatten.h"
#include "song/song_reader.h"
#include "song/song_writer.h"

namespace {

// An empty input skips memcmp, because either pointer may then be null.
bool equal(const std::vector<std::uint8_t> &bytes, const std::uint8_t *data, std::size_t size)
{
    return bytes.size() == size && (size == 0 || std::memcmp(bytes.data(), data, size) == 0);
}

// Whether the header is complete and the rest divides into full rows. With data[1] = 1 there are 2
// channels, a header of 8 bytes and rows of 4, so sizes 8 and 12 pass and 10 does not.
bool wholeRows(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return false;
    const unsigned channels = soundcode::channelCountFromByte(data[1]);
    const std::size_t header = soundcode::headerSize(channels);
    // The size is compared first, since the unsigned subtraction would wrap on a cut header.
    return size >= header && (size - header) % soundcode::rowSize(channels) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    MemorySource song(data, size);
    MemorySink text;
    dumpSoundcode(song, text);
    MemorySource score(text.bytes.data(), text.bytes.size());
    MemorySink back;
    if (convertStream(score, back))
        std::abort();
    if (!equal(back.bytes, data, size))
        std::abort();

    SongFile found;
    SongProblem problem;
    if (!findSongStructure(data, size, found, problem)) {
        // Refusing is right only for a cut input, so a refusal of whole rows is a failure.
        if (wholeRows(data, size))
            std::abort();
        return 0;
    }
    MemorySink songText;
    writeSongFile(found, songText);
    SongFile read;
    const std::string_view written(reinterpret_cast<const char *>(songText.bytes.data()), songText.bytes.size());
    // What was read back must equal what was found, since the flattening below starts from the
    // reread song.
    if (!readSongFile(written, read, problem) || !(read == found))
        std::abort();
    MemorySink built;
    flattenSong(read, built);
    if (!equal(built.bytes, data, size))
        std::abort();
    return 0;
}
