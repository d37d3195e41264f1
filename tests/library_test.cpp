// libzub through its C interface (zub/zub.h): the samples of zub_render,
// its messages in the caller's buffer, seeking, muting, songs on several
// threads at once, and no way out of the library but its return values.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "tests/support.h"
#include "zub/zub.h"

namespace {

std::vector<std::int16_t> asSamples(const Bytes &raw)
{
    // An odd last byte is dropped by the division, and the rest is taken in the machine's own byte
    // order.
    std::vector<std::int16_t> s(raw.size() / 2);
    std::memcpy(s.data(), raw.data(), s.size() * 2);
    return s;
}

// zub_render SONG - of a file, with extra options.
std::vector<std::int16_t> rendered(const std::string &path, std::vector<std::string> options = {})
{
    TempDir dir;
    RunOptions out;
    out.stdoutPath = dir.file("out.raw");
    std::vector<std::string> argv = {programPath("zub_render")};
    argv.insert(argv.end(), options.begin(), options.end());
    // The options have to come before the song. The "-" sends the samples to standard output,
    // which stdoutPath catches in out.raw.
    argv.insert(argv.end(), {path, "-"});
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this function
    // has to return one.
    EXPECT_EQ(run(argv, out).status, 0) << path;
    return asSamples(readBytes(dir.file("out.raw")));
}

// Every sample of an open song, asked for `frames` at a time.
std::vector<std::int16_t> renderAll(zub_song *song, std::size_t frames)
{
    std::vector<std::int16_t> all, block(frames);
    // A call may give fewer samples than asked for near the end, so n of the block are kept; the
    // first call that gives 0 ends the loop. With frames at 0 that would be the very first.
    for (std::size_t n; (n = zub_render(song, block.data(), frames)) > 0;)
        all.insert(all.end(), block.begin(), block.begin() + static_cast<long>(n));
    return all;
}

// The caller closes the song. The file's bytes are gone once this returns, so the tests that play
// the song also rely on zub_open not needing them any longer.
zub_song *openFile(const std::string &path, std::string *error = nullptr)
{
    const Bytes bytes = readBytes(path);
    // Filled beforehand, so that *error is a proper string even where zub_open writes nothing.
    char message[200] = "untouched";
    zub_song *song = zub_open(bytes.data(), bytes.size(), message, sizeof message);
    if (error)
        *error = message;
    return song;
}

std::string example(const std::string &name)
{
    return std::string(ZUB_EXAMPLES_DIR) + "/" + name;
}

TEST(Library, SamplesOfZubRenderInAnyPieces)
{
    // A row lasts 60000 / (4 x tempo) whole milliseconds of 22 samples each: at tempo 132 that is
    // 113 ms (from 113.6) and 113 x 22 = 2486 samples. A tempo of 0 in this table marks a song
    // whose figures are not compared one by one below.
    const struct {
        std::string path;
        unsigned channels, tempo, samplesPerRow;
        std::uint64_t rows;
    } songs[] = {
        {example("demo.zubsong"), 4, 132, 2486, 201},
        {conformancePath("one-note.sc"), 1, 138, 2376, 2},
        {conformancePath("header-only.sc"), 2, 120, 2750, 1},
        {conformancePath("mid-row-end.sc"), 3, 255, 1276, 1},
        {conformancePath("many-channels.sc"), 37, 250, 1320, 4},
        {conformancePath("max-channels.sc"), 256, 0, 0, 0},
    };
    for (const auto &s : songs) {
        SCOPED_TRACE(s.path);
        const std::vector<std::int16_t> expected = rendered(s.path);
        // One sample at a time, pieces shorter than a row, pieces that run across rows, and more
        // than the demo's 201 x 2486 = 499686 samples in one call. Where the pieces fall must not
        // change a sample.
        for (std::size_t frames : {1u, 333u, 4096u, 1u << 20}) {
            zub_song *song = openFile(s.path);
            ASSERT_NE(song, nullptr);
            EXPECT_TRUE(renderAll(song, frames) == expected) << frames << " at a time";
            if (s.tempo != 0) {
                EXPECT_EQ(zub_channels(song), s.channels);
                EXPECT_EQ(zub_tempo(song), s.tempo);
                EXPECT_EQ(zub_samples_per_row(song), s.samplesPerRow);
                EXPECT_EQ(zub_rows(song), s.rows);
                EXPECT_EQ(expected.size(), s.rows * s.samplesPerRow);
            }
            // This also holds for the song left out above: rows times row length is the whole
            // output.
            EXPECT_EQ(zub_rows(song) * zub_samples_per_row(song), expected.size());
            std::int16_t more[4];
            // The end is lasting: asking again after the last sample gives 0 once more.
            EXPECT_EQ(zub_render(song, more, 4), 0u);
            zub_close(song);
        }
    }
    EXPECT_STREQ(zub_version(), ZUB_VERSION);
    EXPECT_EQ(ZUB_SAMPLE_RATE, 22000);
}

TEST(Library, ProblemsAreMessagesInTheCallersBuffer)
{
    const Bytes cut = readBytes(conformancePath("cut-pair.sc"));
    const std::string badSong = "zubsong 1\ntempo 120\nchannels 1\npattern a 1\nX-9 .... 00\norder a\n";
    const struct {
        // The second byte is the number of channels less one and the header takes 2 + 3 x channels
        // bytes, so {120, 2, ...} needs 11 and {120, 0, ...} needs 5. A sixth byte after the
        // latter is a note byte without its voice byte. Messages count rows from 0 but channels
        // from 1.
        Bytes data;
        // The size includes the closing zero: 5 leaves room for "the ", and 1 for the zero alone.
        std::size_t errorSize;
        std::string message;
    } cases[] = {
        {cut, 200, "the file is cut between the note byte and the voice byte of row 1, channel 1"},
        {{120, 0, 0, 0, 0, 0x21}, 200, "the file is cut between the note byte and the voice byte of row 0, channel 1"},
        {{}, 200, "the file is cut inside its header, after 0 bytes"},
        {{120}, 200, "the file is cut inside its header, after 1 byte"},
        {{120, 2, 0, 0, 0}, 200, "the file is cut inside its header, after 5 of its 11 bytes"},
        {Bytes(badSong.begin(), badSong.end()), 200,
         "line 5: error: bad note \"X-9\" (A-1 to B-6, sharps as C#3; --- a rest, ... a hold)"},
        {readBytes(std::string(ZUB_EXAMPLES_DIR) + "/tune.mid"), 200, "a MIDI file: import it with zub_import first"},
        {cut, 5, "the "},
        {cut, 1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        char error[200];
        // No zero anywhere in the buffer, so the comparison below can match only if zub_open ends
        // the message itself, also when it is cut short.
        std::memset(error, 'x', sizeof error);
        EXPECT_EQ(zub_open(c.data.data(), c.data.size(), error, c.errorSize), nullptr);
        EXPECT_EQ(std::string(error), c.message);
        // The message is optional: the same data has to fail just as well with no buffer.
        EXPECT_EQ(zub_open(c.data.data(), c.data.size(), nullptr, 0), nullptr);
    }
}

TEST(Library, SeekRowsAndMute)
{
    const std::string demo = example("demo.zubsong");
    const std::vector<std::int16_t> all = rendered(demo);
    zub_song *song = openFile(demo);
    ASSERT_NE(song, nullptr);
    const std::size_t row = zub_samples_per_row(song);
    // Ten samples more than a row, so that each check after a seek also crosses into the row that
    // follows.
    std::vector<std::int16_t> block(row + 10);
    // Half a row in, the next sample is still of row 0; a whole row, row 1.
    EXPECT_EQ(zub_row(song), 0u);
    EXPECT_EQ(zub_render(song, block.data(), row / 2), row / 2);
    EXPECT_EQ(zub_row(song), 0u);
    EXPECT_EQ(zub_render(song, block.data(), row - row / 2), row - row / 2);
    EXPECT_EQ(zub_row(song), 1u);
    // Forward, back, to the start and far ahead. Row 199 is the last one but one of 201, which
    // leaves enough for row + 10 samples. After a seek they must equal those of playing straight
    // through.
    for (std::uint64_t to : {100u, 3u, 0u, 199u}) {
        SCOPED_TRACE(to);
        EXPECT_EQ(zub_seek(song, to), to);
        EXPECT_EQ(zub_row(song), to);
        ASSERT_EQ(zub_render(song, block.data(), row + 10), row + 10);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), all.begin() + static_cast<long>(to * row)));
    }
    // A row past the end stops at the number of rows, where nothing is left to render.
    EXPECT_EQ(zub_seek(song, 1000), 201u);
    EXPECT_EQ(zub_render(song, block.data(), 1), 0u);
    // Muting from the start is zub_render --mute; a channel it lacks, 0.
    EXPECT_EQ(zub_seek(song, 0), 0u);
    // Channels count from 0 here but from 1 in the program's options, so channel 1 is "--mute 2".
    // Channel 3 is muted and released again, which must leave no trace.
    EXPECT_EQ(zub_mute(song, 1, 1), 1);
    EXPECT_EQ(zub_mute(song, 3, 1), 1);
    EXPECT_EQ(zub_mute(song, 3, 0), 1);
    EXPECT_EQ(zub_mute(song, 4, 1), 0);
    EXPECT_TRUE(renderAll(song, 999) == rendered(demo, {"--mute", "2"}));
    // Seeking keeps what is muted.
    EXPECT_EQ(zub_seek(song, 0), 0u);
    EXPECT_TRUE(renderAll(song, 999) == rendered(demo, {"--mute", "2"}));
    zub_close(song);
}

TEST(Library, SongsOnThreadsAtOnce)
{
    const std::string demo = example("demo.zubsong");
    const std::vector<std::int16_t> expected = rendered(demo);
    const Bytes bytes = readBytes(demo);
    // Sized before the threads start and not changed after, so the reference each thread holds to
    // its own element stays valid and no two threads write to the same one.
    std::vector<std::vector<std::int16_t>> got(8);
    std::vector<std::thread> threads;
    for (auto &samples : got)
        threads.emplace_back([&] {
            zub_song *song = zub_open(bytes.data(), bytes.size(), nullptr, 0);
            // A song that does not open leaves its samples empty, which the comparison at the end
            // reports.
            if (song != nullptr) {
                samples = renderAll(song, 777);
                zub_close(song);
            }
        });
    // All threads must be done before their results are read, and before bytes, which they share,
    // goes away.
    for (auto &t : threads)
        t.join();
    for (const auto &samples : got)
        EXPECT_TRUE(samples == expected);
}

} // namespace
