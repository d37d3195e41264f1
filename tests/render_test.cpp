// zub_render: the same samples as zub_play, into audio files or raw output.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sndfile.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <atomic>
#include <thread>
#include <unistd.h>

#include "tests/support.h"

namespace {

// Runs the zub_render program as a child process and checks its exit status, its exact messages
// and the files or samples it leaves behind. Sound is compared as 16-bit sample vectors: readAudio
// decodes a written file through libsndfile, asSamples unpacks raw output, and the reference comes
// from a fake playback device, a stored .raw file or another render. Tests that write files work
// in a TempDir of their own, so a listing of that directory shows leftover temporary files as well
// as missing targets. Terminal, pipe, signal and disk tests put the program's streams or target on
// a special file first. No test relies on the result of another.
const char *const songs[] = {"one-note", "header-only", "mid-row-end", "two-channels",
                             "glide-decay", "rest-echo", "impulse-resonance", "four-random"};

// The decoded contents of one audio file. A file that cannot be opened keeps the zero rate and
// zero channels, so a later check for 22000 and 1 fails instead of comparing nothing with nothing.
struct Audio {
    int rate = 0, channels = 0;
    std::vector<short> samples;
};

Audio readAudio(const std::string &path)
{
    Audio a;
    // libsndfile wants the format field zero when it opens a file for reading, which the empty
    // braces ensure.
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr)
        return a;
    a.rate = info.samplerate;
    a.channels = info.channels;
    // One short per frame is enough because the renders are mono. A file with two channels would
    // come back with only the first half of its samples.
    a.samples.resize(static_cast<std::size_t>(info.frames));
    // The read fills the buffer before the outer resize runs, which then cuts the vector to the
    // count that was really decoded. A file whose header promises more than it holds therefore
    // shows up as a size mismatch, not as trailing zeros.
    a.samples.resize(static_cast<std::size_t>(sf_read_short(f, a.samples.data(), info.frames)));
    sf_close(f);
    return a;
}

