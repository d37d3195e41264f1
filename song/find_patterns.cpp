/*
 * Turns flat soundcode into a SongFile that flattens to the same bytes. findSongStructure checks
 * the header, the whole rows and the cell limit, lets cut() number the equal blocks for each
 * pattern length, keeps the cutting with the fewest stored rows, and then spells out the cells of
 * each distinct block. The cutting's blocks become the order unchanged. When the pattern limit is
 * passed, song has already been reset and holds only the header's values.
 */
#include "song/find_patterns.h"

#include <string_view>
#include <unordered_map>
#include <vector>

#include "format/header.h"
#include "format/soundcode.h"
#include "song/flatten.h"

namespace {

std::string plural(std::size_t n, const char *word)
{
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Where the rows are cut: a block per pattern length, each the index of
// its pattern (patterns numbered as they first appear), and the rows those
// patterns hold.
struct Cutting {
    // 0 marks a cutting that has not been made yet.
    unsigned length = 0;
    std::vector<std::uint32_t> blocks;
    std::vector<std::size_t> firstBlock;  // per pattern: the block it is first
    // The cost by which cuttings are compared: a repeated block adds nothing to it.
    std::uint64_t storedRows = 0;
};

// For example, 40 rows at length 16 give blocks of 16, 16 and 8 rows. If the first two are equal,
// blocks is {0, 0, 1}, firstBlock is {0, 2} and storedRows is 24.
Cutting cut(const std::uint8_t *rows, std::size_t rowCount, std::size_t rowBytes, unsigned length)
{
    Cutting c;
    c.length = length;
    // The keys are views into rows, so no block is copied. They compare by size and bytes, so a
    // short last block never equals a full one.
    std::unordered_map<std::string_view, std::uint32_t> seen;
    for (std::size_t first = 0; first < rowCount; first += length) {
        const std::size_t n = std::min<std::size_t>(length, rowCount - first);
        const std::string_view block(reinterpret_cast<const char *>(rows + first * rowBytes), n * rowBytes);
        // The number offered is the next free one; it is used only if the block is new, otherwise
        // at->second is the number it got before.
        const auto [at, added] = seen.try_emplace(block, static_cast<std::uint32_t>(c.firstBlock.size()));
        if (added) {
            c.firstBlock.push_back(c.blocks.size());
            c.storedRows += n;
        }
        c.blocks.push_back(at->second);
    }
    return c;
}

} // namespace

std::string foundPatternName(std::size_t index)
{
    std::string name;
    // Counts in base 26 without a zero digit, last letter first. Index 25 gives n = 26, so Z and
    // then 0; index 26 gives n = 27, so A, then n = 1 and another A: AA.
    for (std::size_t n = index + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

bool findSongStructure(const std::uint8_t *soundcode, std::size_t size, SongFile &song, SongProblem &problem,
                       const SongLimits &limits)
{
    using namespace soundcode;
    problem = SongProblem{};
    const Result<Header> read = readHeader(soundcode, size);
    if (!read) {
        problem.what = read.problem().what;
        return false;
    }
    const unsigned channels = read->channelCount;
    const std::size_t header = read->size();
    const auto rowBytes = static_cast<std::size_t>(rowSize(channels));
    const std::size_t rowCount = (size - header) / rowBytes;
    // The cut row follows rowCount whole ones, so rowCount is also its number counted from 0.
    if (const std::size_t part = (size - header) % rowBytes; part != 0) {
        problem.what = "the file is cut " + plural(part, "byte") + " into row " + std::to_string(rowCount) +
                       ", at byte " + std::to_string(size) + " (a song file holds whole rows)";
        return false;
    }
    // Widened to 64 bits first, so that the product does not wrap where size_t is narrower.
    if (std::uint64_t{rowCount} * channels > limits.cells) {
        problem.what = "the song is too long for a song file: more than " + std::to_string(limits.cells) +
                       " cells";
        return false;
    }

    song = SongFile{};
    song.tempo = read->tempoByte;
    setChannelCount(song, channels);
    for (unsigned c = 0; c < channels; ++c) {
        ChannelEcho &echo = song.echoes[c];
        echo.delay = read->channels[c].delayTime;
        echo.feedback = read->channels[c].feedback;
        echo.mix = read->channels[c].mix;
    }
    // A header without rows is a sound song with no patterns and an empty order.
    if (rowCount == 0)
        return true;

    const std::uint8_t *rows = soundcode + header;
    Cutting best;
    for (unsigned length : patternLengths) {
        Cutting c = cut(rows, rowCount, rowBytes, length);
        if (best.length == 0 || c.storedRows < best.storedRows)
            best = std::move(c);
    }
    if (best.firstBlock.size() > limits.patterns) {
        problem.what = "the song is too long for a song file: more than " + std::to_string(limits.patterns) +
                       " patterns";
        return false;
    }

    song.patterns.resize(best.firstBlock.size());
    for (std::size_t p = 0; p < best.firstBlock.size(); ++p) {
        Pattern &pattern = song.patterns[p];
        // A block's number times the length is its first row: block 2 at length 16 starts at row
        // 32, and of 40 rows it gets min(16, 8) = 8.
        const std::size_t first = best.firstBlock[p] * best.length;
        pattern.name = foundPatternName(p);
        pattern.rows = static_cast<unsigned>(std::min<std::size_t>(best.length, rowCount - first));
        pattern.cells.resize(std::size_t{pattern.rows} * channels);
        const std::uint8_t *bytes = rows + first * rowBytes;
        for (unsigned r = 0; r < pattern.rows; ++r) {
            for (unsigned c = 0; c < channels; ++c) {
                const std::uint8_t *pair = bytes + r * rowBytes + std::size_t{pairSize} * c;
                const RowPair played{pair[0], pair[1]};
                // On row 0 this stays at the pair itself, so the pointer never goes before the
                // first row.
                const std::uint8_t *above = pair - (r > 0 ? rowBytes : 0);
                // The comparison uses the bytes played above, whether or not that cell became a
                // hold itself; flattening derives a hold from the same bytes, so the round trip is
                // exact.
                const bool held = r > 0 && played == heldBytes({above[0], above[1]});
                pattern.cell(r, c, channels) = held ? Cell::held() : Cell::of(played.note, played.voice);
            }
        }
    }
    song.order = std::move(best.blocks);
    return true;
}
