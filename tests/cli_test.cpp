// What every program shares on its command line and its standard streams:
// --help and --version, and text that cannot be written.

#include <gtest/gtest.h>

#include "tests/support.h"

namespace {

const char *const programs[] = {"zub_convert", "zub_play", "zub_render", "zub_dump", "zub_import", "zub_build", "zub_diff"};

TEST(CommandLine, HelpAndVersion)
{
    for (const char *name : programs) {
        SCOPED_TRACE(name);
        for (const char *option : {"-h", "--help"}) {
            RunResult r = run({programPath(name), option});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out.rfind("usage: ", 0), 0u) << r.out;
            EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
            // It reads on a terminal of 80 columns without a wrapped line.
            std::size_t start = 0;
            for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
                EXPECT_LE(end - start, 80u) << r.out.substr(start, end - start);
        }
        RunResult v = run({programPath(name), "--version"});
        EXPECT_EQ(v.status, 0);
        EXPECT_EQ(v.out, std::string(name) + " " ZUB_VERSION "\n");
    }
}

// zub_play and zub_convert take only those exact arguments as options: a
// file may be called anything else, a dash and all.
TEST(CommandLine, OtherArgumentsKeepTheirMeaning)
{
    TempDir dir;
    writeText(dir.file("-x.score"), "120 1 0 0 0\n");
    RunOptions inDir;
    inDir.cwd = dir.path();
    RunResult converted = run({programPath("zub_convert"), "-x.score", "--helpful"}, inDir);
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(readBytes(dir.file("--helpful")), (Bytes{0x78, 0x00, 0x00, 0x00, 0x00}));
    // With two arguments --help is a file name.
    RunResult named = run({programPath("zub_convert"), "--help", "x"}, inDir);
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.err, "unable to open input file\n");
    Played played = playWithFakeDevice(dir.file("--helpful"));
    EXPECT_EQ(played.result.status, 0);
    EXPECT_EQ(played.samples.size(), 2u * 2750);
}

// Text that cannot be written ends the program at once with status 1.
TEST(CommandLine, TextThatCannotBeWritten)
{
    RunOptions full;
    full.stdoutPath = "/dev/full";
    full.timeoutSeconds = 20;
    RunResult dump = run({programPath("zub_dump"), "/dev/zero"}, full);
    EXPECT_FALSE(dump.timedOut);
    EXPECT_EQ(dump.status, 1);
    EXPECT_EQ(dump.err, "standard output: No space left on device\n");

    full.env = {{"LD_PRELOAD", fakeDevicePath()}, {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    TempDir dir;
    full.env.emplace_back("ZUB_FAKEDSP_CAPTURE", dir.file("capture"));
    RunResult play = run({programPath("zub_play"), conformancePath("four-random.sc")}, full);
    EXPECT_EQ(play.status, 1);
    EXPECT_EQ(play.err, "unable to write standard output\n");
}

TEST(CommandLine, DumpReadsStandardInputAndRefusesItsOwnInput)
{
    TempDir dir;
    const std::string song = conformancePath("four-random.sc");
    RunOptions fromStdin;
    fromStdin.stdinPath = song;
    EXPECT_EQ(run({programPath("zub_dump"), "-"}, fromStdin).out, run({programPath("zub_dump"), song}).out);

    writeBytes(dir.file("self.sc"), readBytes(song));
    RunResult self = run({"/bin/sh", "-c", "exec \"$0\" \"$1\" >> \"$1\"", programPath("zub_dump"), dir.file("self.sc")});
    EXPECT_EQ(self.status, 1);
    EXPECT_EQ(self.err, "input and output are the same file\n");
    EXPECT_EQ(readBytes(dir.file("self.sc")), readBytes(song));

    writeText(dir.file("song.score"), "120 1 2 128 64\n1 0 33 0 0 0\n");
    RunResult score = run({programPath("zub_dump"), dir.file("song.score")});
    EXPECT_EQ(score.status, 0);
    EXPECT_EQ(score.err, dir.file("song.score") + " looks like a score text: convert it with zub_convert first\n");
}

// zub_render and zub_import read their options through one table: values
// after a space or an "=", options anywhere, "--" ending them.
TEST(CommandLine, OptionsOfTheTable)
{
    const std::string sc = conformancePath("one-note.sc");
    const std::string midi = std::string(ZUB_EXAMPLES_DIR) + "/tune.mid";
    const std::string render = "usage: zub_render [options] soundcode outfile\n";
    const std::string import = "usage: zub_import [options] midifile out\n";
    const struct {
        std::vector<std::string> argv;
        int status;
        std::string err;  // "" where it only has to succeed
    } cases[] = {
        {{"zub_render", "--gain=6", sc, "-"}, 0, ""},
        {{"zub_render", sc, "--gain", "-6", "-"}, 0, ""},
        {{"zub_render", "--normalize=1", sc, "-"}, 1, "--normalize takes no value\n" + render},
        {{"zub_render", sc, "-", "--gain"}, 1, "--gain needs a value\n" + render},
        {{"zub_render", "--", "--gain", "-"}, 1, "--gain: No such file or directory\n"},
        {{"zub_render", sc}, 1, render},
        {{"zub_import", "--tempo=100", "--transpose", "-12", midi, "-"}, 0, ""},
        {{"zub_import", midi, "-", "--tempo"}, 1, "--tempo needs a value\n" + import},
        {{"zub_import", "--decay=1", midi, "-"}, 1, "--decay takes no value\n" + import},
        // A number is whole or refused: nothing may follow its digits.
        {{"zub_import", "--tempo", "12x", midi, "-"}, 1, "--tempo takes a whole number from 1 to 255, not \"12x\"\n" + import},
        {{"zub_render", "--mute", "1,2x", sc, "-"}, 1, "--mute takes a whole number from 1 to 256, not \"2x\"\n" + render},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = c.argv;
        argv[0] = programPath(argv[0]);
        SCOPED_TRACE(c.argv[1]);
        RunResult r = run(argv);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status != 0) {
            EXPECT_EQ(r.err, c.err);
        }
    }
}

// ZUB_SIMD names an instruction set; anything else is refused by the
// programs that render, before they read a byte.
TEST(CommandLine, ZubSimdNamesAnInstructionSet)
{
    RunOptions neon;
    neon.env = {{"ZUB_SIMD", "neon"}, {"LD_PRELOAD", fakeDevicePath()}, {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    TempDir dir;
    neon.env.emplace_back("ZUB_FAKEDSP_CAPTURE", dir.file("capture"));
    const std::string sc = conformancePath("one-note.sc");
    for (const std::vector<std::string> &argv :
         {std::vector<std::string>{programPath("zub_render"), sc, "-"}, {programPath("zub_play"), sc}}) {
        SCOPED_TRACE(argv[0]);
        RunResult r = run(argv, neon);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "ZUB_SIMD=neon: not one of sse2, avx2, avx512\n");
        EXPECT_EQ(r.out, "");
    }
    // Each name this processor runs renders.
    for (const char *name : {"sse2", "avx2", "avx512", ""}) {
        RunOptions named;
        named.env = {{"ZUB_SIMD", name}};
        RunResult r = run({programPath("zub_render"), sc, "-"}, named);
        const bool runs = r.err.find("this CPU has no") == std::string::npos;
        EXPECT_EQ(r.status, runs ? 0 : 1) << name << ": " << r.err;
    }
}

} // namespace
