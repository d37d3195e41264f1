// Hostile inputs for every program: whatever bytes arrive, each program ends
// with status 0 or with its message and status 1, within bounded time, and
// loses no data.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include "format/soundcode.h"
#include "tests/support.h"

namespace {

// What the player must do with a soundcode file: the rows it writes, or
// "unexpected end of file" after the rows before the broken one; and what
// zub_render says of the broken one, after the file's name.
struct Outcome {
    bool ok;
    std::size_t rows;          // rows written to the device
    std::size_t samplesPerRow;
    std::string cut;           // zub_render's words
};

Outcome expectedOutcome(const Bytes &song)
{
    const std::string cutHeader = "the file is cut inside its header, after ";
    if (song.size() < 2)
        return {false, 0, 0, cutHeader + (song.size() == 1 ? "1 byte" : "0 bytes")};
    using namespace soundcode;
    const std::size_t samples = samplesPerRow(msPer16th(tempoFromByte(song[0])));
    const unsigned channels = channelCountFromByte(song[1]);
    const std::size_t header = headerSize(channels);
    if (song.size() < header)
        return {false, 0, samples,
                cutHeader + std::to_string(song.size()) + " of its " + std::to_string(header) + " bytes"};
    const std::size_t body = song.size() - header;
    const std::size_t complete = body / rowSize(channels);
    if (body % pairSize != 0)
        return {false, complete, samples,
                "the file is cut between the note byte and the voice byte of row " + std::to_string(complete) +
                    ", channel " + std::to_string(body / pairSize % channels + 1)};
    return {true, complete + 1, samples, ""};
}

void checkAllPrograms(const Bytes &song, const std::string &what)
{
    SCOPED_TRACE(what);
    TempDir dir;
    const std::string sc = dir.file("song.sc");
    writeBytes(sc, song);
    const Outcome expected = expectedOutcome(song);
    const std::string err = expected.ok ? "" : "unexpected end of file\n";

    Played played = playWithFakeDevice(sc);
    EXPECT_EQ(played.result.status, expected.ok ? 0 : 1);
    EXPECT_EQ(played.result.err, err);
    EXPECT_EQ(played.samples.size(), 2 * expected.rows * expected.samplesPerRow);

    RunResult rendered = run({programPath("zub_render"), sc, "-"});
    EXPECT_EQ(rendered.status, expected.ok ? 0 : 1);
    if (expected.ok)
        EXPECT_TRUE(Bytes(rendered.out.begin(), rendered.out.end()) == played.samples);
    else
        EXPECT_EQ(rendered.err, sc + ": " + expected.cut + "\n");

    // Every file, broken or not, dumps to a score text that converts back
    // into the same bytes.
    RunOptions toFile;
    toFile.stdoutPath = dir.file("song.score");
    RunResult dumped = run({programPath("zub_dump"), sc}, toFile);
    EXPECT_EQ(dumped.status, 0);
    RunResult converted = run({programPath("zub_convert"), dir.file("song.score"), dir.file("back.sc")});
    EXPECT_EQ(converted.status, 0);
    EXPECT_EQ(readBytes(dir.file("back.sc")), song);
}

TEST(Hostile, EveryPrefixOfAMultiChannelSong)
{
    const Bytes song = readBytes(conformancePath("four-random.sc"));
    const Played whole = playWithFakeDevice(conformancePath("four-random.sc"));
    for (std::size_t length = 0; length <= song.size(); ++length) {
        const Bytes prefix(song.begin(), song.begin() + static_cast<long>(length));
        checkAllPrograms(prefix, "prefix of " + std::to_string(length) + " bytes");
        // The rows before the end are the whole song's rows.
        TempDir dir;
        writeBytes(dir.file("p.sc"), prefix);
        const Bytes samples = playWithFakeDevice(dir.file("p.sc")).samples;
        const Outcome expected = expectedOutcome(prefix);
        const std::size_t full = 2 * expected.samplesPerRow *
                                 (expected.ok ? expected.rows - 1 : expected.rows);
        ASSERT_LE(full, whole.samples.size());
        EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + static_cast<long>(full),
                               whole.samples.begin()))
            << "prefix of " << length << " bytes";
    }
}

