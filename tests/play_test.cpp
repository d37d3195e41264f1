// zub_play as a program, on a fake /dev/dsp preloaded into the real binary.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "format/soundcode.h"
#include "tests/support.h"

namespace {

// Runs a song given as bytes. The folder stays alive until the program has ended, because the
// return expression is evaluated before dir is destroyed.
Played play(const Bytes &song, std::vector<std::pair<std::string, std::string>> settings = {})
{
    TempDir dir;
    writeBytes(dir.file("song.sc"), song);
    return playWithFakeDevice(dir.file("song.sc"), std::move(settings));
}

// Builds a header with no rows after it. Adding 1u makes the sum unsigned, so index 255 asks for
// 256 channels and does not wrap to 0. The fill value lands in each byte after the first two, the
// echo settings of the channels.
Bytes header(std::uint8_t tempo, std::uint8_t lastChannelIndex, std::uint8_t fill = 0)
{
    Bytes h(soundcode::headerSize(lastChannelIndex + 1u), fill);
    h[0] = tempo;
    h[1] = lastChannelIndex;
    return h;
}

std::string readConformanceText(const std::string &name) { return readText(conformancePath(name)); }

// Each song twice: with the block functions built for the best instruction
// set the processor has, and with ZUB_SIMD=sse2 forcing the baseline.
TEST(Play, ConformanceSongs)
{
    // The variable is set in the test process and reaches the player through the environment it
    // inherits. The last argument 1 makes the second pass replace the value of the first.
    for (const char *simd : {"", "sse2"}) {
        setenv("ZUB_SIMD", simd, 1);
        for (const char *name : {"one-note", "header-only", "cut-pair", "mid-row-end",
                                 "two-channels", "glide-decay", "rest-echo", "impulse-resonance",
                                 "four-random", "many-channels", "max-channels"}) {
            SCOPED_TRACE(std::string(name) + " ZUB_SIMD=" + simd);
            const std::string base = std::string(name);
            Played p = playWithFakeDevice(conformancePath(base + ".sc"));
            // The status is stored as text. std::stoi stops at a trailing newline but throws on an
            // empty text, so an empty status file fails the test.
            EXPECT_EQ(p.result.status, std::stoi(readConformanceText(base + ".status")));
            EXPECT_EQ(p.result.out, readConformanceText(base + ".stdout"));
            EXPECT_EQ(p.result.err, readConformanceText(base + ".stderr"));
            // Compared inside EXPECT_TRUE, so that a mismatch prints a byte count and not two
            // whole buffers of samples.
            EXPECT_TRUE(p.samples == readBytes(conformancePath(base + ".raw")))
                << "samples differ: " << p.samples.size() << " bytes captured";
        }
    }
    // Later tests in the same process would otherwise run with the baseline forced.
    unsetenv("ZUB_SIMD");
}

TEST(Play, OneNoteStandardOutputLineByLine)
{
    // Tempo 0, last channel index 0, then the channel's echo: 2 sixteenths, feedback 0x80 = 128,
    // mix 0x40 = 64. The final two bytes are the only row. The echo is 2 rows of 108 x 22 = 2376
    // samples, which gives the 4752 words expected below.
    Played p = play({0x00, 0x00, 0x02, 0x80, 0x40, 0x21, 0x00});
    std::istringstream lines(p.result.out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);)
        got.push_back(line);
    // std::getline drops the newline that ends each line, so the empty last entry stands for an
    // extra newline after the row's line.
    const std::vector<std::string> expected = {
        "tempo: 138bpm -> 108msec/16th", "1 channels.", "", "channel 0",
        "delay time: 2 16th -> 4752 words", "delay fb: 128", "delay mix: 64",
        "0 0  63.495865  0 0  0\t", ""};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(p.result.status, 0);
}

TEST(Play, DeviceIsOpenedReadWriteAndGetsOneWritePerRow)
{
    // Two rows in the file give three writes, as a final row follows the last one. Each write is
    // 2376 samples of two bytes, 4752 bytes in all. The log also fixes the order of the requests:
    // format, channels and rate, all before the first write.
    Played p = play({0x00, 0x00, 0x02, 0x80, 0x40, 0x21, 0x00, 0x21, 0x00});
    EXPECT_EQ(p.log, "open O_RDWR\nioctl setfmt 16\nioctl channels 1\nioctl speed 22000\n"
                     "write 4752\nwrite 4752\nwrite 4752\nclose\n");
    EXPECT_EQ(p.samples.size(), 3u * 4752);
}

