// zub_dump: a score text that converts back into the very same bytes.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "convert/zub_convert.h"
#include "dump/zub_dump.h"
#include "format/soundcode.h"
#include "tests/support.h"

namespace {

// Checks that a soundcode file dumped to score text reads as expected and converts back into the
// same bytes. Two helpers run the dumper and the converter in memory, and the tests chain them
// over hand-written, cut and generated songs. The last two tests start the built programs instead,
// passing the score through a file and comparing exit status and messages.
std::string dumped(const Bytes &song)
{
    MemorySource in(song.data(), song.size());
    MemorySink out;
    dumpSoundcode(in, out);
    return std::string(out.bytes.begin(), out.bytes.end());
}

Bytes converted(const std::string &score)
{
    MemorySource in(reinterpret_cast<const std::uint8_t *>(score.data()), score.size());
    MemorySink out;
    convertStream(in, out);
    return out.bytes;
}

TEST(Dump, LayoutForPeople)
{
    // Two channels, since the second byte is the count minus one: tempo and count, three bytes per
    // channel, then rows of two bytes per channel. A note byte prints as its top bit, the next bit
    // and the low six bits, so 0xA1 gives 1 0 33 and 0x4C gives 0 1 12. The lone 0xE1 ends the
    // song after a note byte.
    const Bytes song = {0x00, 0x01, 0x02, 0x80, 0x40, 0x00, 0x00, 0x00,
                        0xA1, 0x00, 0x4C, 0xBF, 0x21, 0x40, 0x00, 0x00, 0xE1};
    EXPECT_EQ(dumped(song), "0 2\n"
                            "2 128 64\n"
                            "0 0 0\n"
                            "1 0 33  0 0  0   0 1 12  1 0 63\n"
                            "0 0 33  0 1  0   0 0  0  0 0  0\n"
                            "1 1 33\n");
}

TEST(Dump, CutFilesPrintWhatIsThere)
{
    // Each text must also convert back to its cut song, so the converter may not pad a missing
    // byte.
    const std::pair<Bytes, std::string> cases[] = {
        {{}, ""},
        {{120}, "120\n"},
        {{120, 1}, "120 2\n"},
        {{120, 1, 5}, "120 2\n5\n"},
        {{120, 1, 5, 6, 7, 8, 9}, "120 2\n5 6 7\n8 9\n"},
        {{120, 0, 5, 6, 7, 0x21}, "120 1\n5 6 7\n0 0 33\n"},
    };
    for (const auto &[song, text] : cases) {
        EXPECT_EQ(dumped(song), text);
        EXPECT_EQ(converted(text), song);
    }
}

// Random soundcode files of every shape: all channel counts, tempo 0, cut
// headers, rows cut after a note byte or between pairs.
TEST(Dump, RoundTripOverGeneratedFiles)
{
    // The fixed seed yields the same files on each run, so the file number in a failure message is
    // enough to find it again.
    std::mt19937 rng(5);
    auto byte = [&rng] { return static_cast<std::uint8_t>(rng() & 0xFF); };
    for (int i = 0; i < 1000; ++i) {
        Bytes song;
        const unsigned shape = rng() % 4;
        // A quarter of the files get 256 channels, a quarter any count, and the rest 1 to 5.
        const auto index = static_cast<std::uint8_t>(shape == 0 ? 255 : shape == 1 ? byte() : byte() % 5);
        song.push_back(rng() % 8 == 0 ? 0 : byte());
        song.push_back(index);
        const std::size_t header = soundcode::headerSize(index + 1u);
        // About a third end within or right after the header. The others hold up to four rows plus
        // two bytes: with one channel, 5 to 15 bytes.
        const std::size_t length = rng() % 3 == 0 ? rng() % (header + 1)
                                                  : header + rng() % (soundcode::rowSize(index + 1u) * 4 + 3);
        while (song.size() < length)
            song.push_back(byte());
        // Lengths 0 and 1 are shorter than the two bytes already pushed, so the loop adds nothing
        // and this cuts them off.
        song.resize(length);
        ASSERT_EQ(converted(dumped(song)), song) << "file " << i << " of " << length << " bytes";
    }
}

TEST(Dump, ProgramRoundTripsTheConformanceSongs)
{
    TempDir dir;
    for (const char *name : {"one-note", "header-only", "cut-pair", "mid-row-end", "two-channels",
                             "glide-decay", "rest-echo", "impulse-resonance", "four-random"}) {
        SCOPED_TRACE(name);
        const std::string sc = conformancePath(std::string(name) + ".sc");
        RunOptions options;
        options.stdoutPath = dir.file("song.score");
        RunResult r = run({programPath("zub_dump"), sc}, options);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        RunResult c = run({programPath("zub_convert"), dir.file("song.score"), dir.file("song.sc")});
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(readBytes(dir.file("song.sc")), readBytes(sc));
    }
}

TEST(Dump, Failures)
{
    TempDir dir;
    const std::string prog = programPath("zub_dump");
    // /dev/full opens normally but refuses the data, so its case shows that a failed write is
    // reported.
    const struct {
        std::vector<std::string> argv;
        std::string stdoutPath;
        std::string err;
    } cases[] = {
        {{prog}, "", "usage: zub_dump [--song] [--no-check] soundcode\n"},
        {{prog, "a", "b"}, "", "usage: zub_dump [--song] [--no-check] soundcode\n"},
        {{prog, dir.file("missing.sc")}, "", dir.file("missing.sc") + ": No such file or directory\n"},
        {{prog, dir.path()}, "", dir.path() + ": Is a directory\n"},
        {{prog, conformancePath("four-random.sc")}, "/dev/full", "standard output: No space left on device\n"},
    };
    for (const auto &c : cases) {
        RunOptions options;
        options.stdoutPath = c.stdoutPath;
        RunResult r = run(c.argv, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
}

} // namespace