// Joins byte pairs with the low byte first, whatever the byte order of the host: 0x34 0x12 becomes
// 0x1234, and 0xFF 0xFF becomes 65535, which the cast turns into -1. An odd last byte is dropped,
// as the size is halved rounding down.
std::vector<short> asSamples(const Bytes &raw)
{
    std::vector<short> s(raw.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<short>(raw[2 * i] | (raw[2 * i + 1] << 8));
    return s;
}

// Takes what the player sends to a fake device as the reference and expects the same samples from
// files and from raw standard output. Only lossless formats can be held to this.
TEST(Render, SamplesMatchWhatThePlayerWritesToTheDevice)
{
    for (const char *name : songs) {
        SCOPED_TRACE(name);
        const std::string sc = conformancePath(std::string(name) + ".sc");
        const std::vector<short> device = asSamples(playWithFakeDevice(sc).samples);
        // Without this, a player that wrote nothing would agree with a render that wrote nothing.
        ASSERT_FALSE(device.empty());
        TempDir dir;
        // The upper-case entry checks that the extension is recognised whatever its case.
        for (const char *extension : {"wav", "flac", "WAV"}) {
            const std::string out = dir.file(std::string("song.") + extension);
            RunResult r = run({programPath("zub_render"), sc, out});
            EXPECT_EQ(r.status, 0) << r.err;
            // The summary goes to standard error, so standard output stays empty when the target
            // is a file.
            EXPECT_EQ(r.out, "");
            Audio a = readAudio(out);
            EXPECT_EQ(a.rate, 22000);
            EXPECT_EQ(a.channels, 1);
            // Comparing inside EXPECT_TRUE keeps a failure from printing thousands of samples; the
            // size is given as a hint instead.
            EXPECT_TRUE(a.samples == device) << extension << ": " << a.samples.size() << " samples";
        }
        RunResult raw = run({programPath("zub_render"), sc, "-"});
        EXPECT_EQ(raw.status, 0);
        EXPECT_TRUE(asSamples(Bytes(raw.out.begin(), raw.out.end())) == device);
    }
}

// The first n bytes of a file.
[[maybe_unused]] Bytes headOf(const std::string &path, std::size_t n)
{
    Bytes b(n);
    const int fd = open(path.c_str(), O_RDONLY);
    // A failed open or read yields -1, which the max turns into an empty result; a file shorter
    // than n gives just the bytes it has. The callers compare the whole vector, so either case
    // fails their check.
    b.resize(static_cast<std::size_t>(std::max<ssize_t>(read(fd, b.data(), n), 0)));
    close(fd);
    return b;
}

// Reads four bytes with the lowest first, so F0 55 00 00 gives 0x55F0, which is 22000. The caller
// must make sure that at + 3 lies inside b, as nothing here checks it. Each byte is widened before
// its shift so that the top one cannot run into a sign bit.
std::uint32_t little32(const Bytes &b, std::size_t at)
{
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

// A .wav file below 4 GiB is plain 16-bit PCM: a 44-byte header with a
// 16-byte format chunk of tag 1 and the data right after, whether the
// song's length was known in advance (a file) or not (standard input); and
// Python's own wave module reads it.
TEST(Render, WavFilesArePlainPcm)
{
    TempDir dir;
    const std::string sc = conformancePath("four-random.sc");
    const std::vector<short> device = asSamples(readBytes(conformancePath("four-random.raw")));
    // The same song goes in once by name and once through standard input, where its length is not
    // announced; both results must meet the same header checks.
    RunOptions fromStdin;
    fromStdin.stdinPath = sc;
    const std::pair<std::string, RunResult> renders[] = {
        {"file.wav", run({programPath("zub_render"), sc, dir.file("file.wav")})},
        {"stdin.wav", run({programPath("zub_render"), "-", dir.file("stdin.wav")}, fromStdin)},
    };
    for (const auto &[name, r] : renders) {
        SCOPED_TRACE(name);
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes wav = readBytes(dir.file(name));
        const std::uint32_t data = 2 * static_cast<std::uint32_t>(device.size());
        // Fatal on purpose: the fixed offsets read below are only valid once the file is known to
        // have its 44 header bytes.
        ASSERT_EQ(wav.size(), 44u + data);
        const auto text = [&](std::size_t at) { return std::string(wav.begin() + static_cast<long>(at), wav.begin() + static_cast<long>(at) + 4); };
        EXPECT_EQ(text(0), "RIFF");
        // A RIFF size leaves out the 8 bytes of the tag and the size field themselves, hence 44 -
        // 8 = 36 plus the data.
        EXPECT_EQ(little32(wav, 4), 36u + data);
        EXPECT_EQ(text(8), "WAVE");
        EXPECT_EQ(text(12), "fmt ");
        EXPECT_EQ(little32(wav, 16), 16u);                      // a plain format chunk
        // Two neighbouring 16-bit fields are read as one 32-bit number: the format tag is the low
        // half and the channel count the high half. The check at offset 32 pairs its fields in the
        // same way.
        EXPECT_EQ(little32(wav, 20), 1u | 1u << 16);            // PCM, one channel
        EXPECT_EQ(little32(wav, 24), 22000u);                   // samples per second
        EXPECT_EQ(little32(wav, 28), 44000u);                   // bytes per second
        EXPECT_EQ(little32(wav, 32), 2u | 16u << 16);           // 2 bytes a frame, 16 bits
        EXPECT_EQ(text(36), "data");
        EXPECT_EQ(little32(wav, 40), data);
        EXPECT_TRUE(asSamples(Bytes(wav.begin() + 44, wav.end())) == device);
    }
    // The skip leaves the test at this point, after the header checks have already run, so a
    // machine without Python loses only the cross-check.
    if (!fileExists("/usr/bin/python3"))
        GTEST_SKIP() << "no python3 to read the file with";
    RunResult python = run({"/usr/bin/python3", "-c",
                            "import sys, wave\n"
                            "w = wave.open(sys.argv[1])\n"
                            "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\n"
                            "sys.stdout.buffer.write(w.readframes(w.getnframes()))",
                            dir.file("stdin.wav")});
    ASSERT_EQ(python.status, 0) << python.err;
    const std::string line = "1 2 22000 " + std::to_string(device.size()) + "\n";
    ASSERT_EQ(python.out.substr(0, line.size()), line);
    EXPECT_TRUE(asSamples(Bytes(python.out.begin() + static_cast<long>(line.size()), python.out.end())) == device);
}

// --stems writes each channel alone into a file of its own; the stems add
// up to the mix (modulo 2^16, as the mix wraps), each is the song with
// every other channel muted, and --mute and --solo leave channels out.
TEST(Render, StemsMuteAndSolo)
{
    TempDir dir;
    const std::string sc = conformancePath("four-random.sc");
    const std::vector<short> mix = asSamples(readBytes(conformancePath("four-random.raw")));
    // Renders the song to raw standard output with the given options placed before the file names.
    // A failed run is reported here but still returns its samples, so the comparison in the caller
    // goes on.
    auto rendered = [&](std::vector<std::string> options) {
        std::vector<std::string> argv = {programPath("zub_render")};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {sc, "-"});
        RunResult r = run(argv);
        EXPECT_EQ(r.status, 0) << r.err;
        return asSamples(Bytes(r.out.begin(), r.out.end()));
    };
    RunResult r = run({programPath("zub_render"), "--stems", sc, dir.file("out.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"out-1.wav", "out-2.wav", "out-3.wav", "out-4.wav"}));
    // One summary line per stem, in channel order. Each stem lasts as long as the whole song, even
    // if its channel falls silent early.
    EXPECT_EQ(r.err, dir.file("out-1.wav") + ": 6 rows, 0.39 seconds\n" + dir.file("out-2.wav") +
                         ": 6 rows, 0.39 seconds\n" + dir.file("out-3.wav") + ": 6 rows, 0.39 seconds\n" +
                         dir.file("out-4.wav") + ": 6 rows, 0.39 seconds\n");
    std::vector<std::vector<short>> stems;
    for (int c = 1; c <= 4; ++c) {
        stems.push_back(readAudio(dir.file("out-" + std::to_string(c) + ".wav")).samples);
        ASSERT_EQ(stems.back().size(), mix.size());
        // Stems are rendered together in one run and soloed channels in separate runs, so equality
        // shows that one channel's sound does not leak into another's file.
        EXPECT_EQ(stems.back(), rendered({"--solo", std::to_string(c)})) << c;
    }
    bool differ = false;
    for (std::size_t i = 0; i < mix.size(); ++i) {
        int sum = 0;
        for (const auto &stem : stems)
            sum += stem[i];
        // The sum is taken in int and then cut to 16 bits, as the mix itself wraps instead of
        // clipping: a sum of 40000 becomes 40000 - 65536 = -25536.
        ASSERT_EQ(static_cast<short>(static_cast<std::uint16_t>(sum)), mix[i]) << "sample " << i;
        // Guards against a render that writes the same samples into the first two stems.
        differ = differ || stems[0][i] != stems[1][i];
    }
    EXPECT_TRUE(differ);
    // Muting 2 and 4 is soloing 1 and 3; their sum is the mix less stems 2 and 4.
    const std::vector<short> some = rendered({"--mute", "2", "--mute=4"});
    EXPECT_EQ(some, rendered({"--solo", "1,3"}));
    // A range in --solo and a --mute combine: 1-3 without 2 leaves 1 and 3.
    EXPECT_EQ(some, rendered({"--solo", "1-3", "--mute", "2"}));
    for (std::size_t i = 0; i < mix.size(); ++i)
        ASSERT_EQ(some[i], static_cast<short>(static_cast<std::uint16_t>(stems[0][i] + stems[2][i])));
    // Stems of the channels heard only.
    TempDir only;
    // Stems keep the number of their channel in the song and are not renumbered, so soloing 2 and
    // 4 gives s-2 and s-4. This directory's listing is used again after the refused commands
    // further down.
    r = run({programPath("zub_render"), "--stems", "--solo", "2,4", sc, only.file("s.flac")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesIn(only.path()), (std::vector<std::string>{"s-2.flac", "s-4.flac"}));
    EXPECT_EQ(readAudio(only.file("s-4.flac")).samples, stems[3]);
    // With --gain every stem gets the mix's scale: each is the louder song
    // with the other channels left out.
    TempDir louder;
    r = run({programPath("zub_render"), "--stems", "--gain", "12", sc, louder.file("s.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int c = 1; c <= 4; ++c) {
        const std::vector<short> stem = readAudio(louder.file("s-" + std::to_string(c) + ".wav")).samples;
        // Shows that the gain took effect; otherwise the comparison with the solo render would
        // also pass if both runs ignored the option.
        EXPECT_NE(stem, stems[static_cast<std::size_t>(c - 1)]) << c;
        EXPECT_EQ(stem, rendered({"--solo", std::to_string(c), "--gain", "12"})) << c;
    }

    const std::string usage = "usage: zub_render [options] soundcode outfile\n";
    // Commands that must end with status 1, each with the exact text on standard error. An empty
    // text stands for the unknown format message, of which only a part is looked for. In the case
    // of 2-x the message says from 2, because the end of a range may not lie below its start.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--stems", sc, "-"}, "--stems writes one file per channel: name an audio file such as out.wav, not -\n"},
        {{"--mute", "5", sc, only.file("x.wav")}, "there is no channel 5: the song has 4 channels\n"},
        {{"--stems", "--solo", "2", "--mute", "2", sc, only.file("x.wav")},
         "--stems: every channel is left out, so there is no stem to write\n"},
        {{"--solo", "0", sc, "-"}, "--solo takes a whole number from 1 to 256, not \"0\"\n" + usage},
        {{"--mute", "2-x", sc, "-"}, "--mute takes a whole number from 2 to 256, not \"x\"\n" + usage},
        {{"--stems", sc, only.file("x.mp9")}, ""},
    };
    for (const auto &[options, err] : refused) {
        std::vector<std::string> argv = {programPath("zub_render")};
        argv.insert(argv.end(), options.begin(), options.end());
        RunResult bad = run(argv);
        EXPECT_EQ(bad.status, 1);
        if (!err.empty()) {
            EXPECT_EQ(bad.err, err);
        } else {
            EXPECT_NE(bad.err.find("unknown output format"), std::string::npos) << bad.err;
        }
    }
    // The refused commands named targets in this directory, so an unchanged listing shows that
    // they created nothing.
    EXPECT_EQ(filesIn(only.path()), (std::vector<std::string>{"s-2.flac", "s-4.flac"}));
    RunResult help = run({programPath("zub_render"), "--help"});
    for (const char *option : {"--stems", "--mute LIST", "--solo LIST"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// Stems that cannot all be written leave every target as it was: under a
// file size limit from a few KB up to where the render succeeds, the
// render either replaces all four stems or none (an Ogg stream writes much
// of itself as it is closed, so the limit also stops a stem that is closed
// after another one is already complete).
TEST(Render, StemsReplaceAllTheirTargetsOrNone)
{
    TempDir dir;
    std::string song = "zubsong 1\ntempo 120\nchannels 4\necho 4 2 100 60\npattern a 8\n";
    const char *const rows[] = {"C-3 R... 20  E-3 R... 20  G-3 R... 20  C-2 R..I 3F",
                                "... .... ..  ... .... ..  ... .... ..  --- .... 00",
                                "F-3 R... 20  A-3 R... 20  C-4 R... 20  C-2 R..I 3F",
                                "... .... ..  ... .... ..  ... .... ..  --- .... 00"};
    for (int r = 0; r < 8; ++r)
        song += std::string(rows[r % 4]) + "\n";
    song += "pattern b 4\nG-3 RD.. 30  B-3 R... 30  D-4 R..I 30  G-2 R... 3F\n"
            "... .... ..  ... .... ..  ... .... ..  ... .... ..\n"
            "A-3 .DG. 30  C#4 R... 30  ... .... ..  --- .... 00\n"
            "... .... ..  ... .... ..  ... .... ..  ... .... ..\n"
            "order a b a b b\n";
    // The song lives in a directory of its own, so that the listing of the output directory holds
    // nothing but the four targets and any leftover.
    TempDir songDir;
    writeText(songDir.file("song.zubsong"), song);
    const std::vector<std::string> stems = {"part-1.ogg", "part-2.ogg", "part-3.ogg", "part-4.ogg"};
    bool succeeded = false, failed = false;
    // At 512 bytes a block the limit runs from 2 KiB to 200 KiB in steps of 1 KiB. The loop ends
    // at the first limit under which the render succeeds.
    for (int blocks = 4; blocks <= 400 && !succeeded; blocks += 2) {
        SCOPED_TRACE("ulimit -f " + std::to_string(blocks));
        for (const std::string &stem : stems)
            writeText(dir.file(stem), "the old file");
        // The limit is set in a shell that then replaces itself with the program by exec, so it
        // binds the render but not the test process, and the status that comes back is the
        // render's own.
        RunResult r = run({"/bin/sh", "-c", "ulimit -f " + std::to_string(blocks) + " && exec \"$0\" \"$@\"",
                           programPath("zub_render"), "--stems", songDir.file("song.zubsong"), dir.file("part.ogg")});
        // Also catches a temporary file left beside the targets, as the listing must match
        // exactly.
        EXPECT_EQ(filesIn(dir.path()), stems);
        succeeded = r.status == 0;
        failed = failed || !succeeded;
        // The equality of two booleans covers both outcomes: after a success no target may still
        // hold the old text, and after a failure every one must.
        for (const std::string &stem : stems)
            EXPECT_EQ(readText(dir.file(stem)) == "the old file", !succeeded) << stem;
    }
    // Both outcomes must have occurred, or the range of limits would have tested only one side of
    // the promise.
    EXPECT_TRUE(failed);
    EXPECT_TRUE(succeeded);
}

TEST(Render, LossyFormatsAreReadableAtTheSongsRate)
{
    TempDir dir;
    const std::string sc = conformancePath("four-random.sc");
    for (const char *name : {"song.ogg", "song.oga"}) {
        RunResult r = run({programPath("zub_render"), sc, dir.file(name)});
        EXPECT_EQ(r.status, 0) << r.err;
        Audio a = readAudio(dir.file(name));
        EXPECT_EQ(a.rate, 22000);
        EXPECT_EQ(a.channels, 1);
        // Lossy samples cannot be compared one by one, so only the length is checked: 0.39 seconds
        // at 22000 per second is 8580 samples, with some room for what the codec adds or trims.
        EXPECT_NEAR(static_cast<double>(a.samples.size()), 8580.0, 100.0);
    }
}

TEST(Render, SummaryLineAndNoProgressWithoutATerminal)
{
    TempDir dir;
    RunResult r = run({programPath("zub_render"), conformancePath("four-random.sc"), dir.file("x.wav")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // The time is rounded to two decimals: 8580 / 22000 is 0.39 here, and the one-note song's
    // 0.216 seconds becomes 0.22 below. An exact match also shows that no progress text came
    // before it.
    EXPECT_EQ(r.err, dir.file("x.wav") + ": 6 rows, 0.39 seconds\n");
    RunResult raw = run({programPath("zub_render"), conformancePath("one-note.sc"), "-"});
    EXPECT_EQ(raw.err, "standard output: 2 rows, 0.22 seconds\n");
}

TEST(Render, ProgressBarOnATerminal)
{
    Terminal terminal;
    ASSERT_TRUE(terminal.opened());
    TempDir dir;
    RunOptions options;
    // Standard error on the slave side of a terminal pair makes the program see a terminal there,
    // which is what switches the progress bar on.
    options.stderrPath = terminal.slave;
    RunResult r = run({programPath("zub_render"), conformancePath("four-random.sc"), dir.file("x.wav")},
                      options);
    EXPECT_EQ(r.status, 0);
    const std::string screen = terminal.screen();
    EXPECT_NE(screen.find("rows"), std::string::npos) << screen;
    EXPECT_NE(screen.find("/6 rows"), std::string::npos) << screen;
    // The bar is cleared before the summary line.
    const std::string summary = "\r\033[K" + dir.file("x.wav") + ": 6 rows, 0.39 seconds";
    EXPECT_NE(screen.find(summary), std::string::npos) << screen;

    // And before the message of a render that stops on the way, the bar
    // drawn at its first row.
    const std::string cut = conformancePath("cut-pair.sc");
    RunResult stopped = run({programPath("zub_render"), cut, dir.file("y.wav")}, options);
    EXPECT_EQ(stopped.status, 1);
    const std::string failed = terminal.screen();
    const std::string message =
        "\r\033[K" + cut + ": the file is cut between the note byte and the voice byte of row 1, channel 1";
    EXPECT_NE(failed.find("rows"), std::string::npos) << failed;
    EXPECT_NE(failed.find(message), std::string::npos) << failed;
}

// A render that ends early in the middle of its rows, by the signal of the
// file size limit or (with that signal ignored) by the message of the
// write it makes fail, clears its bar first.
TEST(Render, AnEarlyEndClearsTheBar)
{
    Terminal terminal;
    ASSERT_TRUE(terminal.opened());
    TempDir dir;
    RunOptions options;
    options.stderrPath = terminal.slave;
    const struct {
        const char *trap;
        int status;
    } ends[] = {{"", 128 + SIGXFSZ}, {"trap '' XFSZ; ", 1}};
    for (const auto &e : ends) {
        SCOPED_TRACE(e.trap);
        // 8 KiB: the third of four-random's rows goes past it.
        const std::string script = std::string(e.trap) + "ulimit -f 16; exec \"$0\" \"$1\" \"$2\"";
        RunResult r = run({"/bin/sh", "-c", script, programPath("zub_render"), conformancePath("four-random.sc"),
                           dir.file("x.wav")},
                          options);
        EXPECT_EQ(r.status, e.status);
        const std::string screen = terminal.screen();
        // Searches from the last bar drawn, so that a clear sequence from an earlier redraw cannot
        // satisfy the check.
        const std::size_t bar = screen.rfind("/6 rows");
        ASSERT_NE(bar, std::string::npos) << screen;
        EXPECT_NE(screen.find("\r\033[K", bar), std::string::npos) << screen;
        EXPECT_TRUE(filesIn(dir.path()).empty());
    }
}

// Goes through wrong usage, unreadable songs, a damaged song and impossible targets. After every
// case the directory must still hold just keep.wav with its old text, including the cases that
// name it as their target.
TEST(Render, FailuresLeaveNoFileAndKeepTheTarget)
{
    TempDir dir;
    const std::string prog = programPath("zub_render");
    const std::string good = conformancePath("four-random.sc");
    writeText(dir.file("keep.wav"), "an existing file");
    const struct {
        std::vector<std::string> argv;
        std::string err;
    } cases[] = {
        {{prog}, "usage: zub_render [options] soundcode outfile\n"},
        {{prog, good}, "usage: zub_render [options] soundcode outfile\n"},
        {{prog, good, dir.file("a.wav"), "x"}, "usage: zub_render [options] soundcode outfile\n"},
        {{prog, "--loud", good, dir.file("keep.wav")}, "unknown option --loud\nusage: zub_render [options] soundcode outfile\n"},
        {{prog, "--gain", "x", good, dir.file("keep.wav")}, "--gain takes a number of decibels, for instance --gain 6 or --gain -3.5\n"},
        {{prog, good, dir.path()}, dir.path() + ": Is a directory\n"},
        {{prog, dir.file("missing.sc"), dir.file("keep.wav")}, dir.file("missing.sc") + ": No such file or directory\n"},
        {{prog, dir.path(), dir.file("keep.wav")}, dir.path() + ": Is a directory\n"},
        {{prog, conformancePath("cut-pair.sc"), dir.file("keep.wav")},
         conformancePath("cut-pair.sc") + ": the file is cut between the note byte and the voice byte of row 1, channel 1\n"},
        {{prog, good, dir.file("no/such/folder/a.wav")}, dir.file("no/such/folder/a.wav") + ": No such file or directory\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argv.back());
        RunResult r = run(c.argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"keep.wav"});
        EXPECT_EQ(readText(dir.file("keep.wav")), "an existing file");
    }
}

// A pipe takes the formats written straight through; for the others, which
// go back to their header, the message says what to write instead.
TEST(Render, PipesAsTargets)
{
    TempDir dir;
    const std::string sc = conformancePath("one-note.sc");
    for (const char *name : {"song.raw", "song.wav", "song.flac"}) {
        SCOPED_TRACE(name);
        const std::string fifo = dir.file(name);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Open for reading and writing, so that the program's open does not
        // wait for a reader.
        const int reader = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        // Nobody reads while the render runs, so its whole output has to fit into the pipe's
        // buffer. About 0.216 seconds of 16-bit samples is some 9500 bytes, well below the 64 KiB
        // a Linux pipe holds by default.
        RunResult r = run({programPath("zub_render"), sc, fifo});
        std::vector<std::uint8_t> got(65536);
        const ssize_t n = read(reader, got.data(), got.size());
        // The descriptor has to stay open until after the read: bytes waiting in a FIFO are lost
        // once its last open end is closed.
        close(reader);
        got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        if (std::string(name) == "song.raw") {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(got == readBytes(conformancePath("one-note.raw")));
        } else {
            // The result starts at the last dot and includes it, matching the form .wav used in
            // the message.
            const std::string extension = std::strrchr(name, '.');
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, fifo + ": a pipe cannot take a " + extension +
                                 " file, which is written with seeks: write .raw, .ogg or - (raw samples) into a pipe\n");
        }
        unlink(fifo.c_str());
    }
}

TEST(Render, UnknownExtensionNamesThoseThatWork)
{
    TempDir dir;
    // In the last name the dot belongs to the folder, so it must not be taken for the extension of
    // the file.
    for (const char *name : {"song.xyz", "song", "folder.wav/song"}) {
        RunResult r = run({programPath("zub_render"), conformancePath("one-note.sc"), dir.file(name)});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("unknown output format"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(".wav .flac .ogg"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(".raw, .mid for the song's notes, or - for raw samples\n"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST(Render, FullStandardOutputFails)
{
    RunOptions options;
    // Writes to this Linux device fail with ENOSPC, which stands in for a full disk behind a
    // redirected output.
    options.stdoutPath = "/dev/full";
    RunResult r = run({programPath("zub_render"), conformancePath("four-random.sc"), "-"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "standard output: No space left on device\n");
}

// A small disk that fills up: every format ends with the message, status 1
// and no file, also where the last bytes go out when the file is closed.
TEST(Render, AFullDiskLeavesNoFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    TempDir dir;
    const std::string disk = dir.file("disk");
    ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
    // The mount gives the test a file system it can fill without touching the real disk. It may be
    // forbidden even to root, for instance in a container, and the test is then skipped.
    RunResult mounted = run({"/bin/mount", "-t", "tmpfs", "-o", "size=12k", "tmpfs", disk});
    if (mounted.status != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << mounted.err;
    // About 200 KB of samples: more than the disk holds in every format.
    const std::string song = dir.file("song.sc");
    Bytes bytes = {200, 0, 0, 0, 0};
    // The first byte of a row runs from 0x81 to 0xBF: row 62 gives 1 + 62 = 63, and row 63 starts
    // again at 1.
    for (int row = 0; row < 80; ++row)
        bytes.insert(bytes.end(), {static_cast<std::uint8_t>(0x80 | (1 + row % 63)), 0x45});
    writeBytes(song, bytes);
    for (const char *extension : {"wav", "flac", "ogg", "aiff", "au", "caf", "w64", "rf64", "raw"}) {
        SCOPED_TRACE(extension);
        const std::string target = disk + "/song." + extension;
        RunResult r = run({programPath("zub_render"), song, target});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, target + ": No space left on device\n");
        // An empty listing matters twice: it shows that the partial file was removed, and it gives
        // the next format the whole disk again.
        EXPECT_TRUE(filesIn(disk).empty());
    }
    // The directory below a mount cannot be removed while the mount is in place. The loop uses
    // only non-fatal checks, so a failed one still reaches this line.
    run({"/bin/umount", disk});
}

// A song of more than 4 GiB of samples: 1 channel, tempo 1, 6600 rows of
// 330000 samples (with an echo, whose long tap lets the echo's arithmetic
// run many samples at a time). A .wav file turns into RF64 on its way past
// 4 GiB; an .aiff file, whose length is known from the soundcode file's
// size, refuses before it renders anything.
TEST(Render, LongSongsPassFourGibibytesInRf64)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "4 GiB of samples take too long under the sanitizers";
#else
    TempDir dir;
    Bytes bytes = {1, 0, 1, 0, 0};
    for (int row = 0; row < 6600; ++row)
        bytes.insert(bytes.end(), {0x00, 0x00});
    writeBytes(dir.file("long.sc"), bytes);
    // The file holds 6600 rows and the render one more, just as a song with only a header renders
    // one row. That makes 2178330000 samples or 4356660000 bytes, about 62 million past 4 GiB. The
    // ull suffix keeps the product in 64 bits.
    const std::uint64_t samples = 6601ull * 330000;

    RunResult aiff = run({programPath("zub_render"), dir.file("long.sc"), dir.file("long.aiff")});
    EXPECT_EQ(aiff.status, 1);
    EXPECT_EQ(aiff.err, dir.file("long.aiff") + ": the song is too long for a .aiff file, whose size ends at 4 GiB: "
                        "use .wav, .flac, .w64 or .rf64\n");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"long.sc"});

    RunOptions options;
    // Writing more than 4 GiB can take minutes on a slow disk, so these runs get a longer limit.
    options.timeoutSeconds = 600;
    RunResult wav = run({programPath("zub_render"), dir.file("long.sc"), dir.file("long.wav")}, options);
    ASSERT_EQ(wav.status, 0) << wav.err;
    EXPECT_EQ(headOf(dir.file("long.wav"), 4), (Bytes{'R', 'F', '6', '4'}));
    SF_INFO info{};
    SNDFILE *f = sf_open(dir.file("long.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(static_cast<std::uint64_t>(info.frames), samples);
    sf_close(f);
    // From standard input the length is not known in advance: the file
    // starts as plain WAV and turns into RF64 on its way past 4 GiB.
    std::remove(dir.file("long.wav").c_str());
    options.stdinPath = dir.file("long.sc");
    RunResult piped = run({programPath("zub_render"), "-", dir.file("long.wav")}, options);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(headOf(dir.file("long.wav"), 4), (Bytes{'R', 'F', '6', '4'}));
    f = sf_open(dir.file("long.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(static_cast<std::uint64_t>(info.frames), samples);
    sf_close(f);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"long.sc", "long.wav"}));
#endif
}

// Interrupted, the render removes its temporary file and ends by the
// signal. It renders from a FIFO that the test holds open until then, so
// that it is still waiting for rows when the signal comes.
TEST(Render, SignalsRemoveTheTemporaryFile)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        // A FIFO rather than a plain file: the render runs out of rows without seeing the end of
        // its input, so it cannot finish before the signal arrives.
        ASSERT_EQ(mkfifo(dir.file("long.sc").c_str(), 0600), 0);
        writeText(dir.file("out.wav"), "the old file");
        std::atomic<bool> signalled = false;
        // Needs a thread of its own because opening a FIFO for writing blocks until the render
        // opens it for reading. It then keeps its end open until the signal is sent, as closing it
        // would tell the render that the song is over.
        std::thread feeder([&] {
            const int fd = open(dir.file("long.sc").c_str(), O_WRONLY);
            // More than the 16 bytes that are looked at first.
            Bytes bytes = {1, 0, 0, 0, 0};
            for (int row = 0; row < 8; ++row)
                bytes.insert(bytes.end(), {0x81, 0x40});
            [[maybe_unused]] auto n = write(fd, bytes.data(), bytes.size());
            waitUntil([&] { return signalled.load(); });
            close(fd);
        });
        RunOptions options;
        options.whileRunning = [&](pid_t pid) {
            // Rows are in the temporary file.
            EXPECT_TRUE(waitUntil([&] { return filesIn(dir.path()).size() == 3 && bytesIn(dir.path()) > 100000; }));
            kill(pid, signal);
            signalled = true;
        };
        RunResult r = run({programPath("zub_render"), dir.file("long.sc"), dir.file("out.wav")}, options);
        // Set once more in case the callback did not get that far, so that the feeder stops
        // waiting and the join can return.
        signalled = true;
        feeder.join();
        EXPECT_EQ(r.status, 128 + signal);
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"long.sc", "out.wav"}));
        EXPECT_EQ(readText(dir.file("out.wav")), "the old file");
    }
}

// Three properties of replacing a target: a private file stays private, a symbolic link stays a
// link while the file behind it gets the new sound, and a name of the greatest length still works.
TEST(Render, TargetsKeepTheirPermissionsAndLinks)
{
    TempDir dir;
    const std::string song = conformancePath("one-note.sc");
    const std::string prog = programPath("zub_render");
    writeText(dir.file("private.wav"), "old");
    chmod(dir.file("private.wav").c_str(), 0600);
    EXPECT_EQ(run({prog, song, dir.file("private.wav")}).status, 0);
    struct stat st;
    ASSERT_EQ(stat(dir.file("private.wav").c_str(), &st), 0);
    // The mask removes the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    ASSERT_EQ(mkdir(dir.file("exports").c_str(), 0755), 0);
    writeText(dir.file("exports/real.flac"), "old");
    // The link text is relative and is resolved from the link's own directory, not from the
    // working directory of the render.
    ASSERT_EQ(symlink("exports/real.flac", dir.file("link.flac").c_str()), 0);
    EXPECT_EQ(run({prog, song, dir.file("link.flac")}).status, 0);
    // lstat describes the link itself; stat would follow it and report a regular file even if the
    // link were intact.
    ASSERT_EQ(lstat(dir.file("link.flac").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readAudio(dir.file("exports/real.flac")).samples, readAudio(dir.file("private.wav")).samples);

    // 251 letters and the extension make 255 bytes, the longest file name common Linux file
    // systems accept. A temporary name formed by adding to this one would not fit.
    const std::string longName = std::string(251, 'n') + ".wav";
    RunResult r = run({prog, song, dir.file(longName)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fileExists(dir.file(longName)));
}

TEST(Render, StandardStreams)
{
    TempDir dir;
    const std::string prog = programPath("zub_render");
    const std::string song = conformancePath("four-random.sc");
    RunResult fromFile = run({prog, song, "-"});
    RunOptions fromStdin;
    fromStdin.stdinPath = song;
    RunResult piped = run({prog, "-", "-"}, fromStdin);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, fromFile.out);

    // Appending to its own input would never end.
    writeBytes(dir.file("self.sc"), readBytes(song));
    RunOptions append;
    append.stdoutPath = dir.file("self.sc");
    // The shell opens the song for appending as standard output, so input and output are one file
    // under different descriptors. The program has to notice this before it writes, since the file
    // must come out unchanged.
    RunResult self = run({"/bin/sh", "-c", "exec \"$0\" \"$1\" - >> \"$1\"", prog, dir.file("self.sc")});
    EXPECT_EQ(self.status, 1);
    EXPECT_EQ(self.err, "input and output are the same file\n");
    EXPECT_EQ(readBytes(dir.file("self.sc")), readBytes(song));

    // A score text given as a soundcode file is still rendered, with a word.
    writeText(dir.file("song.score"), "120 1 2 128 64\n1 0 33 0 0 0\n");
    RunResult score = run({prog, dir.file("song.score"), dir.file("x.wav")});
    // Comparing the position with 0 ties the warning to the start of standard error and leaves
    // open what the render prints after it.
    EXPECT_EQ(score.err.find(dir.file("song.score") +
                             " looks like a score text: convert it with zub_convert first\n"),
              0u)
        << score.err;
}

TEST(Render, TerminalsAreRefusedForSamplesAndFitTheBar)
{
    TempDir dir;
    Terminal out(80);
    RunOptions toTerminal;
    toTerminal.stdoutPath = out.slave;
    RunResult r = run({programPath("zub_render"), conformancePath("one-note.sc"), "-"}, toTerminal);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "standard output is a terminal: redirect it or name a file\n");

    // With 40 columns the bar has to be shortened. A line that reached the last column could wrap,
    // and a carriage return would then no longer go back to its beginning.
    Terminal narrow(40);
    RunOptions barOnTerminal;
    barOnTerminal.stderrPath = narrow.slave;
    Bytes bytes = {60, 0, 0, 0, 0};
    for (int row = 0; row < 3000; ++row)
        bytes.insert(bytes.end(), {0x81, 0x40});
    writeBytes(dir.file("song.sc"), bytes);
    EXPECT_EQ(run({programPath("zub_render"), dir.file("song.sc"), dir.file("x.flac")}, barOnTerminal).status, 0);
    const std::string screen = narrow.screen();
    std::size_t lines = 0;
    // Each carriage return starts a new drawing, whose text ends at the next return, newline or
    // escape sequence. A return followed directly by the erase sequence gives an empty line, which
    // passes the width check but is not counted.
    for (std::size_t at = 0; (at = screen.find('\r', at)) != std::string::npos; ++at) {
        const std::size_t end = screen.find_first_of("\r\n\033", at + 1);
        const std::string line = screen.substr(at + 1, end - at - 1);
        EXPECT_LT(line.size(), 40u) << line;
        lines += line.find("rows") != std::string::npos;
    }
    // At least one drawing must have been seen, or the width check above would have proved
    // nothing.
    EXPECT_GT(lines, 0u) << screen;
}

TEST(Render, GainAndNormalize)
{
    TempDir dir;
    const std::string song = conformancePath("four-random.sc");
    const std::vector<short> plain = asSamples(readBytes(conformancePath("four-random.raw")));
    int peak = 0;
    for (short v : plain)
        peak = std::max(peak, std::abs(int{v}));
    ASSERT_GT(peak, 0);
    auto rendered = [&](std::vector<std::string> options) {
        std::vector<std::string> argv = {programPath("zub_render")};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {song, "-"});
        RunResult r = run(argv);
        EXPECT_EQ(r.status, 0) << r.err;
        return asSamples(Bytes(r.out.begin(), r.out.end()));
    };
    EXPECT_EQ(rendered({}), plain);
    EXPECT_EQ(rendered({"--gain", "0"}), plain);
    const std::vector<short> louder = rendered({"--gain", "6"});
    const std::vector<short> quieter = rendered({"--gain=-6"});
    const std::vector<short> normalized = rendered({"--normalize"});
    ASSERT_EQ(louder.size(), plain.size());
    int normalizedPeak = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // The factor is 10^(6/20), the amplitude ratio of 6 dB, and the next line uses its
        // inverse. Results are rounded to the nearest integer and clipped at the 16-bit limits
        // instead of wrapping; the quieter samples cannot leave the range and need no clamp.
        EXPECT_EQ(louder[i], std::clamp(std::lround(plain[i] * 1.9952623149688795), -32768L, 32767L));
        EXPECT_EQ(quieter[i], std::lround(plain[i] * 0.50118723362727224));
        normalizedPeak = std::max(normalizedPeak, std::abs(int{normalized[i]}));
    }
    // 32767 times 10^(-1/20), or 0.89125, is 29203.6, rounded to 29204.
    EXPECT_EQ(normalizedPeak, 29204);  // -1 dBFS
    // Normalized, then 1 dB louder: full scale.
    const std::vector<short> full = rendered({"--normalize", "--gain", "1"});
    int fullPeak = 0;
    for (short v : full)
        fullPeak = std::max(fullPeak, std::abs(int{v}));
    // The gain is applied on top of the normalized level: 1 dB below full scale and 1 dB up meet
    // at 32767.
    EXPECT_EQ(fullPeak, 32767);
}

} // namespace

namespace {

// --json: one object on standard output in place of the summary line, with
// the figures of what was written (the peak of the scaled samples, of every
// stem); refused where standard output carries the samples, and for MIDI.
TEST(Render, JsonSummary)
{
    TempDir dir;
    const std::string demo = std::string(ZUB_EXAMPLES_DIR) + "/demo.zubsong";
    // Each expected object is compared as a whole line, so the order of the keys and the number of
    // decimals count too. Seconds have at most three decimals without trailing zeros, as in 0.24.
    // A song with only a header still counts one row.
    const struct {
        std::vector<std::string> options;
        std::string song;
        std::string json;
    } cases[] = {
        {{}, conformancePath("one-note.sc"), R"({"rows":2,"channels":1,"tempo":138,"seconds":0.216,"peak":2492})"},
        {{}, conformancePath("header-only.sc"), R"({"rows":1,"channels":2,"tempo":120,"seconds":0.125,"peak":0})"},
        {{}, conformancePath("mid-row-end.sc"), R"({"rows":1,"channels":3,"tempo":255,"seconds":0.058,"peak":1957})"},
        {{}, conformancePath("many-channels.sc"), R"({"rows":4,"channels":37,"tempo":250,"seconds":0.24,"peak":2054})"},
        {{}, demo, R"({"rows":201,"channels":4,"tempo":132,"seconds":22.713,"peak":3129})"},
        {{"--solo", "2"}, demo, R"({"rows":201,"channels":4,"tempo":132,"seconds":22.713,"peak":832})"},
        {{"--normalize"}, demo, R"({"rows":201,"channels":4,"tempo":132,"seconds":22.713,"peak":29204})"},
        {{"--gain", "40"}, demo, R"({"rows":201,"channels":4,"tempo":132,"seconds":22.713,"peak":32768})"},
        {{"--stems", "--gain", "12"}, conformancePath("four-random.sc"),
         R"({"rows":6,"channels":4,"tempo":230,"seconds":0.39,"peak":3038})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        std::vector<std::string> argv = {programPath("zub_render"), "--json"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), {c.song, dir.file("out.wav")});
        RunResult r = run(argv);
        EXPECT_EQ(r.status, 0);
        // With --json the usual summary line is absent, so a successful run leaves standard error
        // empty.
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.json + "\n");
    }
    const struct {
        std::string target;
        const char *err;
    } refused[] = {
        {"-", "--json prints on standard output, where - would put the samples: name an audio file such as out.wav\n"},
        {dir.file("notes.mid"), "--json sums up the audio of a render: a MIDI file holds the song's notes\n"},
    };
    for (const auto &c : refused) {
        RunResult r = run({programPath("zub_render"), "--json", conformancePath("one-note.sc"), c.target});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        // The refusal has to come before the MIDI target is created.
        EXPECT_FALSE(fileExists(dir.file("notes.mid")));
    }
}

} // namespace