TEST(Hostile, EveryChannelIndexByte)
{
    for (unsigned index = 0; index < 256; ++index) {
        SCOPED_TRACE(index);
        Bytes song(soundcode::headerSize(index + 1), 0);
        song[0] = 255;
        song[1] = static_cast<std::uint8_t>(index);
        song.push_back(0xA1);  // the first channel plays one pair, the rest of the row is silent
        song.push_back(0x40);
        TempDir dir;
        writeBytes(dir.file("s.sc"), song);
        Played p = playWithFakeDevice(dir.file("s.sc"));
        EXPECT_EQ(p.result.status, 0);
        EXPECT_EQ(p.result.err, "");
        EXPECT_NE(p.result.out.find("\n" + std::to_string(index + 1) + " channels.\n"),
                  std::string::npos);
        // One channel completes its row and meets the end in the next; with
        // more, the file ends in the first row.
        EXPECT_EQ(p.samples.size(), (index == 0 ? 2u : 1u) * 2 * 1276);
        // Cut inside the header: the same index byte ends with the message.
        writeBytes(dir.file("cut.sc"), Bytes(song.begin(), song.begin() + soundcode::headerSize(index + 1) - 2));
        Played cut = playWithFakeDevice(dir.file("cut.sc"));
        EXPECT_EQ(cut.result.status, 1);
        EXPECT_EQ(cut.result.err, "unexpected end of file\n");
    }
}

TEST(Hostile, LargestRingsAndRows)
{
    // Tempo 1 (330000 samples a row), 256 channels, delay 255 (1776 words).
    Bytes song = {1, 255};
    for (int c = 0; c < 256; ++c)
        song.insert(song.end(), {255, 255, 255});
    for (int c = 0; c < 256; ++c)
        song.insert(song.end(), {static_cast<std::uint8_t>(0xC1 + c % 60), 0x80});
    TempDir dir;
    writeBytes(dir.file("big.sc"), song);
    Played p = playWithFakeDevice(dir.file("big.sc"));
    EXPECT_EQ(p.result.status, 0);
    EXPECT_NE(p.result.out.find("delay time: 255 16th -> 1776 words\n"), std::string::npos);
    EXPECT_EQ(p.samples.size(), 2u * 2 * 330000);
}

TEST(Hostile, RandomFiles)
{
    std::mt19937 rng(77);
    for (int i = 0; i < 60; ++i) {
        Bytes song(rng() % 300);
        for (auto &b : song)
            b = static_cast<std::uint8_t>(rng());
        // Fast rows keep the run short; every other byte is random.
        if (!song.empty())
            song[0] = static_cast<std::uint8_t>(128 + song[0] % 128);
        checkAllPrograms(song, "random file " + std::to_string(i));
    }
}

struct Refusal {
    const char *what;
    std::vector<std::string> argv;
    std::string stdoutPath;
    std::string err;
};

