#pragma once

// Flattening: the soundcode that a song file stands for. The header (tempo,
// channel count - 1, each channel's delay, feedback and mix), then the rows
// of each pattern of the order in turn. A cell gives its two bytes; a hold
// gives heldBytes of the bytes that its channel played on the row before it
// in the flattened song, whatever pattern that row came from.
//
// The song must be sound (checkSongFile). Nothing is kept but a row: the
// flattened song may be far larger than its structure (a long order of long
// patterns), so the programs stream it and an in-memory caller checks
// flattenedSize first.

#include <cstdint>
#include <vector>

#include "common/bytes.h"
#include "song/song_file.h"

// The bytes a hold gives after a row that played note and voice: the same
// note sounding on without a new attack (counter reset and glide cleared),
// or a rest (00 00) after a rest, at the very start (pass 0, 0), and after a
// row with the decay flag, whose note has died away.
struct RowPair {
    std::uint8_t note = 0;
    std::uint8_t voice = 0;
    friend bool operator==(const RowPair &, const RowPair &) = default;
};
RowPair heldBytes(RowPair before);

// The length of the flattened song in bytes.
std::uint64_t flattenedSize(const SongFile &song);

// Puts the whole flattened song on out, in pieces of up to 64 KiB.
void flattenSong(const SongFile &song, ByteSink &out);

// The flattened song read a byte at a time, for a caller that reads
// soundcode from a source (the engine, the dump). The song must outlive it.
class FlatteningSource : public ByteSource {
public:
    explicit FlatteningSource(const SongFile &song);

protected:
    // Makes the next row the bytes held; false after the last.
    bool refill() override;

private:

    const SongFile &song_;
    std::vector<RowPair> last_;  // each channel's bytes on the row before
    std::vector<std::uint8_t> buffer_;
    std::size_t position_ = 0;   // in the order
    unsigned row_ = 0;           // in that position's pattern
};
