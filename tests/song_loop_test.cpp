// The song loop through its engine functions: seeking, jumping, a replaced
// input, muted channels and each channel's row on its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "engine/song.h"
#include "format/soundcode.h"
#include "tests/support.h"

namespace {

// A song whose header reads.
Song opened(Result<Song> song)
{
    EXPECT_TRUE(bool(song)) << song.problem().what;
    return std::move(*song);
}

using Row = std::vector<Sample>;

Row rowOf(const Song &song)
{
    return Row(song.mix(), song.mix() + song.samplesPerRow());
}

// Every row of a song, the final one included.
std::vector<Row> allRows(const Bytes &bytes, const RenderOptions &options = {})
{
    MemorySource source(bytes.data(), bytes.size());
    Song song = opened(openSong(source, nullptr, options));
    std::vector<Row> rows;
    while (nextRow(song))
        rows.push_back(rowOf(song));
    return rows;
}

Sample wrapped(int v)
{
    return static_cast<Sample>(static_cast<std::uint16_t>(v));
}

TEST(Song, SeekRendersAsFromTheTop)
{
    const Bytes bytes = readBytes(conformancePath("four-random.sc"));
    const std::vector<Row> rows = allRows(bytes);
    ASSERT_EQ(rows.size(), 6u);
    for (const auto &[first, target] : {std::pair{5u, 2u}, std::pair{1u, 4u}, std::pair{3u, 3u},
                                        std::pair{3u, 2u}, std::pair{0u, 0u}, std::pair{4u, 0u}}) {
        SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(target));
        MemorySource source(bytes.data(), bytes.size());
        Song song = opened(openSong(source));
        for (unsigned i = 0; i < first; ++i)
            ASSERT_TRUE(nextRow(song));
        EXPECT_EQ(seekToRow(song, target), target);
        EXPECT_EQ(song.rows(), target);
        ASSERT_TRUE(nextRow(song));
        EXPECT_EQ(rowOf(song), rows[target]);
    }
    // Past the end it stops where the song ends.
    MemorySource source(bytes.data(), bytes.size());
    Song song = opened(openSong(source));
    EXPECT_EQ(seekToRow(song, 1000), rows.size());
    EXPECT_TRUE(song.ended());
    EXPECT_FALSE(nextRow(song));
}

TEST(Song, JumpGoesOnWithTheVoicesAsTheyAre)
{
    const Bytes bytes = readBytes(conformancePath("four-random.sc"));
    const std::vector<Row> rows = allRows(bytes);
    MemorySource source(bytes.data(), bytes.size());
    Song song = opened(openSong(source));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(nextRow(song));
    // Jumping to the next row anyway changes nothing.
    ASSERT_TRUE(jumpToRow(song, 3));
    ASSERT_TRUE(nextRow(song));
    EXPECT_EQ(rowOf(song), rows[3]);
    // Back to row 1: its pairs again, the echoes of rows 0..3 still ringing.
    ASSERT_TRUE(jumpToRow(song, 1));
    EXPECT_EQ(song.rows(), 1u);
    ASSERT_TRUE(nextRow(song));
    EXPECT_EQ(song.rows(), 2u);
    // Past the end: the silent row in which the file ends, then the end.
    ASSERT_TRUE(jumpToRow(song, 1000));
    ASSERT_TRUE(nextRow(song));
    EXPECT_EQ(rowOf(song), Row(song.samplesPerRow(), 0));
    EXPECT_FALSE(nextRow(song));
}

// A descriptor-like source that cannot seek: jumping and seeking back say
// so and change nothing.
class Stream : public ByteSource {
public:
    explicit Stream(const Bytes &bytes) : bytes_(bytes) {}

protected:
    bool refill() override
    {
        if (given_ == bytes_.size())
            return false;
        at_ = &bytes_[given_++];
        end_ = at_ + 1;
        return true;
    }

private:
    const Bytes &bytes_;
    std::size_t given_ = 0;
};