TEST(Hostile, NamesAndStreamsThatCannotBeUsed)
{
    TempDir dir;
    const std::string sc = conformancePath("four-random.sc");
    const std::string score = conformancePath("convert-flags-and-or.score");
    const Refusal cases[] = {
        {"player on a directory", {programPath("zub_play"), dir.path()}, "",
         "unable to read soundcode file\n"},
        {"render on a directory", {programPath("zub_render"), dir.path(), "-"}, "",
         dir.path() + ": Is a directory\n"},
        {"dump on a directory", {programPath("zub_dump"), dir.path()}, "",
         dir.path() + ": Is a directory\n"},
        {"converter on a directory", {programPath("zub_convert"), dir.path(), dir.file("o.sc")}, "",
         "unable to read input file\n"},
        {"converter onto /dev/full", {programPath("zub_convert"), score, "/dev/full"}, "",
         "unable to write output file\n"},
        {"converter into a missing folder", {programPath("zub_convert"), score, dir.file("no/o.sc")},
         "", "unable to create output file\n"},
        {"render into a missing folder", {programPath("zub_render"), sc, dir.file("no/o.wav")}, "",
         dir.file("no/o.wav") + ": No such file or directory\n"},
        {"dump onto a full standard output", {programPath("zub_dump"), sc}, "/dev/full",
         "standard output: No space left on device\n"},
        {"render onto a full standard output", {programPath("zub_render"), sc, "-"}, "/dev/full",
         "standard output: No space left on device\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions options;
        options.env = {{"LD_PRELOAD", fakeDevicePath()},
                       {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                       {"ZUB_FAKEDSP_CAPTURE", dir.file("capture")}};
        options.stdoutPath = c.stdoutPath;
        RunResult r = run(c.argv, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
}

// The file is opened by a user who may not read it. Root reads every file,
// so as root the programs run as nobody.
TEST(Hostile, FileWithoutReadPermission)
{
    std::vector<std::string> prefix;
    if (geteuid() == 0) {
        if (!fileExists("/usr/bin/setpriv"))
            GTEST_SKIP() << "running as root without setpriv to drop to another user";
        prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    writeBytes(dir.file("secret.sc"), readBytes(conformancePath("one-note.sc")));
    chmod(dir.file("secret.sc").c_str(), 0);
    const std::string denied = dir.file("secret.sc") + ": Permission denied\n";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{programPath("zub_play"), dir.file("secret.sc")}, "unable to open soundcode file\n"},
        {{programPath("zub_render"), dir.file("secret.sc"), "-"}, denied},
        {{programPath("zub_dump"), dir.file("secret.sc")}, denied},
        {{programPath("zub_convert"), dir.file("secret.sc"), "/dev/null"}, "unable to open input file\n"},
    };
    for (const auto &[argv, err] : cases) {
        std::vector<std::string> full = prefix;
        full.insert(full.end(), argv.begin(), argv.end());
        RunResult r = run(full);
        EXPECT_EQ(r.status, 1) << argv[0];
        EXPECT_EQ(r.err, err) << argv[0];
    }
}

// A FIFO fed slowly: the player renders each row as its bytes arrive and
// ends when the writer closes.
TEST(Hostile, SlowlyFedFifo)
{
    TempDir dir;
    const std::string fifo = dir.file("song.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Bytes song = readBytes(conformancePath("two-channels.sc"));  // header 8 bytes, 2 rows of 4
    const std::string capture = dir.file("capture");
    bool rowArrivedFirst = false;
    std::thread writer([&] {
        int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0)
            return;
        ssize_t ignored = write(fd, song.data(), 12);  // the header and the first row
        // The first row reaches the device before the second row is sent.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            struct stat st;
            if (stat(capture.c_str(), &st) == 0 && st.st_size >= 2 * 1276) {
                rowArrivedFirst = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (std::size_t i = 12; i < song.size(); ++i) {
            ignored = write(fd, &song[i], 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        (void)ignored;
        close(fd);
    });
    RunOptions options;
    options.env = {{"LD_PRELOAD", fakeDevicePath()},
                   {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                   {"ZUB_FAKEDSP_CAPTURE", capture}};
    RunResult r = run({programPath("zub_play"), fifo}, options);
    writer.join();
    EXPECT_TRUE(rowArrivedFirst);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, readText(conformancePath("two-channels.stdout")));
    EXPECT_TRUE(readBytes(capture) == readBytes(conformancePath("two-channels.raw")));
}

// Run with some of its standard streams closed, a program opens nothing
// onto them: the file it writes is the very file it writes otherwise, with
// no warning, summary or message inside.
TEST(Hostile, ClosedStandardStreams)
{
    TempDir dir;
    const std::string score = conformancePath("convert-flags-and-or.score");  // warns
    const std::string sc = conformancePath("four-random.sc");
    const std::string midi = std::string(ZUB_EXAMPLES_DIR) + "/tune.mid";
    const struct {
        const char *what;
        std::vector<std::string> argv;  // the output file is the last argument
    } cases[] = {
        {"convert", {programPath("zub_convert"), score, dir.file("out.sc")}},
        {"render", {programPath("zub_render"), sc, dir.file("out.wav")}},
        {"import", {programPath("zub_import"), midi, dir.file("out.sc")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = c.argv.back();
        RunResult open = run(c.argv);
        ASSERT_EQ(open.status, 0) << open.err;
        const Bytes expected = readBytes(out);
        for (const char *closing : {"<&- >&- 2>&-", ">&- 2>&-", "2>&-", ">&-", "<&-"}) {
            SCOPED_TRACE(closing);
            std::remove(out.c_str());
            std::vector<std::string> argv = {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + closing};
            argv.insert(argv.end(), c.argv.begin(), c.argv.end());
            RunResult r = run(argv);
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(readBytes(out) == expected);
        }
    }
    // Where the closed stream is the program's output, writing it fails as
    // it did on the closed descriptor; reading a closed input likewise.
    RunResult dump = run({"/bin/sh", "-c", "exec \"$0\" \"$1\" >&-", programPath("zub_dump"), sc});
    EXPECT_EQ(dump.status, 1);
    EXPECT_EQ(dump.err, "standard output: Bad file descriptor\n");
    RunResult render = run({"/bin/sh", "-c", "exec \"$0\" - - <&-", programPath("zub_render")});
    EXPECT_EQ(render.status, 1);
    EXPECT_EQ(render.err, "standard input: Bad file descriptor\n");
}

// A program whose standard error is a pipe that nobody reads any more.
RunResult runIntoBrokenPipe(const std::vector<std::string> &argv)
{
    int ends[2];
    if (pipe(ends) != 0)
        return {-1, "", "", false};
    close(ends[0]);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(ends[1], 2);
        close(ends[1]);
        signal(SIGPIPE, SIG_DFL);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(ends[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), "", "", false};
}

// A write past the file size limit (SIGXFSZ), and a message into a pipe
// that nobody reads (SIGPIPE), end the program by that signal, and like
// SIGINT they leave no temporary file and the target as it was.
TEST(Hostile, SignalsFromWritesLeaveTheTargetAsItWas)
{
    TempDir dir;
    // A score with a warning on its first line and 4000 rows of 16 channels:
    // about 128 KB of soundcode.
    std::string score = "120 16";
    for (int c = 0; c < 16; ++c)
        score += " 0 0 0";
    score += " 2\n";
    for (int row = 0; row < 4000; ++row) {
        for (int c = 0; c < 16; ++c)
            score += "1 0 33 0 0 0 ";
        score += "\n";
    }
    writeText(dir.file("song.score"), score);
    Bytes song = {1, 0, 0, 0, 0};  // 400 rows of 330000 samples
    for (int row = 0; row < 400; ++row)
        song.insert(song.end(), {0x81, 0x40});
    writeBytes(dir.file("song.sc"), song);
    // A song file of one row played 20000 times: 40 KB of soundcode.
    TempDir songDir;
    std::string songFile = "zubsong 1\ntempo 120\nchannels 1\npattern a 1\nC-3 R... 00\n";
    for (int line = 0; line < 1250; ++line)
        songFile += "order a a a a a a a a a a a a a a a a\n";
    writeText(songDir.file("song.zubsong"), songFile);
    const std::string limit = "ulimit -f 16 && exec \"$0\" \"$@\" 2>/dev/null";
    const struct {
        const char *what;
        std::vector<std::string> argv;  // the target is the last argument
        bool brokenPipe;
        int signal;
    } cases[] = {
        {"convert past the size limit", {"/bin/sh", "-c", limit, programPath("zub_convert"), dir.file("song.score"), dir.file("old")}, false, SIGXFSZ},
        {"render past the size limit", {"/bin/sh", "-c", limit, programPath("zub_render"), dir.file("song.sc"), dir.file("old.wav")}, false, SIGXFSZ},
        {"build past the size limit", {"/bin/sh", "-c", limit, programPath("zub_build"), songDir.file("song.zubsong"), dir.file("old.sc")}, false, SIGXFSZ},
        {"import past the size limit", {"/bin/sh", "-c", limit, programPath("zub_import"), std::string(ZUB_EXAMPLES_DIR) + "/tune.mid", dir.file("old")}, false, SIGXFSZ},
        {"convert warning into a broken pipe", {programPath("zub_convert"), dir.file("song.score"), dir.file("old")}, true, SIGPIPE},
        {"render warning into a broken pipe", {programPath("zub_render"), dir.file("song.score"), dir.file("old.wav")}, true, SIGPIPE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = c.argv.back();
        writeText(target, "the old file");
        const RunResult r = c.brokenPipe ? runIntoBrokenPipe(c.argv) : run(c.argv);
        EXPECT_EQ(r.status, 128 + c.signal);
        EXPECT_EQ(readText(target), "the old file");
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{target.substr(dir.path().size() + 1), "song.sc", "song.score"}));
        std::remove(target.c_str());
    }
    // Stems: every file's temporary goes.
    Bytes three = {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int row = 0; row < 100; ++row)
        three.insert(three.end(), {0x81, 0x40, 0x90, 0x00, 0xA0, 0x45});
    writeBytes(dir.file("three.sc"), three);
    RunResult stems = run({"/bin/sh", "-c", limit, programPath("zub_render"), "--stems", dir.file("three.sc"),
                           dir.file("part.wav")});
    EXPECT_EQ(stems.status, 128 + SIGXFSZ);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"song.sc", "song.score", "three.sc"}));

    // A signal the program is started with ignored stays ignored: the write
    // fails and is reported as any other.
    writeText(dir.file("old"), "the old file");
    RunResult ignored = run({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 16 && exec \"$0\" \"$@\"",
                             programPath("zub_convert"), dir.file("song.score"), dir.file("old")});
    EXPECT_EQ(ignored.status, 1);
    EXPECT_NE(ignored.err.find("unable to write output file\n"), std::string::npos) << ignored.err;
    EXPECT_EQ(readText(dir.file("old")), "the old file");
}

// A target that is a loop of symbolic links is refused, and the links stay.
TEST(Hostile, ALoopOfLinksAsTarget)
{
    TempDir dir;
    ASSERT_EQ(symlink("b.wav", dir.file("a.wav").c_str()), 0);
    ASSERT_EQ(symlink("a.wav", dir.file("b.wav").c_str()), 0);
    ASSERT_EQ(symlink("a.wav", dir.file("c.sc").c_str()), 0);
    // zub_convert says it as it always has, the others as "NAME: REASON".
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{programPath("zub_convert"), conformancePath("convert-overview.score"), dir.file("c.sc")},
         "unable to create output file: " + dir.file("c.sc") + ": too many levels of symbolic links\n"},
        {{programPath("zub_render"), conformancePath("one-note.sc"), dir.file("a.wav")},
         dir.file("a.wav") + ": Too many levels of symbolic links\n"},
        {{programPath("zub_import"), std::string(ZUB_EXAMPLES_DIR) + "/tune.mid", dir.file("c.sc")},
         dir.file("c.sc") + ": Too many levels of symbolic links\n"},
    };
    for (const auto &[argv, err] : cases) {
        SCOPED_TRACE(argv[0]);
        RunResult r = run(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"a.wav", "b.wav", "c.sc"}));
        char link[16] = {};
        EXPECT_EQ(readlink(dir.file("a.wav").c_str(), link, sizeof link - 1), 5);
        EXPECT_STREQ(link, "b.wav");
    }
}