TEST(Play, RowLengthFollowsTheTempo)
{
    // A row lasts 15000 / tempo msec, rounded down, at 22 samples per msec. Tempo 255 gives 58
    // msec and 58 x 22 = 1276 samples; tempo 120 gives 125 msec and 2750. Tempo 0 plays as 138,
    // which is why the first two cases agree.
    const struct {
        std::uint8_t tempo;
        const char *line;
        std::size_t samples;
    } cases[] = {
        {0, "tempo: 138bpm -> 108msec/16th\n", 2376}, {138, "tempo: 138bpm -> 108msec/16th\n", 2376},
        {1, "tempo: 1bpm -> 15000msec/16th\n", 330000}, {255, "tempo: 255bpm -> 58msec/16th\n", 1276},
        {120, "tempo: 120bpm -> 125msec/16th\n", 2750},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int{c.tempo});
        Played p = play(header(c.tempo, 0));
        EXPECT_EQ(p.result.status, 0);
        // If the output had no newline, npos + 1 would wrap to 0 and the text compared would be
        // empty, so the check fails without an exception.
        EXPECT_EQ(p.result.out.substr(0, p.result.out.find('\n') + 1), c.line);
        // A header-only song is one silent row.
        EXPECT_EQ(p.samples, Bytes(2 * c.samples, 0));
    }
}

TEST(Play, FileEndingInsideTheHeader)
{
    // A complete header for two channels at tempo 120, which the cases cut short at different
    // lengths. Channel 0 has an echo of 24 sixteenths: 24 x 2750 = 66000 samples, printed as 464
    // because the word count wraps at 65536.
    const Bytes song = {0x78, 0x01, 0x18, 0x01, 0x02, 0x00, 0x03, 0x04};
    const std::string tempo = "tempo: 120bpm -> 125msec/16th\n";
    const std::string count = "2 channels.\n\n";
    const std::string channel0 = "channel 0\ndelay time: 24 16th -> 464 words\ndelay fb: 1\ndelay mix: 2\n";
    // Each part is printed once its bytes are complete: the tempo after one byte, the channel
    // count after two, channel 0 after five. Lengths 3 and 4 hold only part of channel 0 and so
    // add nothing to the text for length 2.
    const std::pair<std::size_t, std::string> cases[] = {
        {0, ""}, {1, tempo}, {2, tempo + count}, {3, tempo + count}, {4, tempo + count},
        {5, tempo + count + channel0}, {7, tempo + count + channel0},
    };
    for (const auto &[length, out] : cases) {
        SCOPED_TRACE(length);
        Played p = play(Bytes(song.begin(), song.begin() + static_cast<long>(length)));
        EXPECT_EQ(p.result.status, 1);
        EXPECT_EQ(p.result.err, "unexpected end of file\n");
        EXPECT_EQ(p.result.out, out);
        // Not even a silent row may be played for a header that is cut short.
        EXPECT_TRUE(p.samples.empty());
    }
}

TEST(Play, ChannelIndexByteIsUnsigned)
{
    // The values sit on both sides of 127 because a byte read as signed would turn negative from
    // 128 on. Index 255 also checks that the count becomes 256 and not 0.
    for (unsigned index : {0u, 126u, 127u, 128u, 200u, 255u}) {
        SCOPED_TRACE(index);
        Bytes song = header(255, static_cast<std::uint8_t>(index));
        for (unsigned c = 0; c <= index; ++c) {  // one row: every channel plays note 33
            song.push_back(0xA1);
            song.push_back(0x00);
        }
        Played p = play(song);
        EXPECT_EQ(p.result.status, 0);
        const std::string countLine = std::to_string(index + 1) + " channels.\n\n";
        EXPECT_NE(p.result.out.find(countLine), std::string::npos);
        // The newline is part of the search, so that the heading of a longer number cannot match:
        // "channel 12" would otherwise be found in "channel 126".
        EXPECT_NE(p.result.out.find("channel " + std::to_string(index) + "\n"), std::string::npos);
        // Two rows, the one in the file and the final one, of 1276 samples at two bytes each. The
        // size does not depend on the index, since all channels are mixed into one.
        EXPECT_EQ(p.samples.size(), 2u * 2 * 1276);
    }
}

// One way for the device to refuse: the settings steer the fake device, and err is the whole
// standard error expected from the player.
struct DeviceCase {
    const char *name;
    std::vector<std::pair<std::string, std::string>> settings;
    const char *err;
};

