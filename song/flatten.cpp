/*
 * Offers the same bytes in two ways: flattenSong pushes them to a sink, and FlatteningSource hands
 * them out a row at a time as it is read. Both go through appendHeader and appendRow and carry the
 * last played pairs from row to row, across pattern borders as well. Those pairs start as zeros,
 * which makes a hold at the very start a rest.
 */
#include "song/flatten.h"

#include "format/soundcode.h"

namespace {

void appendHeader(const SongFile &song, std::vector<std::uint8_t> &out)
{
    out.push_back(song.tempo);
    // Stored less one so that 256 channels fit in the byte, as 255.
    out.push_back(static_cast<std::uint8_t>(song.channels - 1));
    for (const ChannelEcho &e : song.echoes)
        out.insert(out.end(), {e.delay, e.feedback, e.mix});
}

// Appends a row of a pattern; last holds each channel's bytes on the row
// before and is moved on.
void appendRow(const SongFile &song, const Pattern &pattern, unsigned row, std::vector<RowPair> &last,
               std::vector<std::uint8_t> &out)
{
    for (unsigned c = 0; c < song.channels; ++c) {
        const Cell &cell = pattern.cell(row, c, song.channels);
        const RowPair played = cell.hold ? heldBytes(last[c]) : RowPair{cell.note, cell.voice};
        out.push_back(played.note);
        out.push_back(played.voice);
        // The resolved bytes are kept, not the cell's, so that a run of holds follows on from the
        // note that began it.
        last[c] = played;
    }
}

} // namespace

RowPair heldBytes(RowPair before)
{
    using namespace soundcode;
    if ((before.note & noteMask) == 0 || (before.note & decayMask) != 0)
        return {};
    // Only these two flags go; the other bits of both bytes sound on.
    return {static_cast<std::uint8_t>(before.note & ~counterResetMask),
            static_cast<std::uint8_t>(before.voice & ~glideMask)};
}

std::uint64_t flattenedSize(const SongFile &song)
{
    std::uint64_t rows = 0;
    for (std::uint32_t index : song.order)
        rows += song.patterns[index].rows;
    return soundcode::headerSize(song.channels) + rows * soundcode::rowSize(song.channels);
}

void flattenSong(const SongFile &song, ByteSink &out)
{
    constexpr std::size_t piece = 65536;
    std::vector<std::uint8_t> bytes;
    // The size is tested after a whole row, so a piece can pass 65536 by less than the longest
    // row, 2 bytes for each of 256 channels. The extra room keeps the buffer from growing.
    bytes.reserve(piece + 2 * 256);
    std::vector<RowPair> last(song.channels);
    appendHeader(song, bytes);
    for (std::uint32_t index : song.order) {
        const Pattern &pattern = song.patterns[index];
        for (unsigned row = 0; row < pattern.rows; ++row) {
            appendRow(song, pattern, row, last, bytes);
            if (bytes.size() >= piece) {
                out.put(bytes.data(), bytes.size());
                bytes.clear();
            }
        }
    }
    if (!bytes.empty())
        out.put(bytes.data(), bytes.size());
}

FlatteningSource::FlatteningSource(const SongFile &song) : song_(song), last_(song.channels)
{
    // The header is the first buffer, ready before any refill.
    appendHeader(song, buffer_);
    at_ = buffer_.data();
    end_ = at_ + buffer_.size();
}

bool FlatteningSource::refill()
{
    // A loop, so that patterns without rows would be passed over too. Once the order is used up,
    // each further call returns false again.
    while (position_ < song_.order.size() && row_ == song_.patterns[song_.order[position_]].rows) {
        ++position_;
        row_ = 0;
    }
    if (position_ == song_.order.size())
        return false;
    buffer_.clear();
    appendRow(song_, song_.patterns[song_.order[position_]], row_++, last_, buffer_);
    // Set anew each time, since filling the buffer may have moved it.
    at_ = buffer_.data();
    end_ = at_ + buffer_.size();
    return true;
}