// Under a small address-space limit: an endless input that has to be held
// whole ends with "out of memory", status 1 and no file; a score with a
// warning on every line converts in the same flat memory as any other.
TEST(Hostile, RunningOutOfMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit does not work with AddressSanitizer";
#else
    TempDir dir;
    const std::string limit = "ulimit -v 40000 && exec \"$0\" \"$@\" < /dev/zero";
    const std::vector<std::string> cases[] = {
        {"/bin/sh", "-c", limit, programPath("zub_render"), "--normalize", "-", dir.file("out.wav")},
        // A MIDI track of endless notes: /dev/zero is no MIDI file.
        {"/bin/sh", "-c",
         "ulimit -v 40000 && perl -e 'print \"MThd\\0\\0\\0\\6\\0\\0\\0\\1\\0\\x60MTrk\\xff\\xff\\xff\\xff\"; "
         "print \"\\0\\x90\\x3c\\x40\\1\\x80\\x3c\\x40\" while 1' | exec \"$0\" \"$@\"",
         programPath("zub_import"), "-", dir.file("out.sc")},
    };
    for (const auto &argv : cases) {
        SCOPED_TRACE(argv[3]);
        RunResult r = run(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "out of memory\n");
        EXPECT_TRUE(filesIn(dir.path()).empty());
    }
    // 2.5 million warnings; kept, their text would take hundreds of MB.
    RunResult warned = run({"/bin/sh", "-c",
                            "ulimit -v 40000 && { echo 120 1 0 0 0; yes '2 0 1 0 0 0' | head -c 30000000; } | "
                            "\"$0\" /dev/stdin \"$1\"",
                            programPath("zub_convert"), dir.file("out.sc")});
    EXPECT_EQ(warned.status, 0);
    EXPECT_NE(warned.err.find("/dev/stdin: 2500000 warnings in all, the first 20 shown\n"), std::string::npos)
        << warned.err.substr(0, 2000);
    EXPECT_EQ(readBytes(dir.file("out.sc")).size(), 5u + 2 * 2500000);
#endif
}