TEST(Play, RefusingDeviceEndsBeforeTheFileIsRead)
{
    // A request can be refused in two ways: the call itself fails, or it succeeds but answers with
    // a value other than the one asked for. For the format and the channel count both ways must
    // end the program, each with its own message.
    const DeviceCase cases[] = {
        {"format fails", {{"FAIL", "setfmt"}}, "SOUND_PCM_WRITE_BITS ioctl failed\n"},
        {"format answered as 8", {{"FORMAT", "8"}}, "unable to set sample size\n"},
        {"channels fail", {{"FAIL", "channels"}}, "SOUND_PCM_WRITE_CHANNELS ioctl failed\n"},
        {"stereo answered", {{"CHANNELS", "2"}}, "unable to set number of channels\n"},
        {"rate fails", {{"FAIL", "speed"}}, "SOUND_PCM_WRITE_WRITE ioctl failed\n"},
    };
    for (const auto &c : cases) {
        // The empty file and the single byte would give "unexpected end of file" if the song were
        // read first, and the last two would print a tempo line. The same device message with
        // empty output for all three shows that the device is set up before the reading starts.
        for (const Bytes &song : {Bytes{}, Bytes{0x78}, header(0, 0)}) {
            SCOPED_TRACE(std::string(c.name) + ", file of " + std::to_string(song.size()) + " bytes");
            Played p = play(song, c.settings);
            EXPECT_EQ(p.result.status, 1);
            EXPECT_EQ(p.result.err, c.err);
            EXPECT_EQ(p.result.out, "");
            EXPECT_TRUE(p.samples.empty());
        }
    }
}

TEST(Play, OtherGrantedRateIsAccepted)
{
    // Unlike the format and the channel count, a different rate in the answer is no error. The row
    // keeps its 2376 samples, so its length is still worked out for 22000 and not for the rate
    // granted.
    Played p = play(header(0, 0), {{"RATE", "44100"}});
    EXPECT_EQ(p.result.status, 0);
    EXPECT_EQ(p.samples.size(), 2u * 2376);
}

TEST(Play, NoDeviceFallsBackToStandardOutputWhereTheRequestsFail)
{
    // Standard output is captured here and is no sound device, so the first request, for the
    // format, fails on it. That is why two messages appear and nothing is printed.
    Played p = play(header(0, 0), {{"FAIL", "open"}});
    EXPECT_EQ(p.result.status, 1);
    EXPECT_EQ(p.result.err, "open of /dev/dsp failed using stdout for output\n"
                            "SOUND_PCM_WRITE_BITS ioctl failed\n");
    EXPECT_EQ(p.result.out, "");
}

TEST(Play, WritesThatFallShortOrAreInterruptedLoseNothing)
{
    // The recorded samples are the reference for each setting: however the writes are split or
    // interrupted, the bytes must arrive complete, once and in order.
    const Bytes expected = readBytes(conformancePath("four-random.raw"));
    // Both limits are odd, so a write can stop in the middle of a two-byte sample and the next
    // must go on from that byte. The last setting combines short writes with interruptions.
    const std::vector<std::vector<std::pair<std::string, std::string>>> settings = {
        {{"MAXWRITE", "1001"}}, {{"EINTR", "1"}}, {{"MAXWRITE", "3"}, {"EINTR", "1"}}};
    for (const auto &s : settings) {
        Played p = playWithFakeDevice(conformancePath("four-random.sc"), s);
        EXPECT_EQ(p.result.status, 0);
        EXPECT_TRUE(p.samples == expected) << p.samples.size() << " bytes captured";
    }
}

TEST(Play, FailingWriteIsReported)
{
    // The captured bytes are not compared, because the device fails part of the way through the
    // song; what counts is the status and the single message.
    Played p = playWithFakeDevice(conformancePath("four-random.sc"), {{"FAILAFTER", "5000"}});
    EXPECT_EQ(p.result.status, 1);
    EXPECT_EQ(p.result.err, "unable to write to sound device\n");
}

