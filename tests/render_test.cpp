// zub_render: the same samples as zub_play, into audio files or raw output.

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sndfile.h>
#include <unistd.h>

#include "tests/support.h"

namespace {

const char *const songs[] = {"one-note", "header-only", "mid-row-end", "two-channels",
                             "glide-decay", "rest-echo", "impulse-resonance", "four-random"};

struct Audio {
    int rate = 0, channels = 0;
    std::vector<short> samples;
};

Audio readAudio(const std::string &path)
{
    Audio a;
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr)
        return a;
    a.rate = info.samplerate;
    a.channels = info.channels;
    a.samples.resize(static_cast<std::size_t>(info.frames));
    a.samples.resize(static_cast<std::size_t>(sf_read_short(f, a.samples.data(), info.frames)));
    sf_close(f);
    return a;
}

std::vector<short> asSamples(const Bytes &raw)
{
    std::vector<short> s(raw.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<short>(raw[2 * i] | (raw[2 * i + 1] << 8));
    return s;
}

std::vector<std::string> filesIn(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Render, SamplesMatchWhatThePlayerWritesToTheDevice)
{
    for (const char *name : songs) {
        SCOPED_TRACE(name);
        const std::string sc = conformancePath(std::string(name) + ".sc");
        const std::vector<short> device = asSamples(playWithFakeDevice(sc).samples);
        ASSERT_FALSE(device.empty());
        TempDir dir;
        for (const char *extension : {"wav", "flac", "WAV"}) {
            const std::string out = dir.file(std::string("song.") + extension);
            RunResult r = run({programPath("zub_render"), sc, out});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "");
            Audio a = readAudio(out);
            EXPECT_EQ(a.rate, 22000);
            EXPECT_EQ(a.channels, 1);
            EXPECT_TRUE(a.samples == device) << extension << ": " << a.samples.size() << " samples";
        }
        RunResult raw = run({programPath("zub_render"), sc, "-"});
        EXPECT_EQ(raw.status, 0);
        EXPECT_TRUE(asSamples(Bytes(raw.out.begin(), raw.out.end())) == device);
    }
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
        EXPECT_NEAR(static_cast<double>(a.samples.size()), 8580.0, 100.0);
    }
}

TEST(Render, SummaryLineAndNoProgressWithoutATerminal)
{
    TempDir dir;
    RunResult r = run({programPath("zub_render"), conformancePath("four-random.sc"), dir.file("x.wav")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, dir.file("x.wav") + ": 6 rows, 0.39 seconds\n");
    RunResult raw = run({programPath("zub_render"), conformancePath("one-note.sc"), "-"});
    EXPECT_EQ(raw.err, "standard output: 2 rows, 0.22 seconds\n");
}

TEST(Render, ProgressBarOnATerminal)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    TempDir dir;
    RunOptions options;
    options.stderrPath = ptsname(master);
    RunResult r = run({programPath("zub_render"), conformancePath("four-random.sc"), dir.file("x.wav")},
                      options);
    EXPECT_EQ(r.status, 0);
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::string screen;
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
        screen.append(buffer, static_cast<std::size_t>(n));
    close(master);
    EXPECT_NE(screen.find("rows"), std::string::npos) << screen;
    EXPECT_NE(screen.find("/6 rows"), std::string::npos) << screen;
    // The bar is cleared before the summary line.
    const std::string summary = "\r\033[K" + dir.file("x.wav") + ": 6 rows, 0.39 seconds";
    EXPECT_NE(screen.find(summary), std::string::npos) << screen;
}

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
        {{prog}, "usage: zub_render soundcode outfile\n"},
        {{prog, good}, "usage: zub_render soundcode outfile\n"},
        {{prog, good, dir.file("a.wav"), "x"}, "usage: zub_render soundcode outfile\n"},
        {{prog, dir.file("missing.sc"), dir.file("keep.wav")}, "unable to open soundcode file\n"},
        {{prog, dir.path(), dir.file("keep.wav")}, "unable to read soundcode file\n"},
        {{prog, conformancePath("cut-pair.sc"), dir.file("keep.wav")}, "unexpected end of file\n"},
        {{prog, good, dir.file("no/such/folder/a.wav")}, "unable to create output file\n"},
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

TEST(Render, UnknownExtensionNamesThoseThatWork)
{
    TempDir dir;
    for (const char *name : {"song.xyz", "song", "folder.wav/song"}) {
        RunResult r = run({programPath("zub_render"), conformancePath("one-note.sc"), dir.file(name)});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("unknown output format"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(".wav .flac .ogg"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("- for raw samples"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST(Render, FullStandardOutputFails)
{
    RunOptions options;
    options.stdoutPath = "/dev/full";
    RunResult r = run({programPath("zub_render"), conformancePath("four-random.sc"), "-"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "unable to write standard output\n");
}

} // namespace