// A read that fails part-way through the file (EIO from the disk): each
// program has done all it does with the bytes before the failure (rows
// played and rendered, the dump's complete lines printed), then ends with
// its message and status 1; a file output is left as it was.
TEST(Hostile, AReadErrorMidFile)
{
    TempDir dir;
    Bytes song = {255, 1, 0, 0, 0, 0, 0, 0};
    std::mt19937 rng(3);
    for (int i = 0; i < 40; ++i)
        song.push_back(static_cast<std::uint8_t>(rng()));
    writeBytes(dir.file("song.sc"), song);
    const std::size_t readable = 8 + 2 * 4 + 3;  // the header, two rows and three bytes of the third
    const std::size_t rowBytes = 2 * 1276;
    RunOptions failing;
    failing.env = {{"LD_PRELOAD", fakeDevicePath()},
                   {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                   {"ZUB_FAKEDSP_CAPTURE", dir.file("capture")},
                   {"ZUB_FAKEDSP_READFAIL", std::to_string(readable) + ":" + dir.file("song.sc")}};

    const Played whole = playWithFakeDevice(dir.file("song.sc"));
    RunResult played = run({programPath("zub_play"), dir.file("song.sc")}, failing);
    EXPECT_EQ(played.status, 1);
    EXPECT_EQ(played.err, "unable to read soundcode file\n");
    EXPECT_TRUE(readBytes(dir.file("capture")) == Bytes(whole.samples.begin(), whole.samples.begin() + 2 * rowBytes));

    const RunResult rendered = run({programPath("zub_render"), dir.file("song.sc"), "-"});
    RunResult cut = run({programPath("zub_render"), dir.file("song.sc"), "-"}, failing);
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, dir.file("song.sc") + ": Input/output error\n");
    EXPECT_EQ(cut.out, rendered.out.substr(0, 2 * rowBytes));

    writeText(dir.file("old.wav"), "the old file");
    RunResult toFile = run({programPath("zub_render"), dir.file("song.sc"), dir.file("old.wav")}, failing);
    EXPECT_EQ(toFile.status, 1);
    EXPECT_EQ(toFile.err, dir.file("song.sc") + ": Input/output error\n");
    EXPECT_EQ(readText(dir.file("old.wav")), "the old file");

    const RunResult text = run({programPath("zub_dump"), dir.file("song.sc")});
    RunResult dumped = run({programPath("zub_dump"), dir.file("song.sc")}, failing);
    EXPECT_EQ(dumped.status, 1);
    EXPECT_EQ(dumped.err, dir.file("song.sc") + ": Input/output error\n");
    // Tempo and channels, two channel lines, two rows; the third row's line
    // is not complete.
    std::size_t end = 0;
    for (int line = 0; line < 5; ++line)
        end = text.out.find('\n', end) + 1;
    EXPECT_EQ(dumped.out, text.out.substr(0, end));

    writeText(dir.file("song.score"), text.out);
    failing.env.back().second = "100:" + dir.file("song.score");
    writeText(dir.file("old.sc"), "the old file");
    RunResult converted = run({programPath("zub_convert"), dir.file("song.score"), dir.file("old.sc")}, failing);
    EXPECT_EQ(converted.status, 1);
    EXPECT_EQ(converted.err, "unable to read input file\n");
    EXPECT_EQ(readText(dir.file("old.sc")), "the old file");
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"capture", "old.sc", "old.wav", "song.sc", "song.score"}));
}

} // namespace