TEST(Song, AnInputThatCannotSeekKeepsItsPlace)
{
    const Bytes bytes = readBytes(conformancePath("four-random.sc"));
    const std::vector<Row> rows = allRows(bytes);
    Stream stream(bytes);
    Song song = opened(openSong(stream));
    ASSERT_TRUE(nextRow(song));
    ASSERT_TRUE(nextRow(song));
    EXPECT_FALSE(jumpToRow(song, 0));
    EXPECT_EQ(seekToRow(song, 0), 2u);
    EXPECT_EQ(seekToRow(song, 4), 4u);
    ASSERT_TRUE(nextRow(song));
    EXPECT_EQ(rowOf(song), rows[4]);
}

TEST(Song, AReplacedInputGivesTheRowsNotYetRendered)
{
    const Bytes bytes = readBytes(conformancePath("four-random.sc"));
    Bytes edited = bytes;
    // Every pair from row 2 on becomes a note with a counter reset.
    const unsigned channels = edited[1] + 1u;
    for (std::uint64_t at = soundcode::pairOffset(channels, 2, 0); at + 1 < edited.size(); at += 2) {
        edited[at] = 0x80 | 20;
        edited[at + 1] = 0x05;
    }
    const std::vector<Row> expected = allRows(edited);
    MemorySource source(bytes.data(), bytes.size());
    Song song = opened(openSong(source));
    ASSERT_TRUE(nextRow(song));
    ASSERT_TRUE(nextRow(song));
    MemorySource replacement(edited.data(), edited.size());
    replacement.seek(soundcode::pairOffset(channels, 2, 0));
    replaceInput(song, replacement);
    std::vector<Row> rest;
    while (nextRow(song))
        rest.push_back(rowOf(song));
    EXPECT_EQ(rest, std::vector<Row>(expected.begin() + 2, expected.end()));
}

// Collects each channel's rows.
class Stems : public ChannelRows {
public:
    void channelRow(unsigned index, const Sample *samples, std::uint32_t n) override
    {
        if (rows.size() <= index)
            rows.resize(index + 1);
        rows[index].push_back(Row(samples, samples + n));
    }
    std::vector<std::vector<Row>> rows;  // [channel][row]
};

// Each channel's rows alone add up to the mix, and each is the song
// rendered with every other channel muted; a muted channel adds nothing.
TEST(Song, EachChannelAloneAddsUpToTheMix)
{
    for (const char *name : {"four-random", "many-channels", "rest-echo"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = readBytes(conformancePath(std::string(name) + ".sc"));
        const std::vector<Row> mix = allRows(bytes);
        Stems stems;
        RenderOptions each;
        each.eachChannel = &stems;
        EXPECT_EQ(allRows(bytes, each), mix);
        const unsigned channels = bytes[1] + 1u;
        ASSERT_EQ(stems.rows.size(), channels);
        for (std::size_t r = 0; r < mix.size(); ++r)
            for (std::size_t i = 0; i < mix[r].size(); ++i) {
                int sum = 0;
                for (unsigned c = 0; c < channels; ++c)
                    sum += stems.rows[c].at(r).at(i);
                ASSERT_EQ(wrapped(sum), mix[r][i]) << "row " << r << " sample " << i;
            }
        for (unsigned c = 0; c < std::min(channels, 4u); ++c) {
            RenderOptions solo;
            solo.muted.set();
            solo.muted[c] = false;
            EXPECT_EQ(allRows(bytes, solo), stems.rows[c]) << "channel " << c;
        }
        // Channel 0 muted: its stem is silent, the mix the others' sum.
        Stems withMute;
        RenderOptions muted;
        muted.muted[0] = true;
        muted.eachChannel = &withMute;
        const std::vector<Row> rest = allRows(bytes, muted);
        for (const Row &row : withMute.rows[0])
            EXPECT_EQ(row, Row(row.size(), 0));
        for (std::size_t r = 0; r < rest.size(); ++r)
            for (std::size_t i = 0; i < rest[r].size(); ++i) {
                int sum = 0;
                for (unsigned c = 1; c < channels; ++c)
                    sum += stems.rows[c].at(r)[i];
                ASSERT_EQ(wrapped(sum), rest[r][i]);
            }
    }
}

} // namespace