TEST(Play, CommandLineAndFileFailures)
{
    TempDir dir;
    const std::string prog = programPath("zub_play");
    // A working fake device is supplied even here, so that a failure can only come from the
    // arguments or the file.
    RunOptions device;
    // AddressSanitizer stops a program at its start if another library is loaded ahead of its
    // runtime, as a preloaded one is. This option turns that check off; builds without the
    // sanitizer ignore it.
    device.env = {{"LD_PRELOAD", fakeDevicePath()},
                  {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                  {"ZUB_FAKEDSP_CAPTURE", dir.file("capture")}};
    // The last two cases differ in where they fail: a missing file cannot be opened, while a
    // folder can be opened for reading but gives an error at the first read.
    const struct {
        std::vector<std::string> argv;
        const char *err;
    } cases[] = {
        {{prog}, "usage: zzb_play filename\n"},
        {{prog, "a", "b"}, "usage: zzb_play filename\n"},
        {{prog, dir.file("missing.sc")}, "unable to open soundcode file\n"},
        {{prog, dir.path()}, "unable to read soundcode file\n"},
    };
    for (const auto &c : cases) {
        RunResult r = run(c.argv, device);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

// A song file plays as the soundcode it flattens to, status lines and all;
// one with an error gets the reader's message, and nothing is played.
TEST(Play, SongFilesPlayAsTheirFlattening)
{
    TempDir dir;
    const std::string song = std::string(ZUB_EXAMPLES_DIR) + "/demo.zubsong";
    // The flattened file is the reference for the rest of the test, so a failed build ends it
    // here.
    ASSERT_EQ(run({programPath("zub_build"), song, dir.file("demo.sc")}).status, 0);
    const Played fromSong = playWithFakeDevice(song);
    const Played fromSoundcode = playWithFakeDevice(dir.file("demo.sc"));
    EXPECT_EQ(fromSong.result.status, 0) << fromSong.result.err;
    EXPECT_EQ(fromSong.result.err, "");
    EXPECT_EQ(fromSong.result.out, fromSoundcode.result.out);
    // 200 rows and the final one, each of 113 x 22 = 2486 samples at two bytes. The fixed size
    // keeps the comparison below from passing on two equally short outputs.
    EXPECT_EQ(fromSong.samples.size(), 201u * 2486 * 2);  // every row and the final one
    EXPECT_TRUE(fromSong.samples == fromSoundcode.samples);

    writeText(dir.file("bad.zubsong"), "zubsong 1\ntempo 120\nchannels 1\npattern a 2\nC-3 R... 00\norder a\n");
    const Played bad = playWithFakeDevice(dir.file("bad.zubsong"));
    EXPECT_EQ(bad.result.status, 1);
    EXPECT_EQ(bad.result.err, dir.file("bad.zubsong") + ":6: error: pattern \"a\" ends after 1 of its 2 rows\n");
    EXPECT_EQ(bad.result.out, "");
    EXPECT_TRUE(bad.samples.empty());
}

TEST(Play, OutOfMemoryIsReported)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reserves a huge range of addresses for its own records, so under such a limit
    // the program could not even start.
    GTEST_SKIP() << "an address-space limit does not work with AddressSanitizer";
#else
    // 256 channels of the longest echo need about 33 MB of rings.
    TempDir dir;
    // Tempo 60 gives 15000 / 60 = 250 msec per row, and index 255 gives 256 channels. The loop
    // then adds three bytes for each channel: echo time, feedback and mix.
    Bytes song = {60, 255};
    for (int c = 0; c < 256; ++c) {
        song.insert(song.end(), {134, 0, 0});  // 134 x 250 x 22 = 737000 -> 16104 words
    }
    song.back() = 0;
    writeBytes(dir.file("big.sc"), song);
    RunOptions options;
    options.env = {{"LD_PRELOAD", fakeDevicePath()}, {"ZUB_FAKEDSP_CAPTURE", dir.file("capture")}};
    options.stdoutPath = dir.file("out");
    // prlimit sets the limit on itself and then becomes the player, so the test process keeps its
    // own memory. The 12,000,000 bytes must leave room for the program to start, yet be too few
    // for the rings.
    RunResult r = run({"/usr/bin/prlimit", "--as=12000000", programPath("zub_play"), dir.file("big.sc")},
                      options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "out of memory\n");
#endif
}

} // namespace

namespace {

// The real OSS emulation: ALSA's libaoss, preloaded directly (its wrapper
// script insists on /proc/asound), with the emulated device routed by a
// private ALSA configuration: playback into a file, capture into nothing, so
// the read-write open does not truncate the file a second time.
TEST(Play, ThroughTheAlsaOssEmulation)
{
    // The path comes from the build and may be empty or name a library that is not there; the test
    // is then skipped rather than failed.
    const std::string aoss = ZUB_AOSS_LIBRARY;
    if (aoss.empty() || !fileExists(aoss))
        GTEST_SKIP() << "libaoss is not installed";
    for (const char *name : {"four-random", "two-channels", "one-note"}) {
        SCOPED_TRACE(name);
        TempDir home;
        // libaoss opens the PCM named dsp0 in place of /dev/dsp. The file PCM passes its samples
        // on to "null", so no sound card is needed, and the raw format adds no header that would
        // upset the comparison of bytes.
        writeText(home.file(".asoundrc"),
                  "pcm.dsp0 {\n  type asym\n  playback.pcm {\n    type file\n"
                  "    slave.pcm \"null\"\n    file \"" + home.file("out.raw") + "\"\n"
                  "    format \"raw\"\n  }\n  capture.pcm \"null\"\n}\n");
        RunOptions options;
        // ALSA reads .asoundrc from the folder in HOME, which keeps the user's own configuration
        // out of the test. Leak detection is off because a leak report would change the exit
        // status and standard error, both checked below.
        options.env = {{"HOME", home.path()}, {"LD_PRELOAD", aoss},
                       {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
        const std::string base = conformancePath(name);
        RunResult r = run({programPath("zub_play"), base + ".sc"}, options);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, readText(base + ".stdout"));
        EXPECT_TRUE(readBytes(home.file("out.raw")) == readBytes(base + ".raw"));
        // The same bytes as the fake device captures.
        EXPECT_TRUE(readBytes(home.file("out.raw")) == playWithFakeDevice(base + ".sc").samples);
    }
}

} // namespace

namespace {

// ALSA's default device, defined in a private configuration as a file PCM:
// what zub_play writes lands in out.raw, byte for byte.
struct AlsaHome {
    TempDir home;
    // Without a definition, the default device becomes a file PCM writing to out.raw. The
    // exclamation mark replaces the system's own default instead of merging with it. A definition
    // passed in is written as it stands, and then out.raw appears only if that text asks for it.
    explicit AlsaHome(const std::string &definition = "")
    {
        writeText(home.file(".asoundrc"),
                  definition.empty() ? "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" +
                                           home.file("out.raw") + "\"\n  format \"raw\"\n}\n"
                                     : definition);
    }
    // The fake sound device is preloaded for ALSA runs too. Should the player open /dev/dsp by
    // mistake, the samples land in dsp.raw, where a test can notice them. The caller's settings
    // are added after the fixed ones.
    RunResult play(const std::vector<std::string> &arguments,
                   std::vector<std::pair<std::string, std::string>> env = {}) const
    {
        RunOptions options;
        options.env = {{"HOME", home.path()},
                       {"LD_PRELOAD", fakeDevicePath()},
                       {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                       {"ZUB_FAKEDSP_CAPTURE", home.file("dsp.raw")}};
        options.env.insert(options.env.end(), env.begin(), env.end());
        std::vector<std::string> argv = {programPath("zub_play")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run(argv, options);
    }
    Bytes alsaSamples() const { return readBytes(home.file("out.raw")); }
    Bytes ossSamples() const { return readBytes(home.file("dsp.raw")); }
};

// The samples through ALSA are those of the sound device, of zub_render
// SONG - too, with the same text; chosen by --output or by ZUB_OUTPUT, and
// --output oss wins over ZUB_OUTPUT=alsa.
TEST(Play, ThroughAlsaTheSamplesOfTheDevice)
{
    TempDir dir;
    const std::string demo = dir.file("demo.sc");
    ASSERT_EQ(run({programPath("zub_convert"), std::string(ZUB_EXAMPLES_DIR) + "/demo.score", demo}).status, 0);
    // With "-" zub_render writes its samples to standard output, which is sent to a file here so
    // that they can be read back as bytes.
    RunOptions toFile;
    toFile.stdoutPath = dir.file("demo.raw");
    ASSERT_EQ(run({programPath("zub_render"), demo, "-"}, toFile).status, 0);
    const Bytes demoSamples = readBytes(dir.file("demo.raw"));
    Played demoPlayed = playWithFakeDevice(demo);
    // The device and the renderer must agree first, because each later check of the demo relies on
    // these samples.
    ASSERT_TRUE(demoPlayed.samples == demoSamples);

    struct Case {
        std::string song;
        Bytes samples;
        std::string out;
    };
    // The demo has no recorded results, so its text comes from the run on the fake device above;
    // the other songs use the recorded files.
    std::vector<Case> songs = {{demo, demoSamples, demoPlayed.result.out}};
    for (const char *name : {"one-note", "header-only", "mid-row-end", "glide-decay", "many-channels"})
        songs.push_back({conformancePath(name) + ".sc", readBytes(conformancePath(name) + ".raw"),
                         readText(conformancePath(name) + ".stdout")});
    for (const Case &song : songs) {
        SCOPED_TRACE(song.song);
        // The third way sets the option and the variable against each other, and the option must
        // win.
        for (const auto &[arguments, env] :
             std::vector<std::pair<std::vector<std::string>, std::vector<std::pair<std::string, std::string>>>>{
                 {{"--output", "alsa", song.song}, {}},
                 {{song.song}, {{"ZUB_OUTPUT", "alsa"}}},
                 {{"--output", "alsa", song.song}, {{"ZUB_OUTPUT", "oss"}}}}) {
            // A new folder for each run, so that no out.raw or dsp.raw from an earlier one can
            // satisfy or upset the checks on files.
            AlsaHome alsa;
            RunResult r = alsa.play(arguments, env);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, song.out);
            EXPECT_TRUE(alsa.alsaSamples() == song.samples) << alsa.alsaSamples().size() << " bytes through ALSA";
            // Equal samples alone would not show that the sound device was left alone; the absence
            // of its capture file does.
            EXPECT_FALSE(fileExists(alsa.home.file("dsp.raw")));
        }
        // The same songs the other way round: the samples must reach the sound device, and the
        // ALSA file must not appear.
        for (const auto &[arguments, env] :
             std::vector<std::pair<std::vector<std::string>, std::vector<std::pair<std::string, std::string>>>>{
                 {{"--output", "oss", song.song}, {{"ZUB_OUTPUT", "alsa"}}},
                 {{song.song}, {{"ZUB_OUTPUT", "oss"}}},
                 {{song.song}, {{"ZUB_OUTPUT", ""}}}}) {
            AlsaHome alsa;
            RunResult r = alsa.play(arguments, env);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, song.out);
            EXPECT_TRUE(alsa.ossSamples() == song.samples);
            EXPECT_FALSE(fileExists(alsa.home.file("out.raw")));
        }
    }
}

// One message and status 1, nothing played: an ALSA device that cannot be
// opened names the device and ALSA's reason; an unknown output names where
// it was asked for. Other argument counts stay a usage error, and a lone
// --output is a file name as before.
TEST(Play, AlsaAndOutputFailures)
{
    const std::string song = conformancePath("one-note.sc");
    // An empty asoundrc makes AlsaHome write its working default, so those cases fail on the
    // output name, the arguments or the song and not on ALSA. The first two replace the default
    // device with one that cannot be opened: an undefined PCM name and a card number the machine
    // is not expected to have.
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::pair<std::string, std::string>> env;
        std::string asoundrc;
        std::string err;
    } cases[] = {
        {{"--output", "alsa", song}, {}, "pcm.!default \"nosuchpcm\"\n",
         "ALSA device default: No such file or directory (Unknown PCM nosuchpcm)\n"},
        {{song}, {{"ZUB_OUTPUT", "alsa"}}, "pcm.!default { type hw card 31 }\n",
         "ALSA device default: No such file or directory\n"},
        {{"--output", "pulse", song}, {}, "", "--output: unknown output \"pulse\" (oss or alsa)\n"},
        {{song}, {{"ZUB_OUTPUT", "ALSA"}}, "", "ZUB_OUTPUT: unknown output \"ALSA\" (oss or alsa)\n"},
        {{"--output", "alsa"}, {}, "", "usage: zzb_play filename\n"},
        {{"--output", "alsa", song, song}, {}, "", "usage: zzb_play filename\n"},
        {{"--output=alsa", song}, {}, "", "usage: zzb_play filename\n"},
        {{"--output"}, {}, "", "unable to open soundcode file\n"},
        {{"--output", "alsa", conformancePath("missing.sc")}, {}, "", "unable to open soundcode file\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        AlsaHome alsa(c.asoundrc);
        RunResult r = alsa.play(c.arguments, c.env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        // Holds for the missing song too, although its ALSA device would work: the song has to be
        // opened before anything is played.
        EXPECT_FALSE(fileExists(alsa.home.file("out.raw")));
    }
}

} // namespace
