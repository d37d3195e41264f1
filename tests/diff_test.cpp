// zub_diff: two songs, soundcode or song files, compared by their
// flattenings; exit status 0 when the same, 1 when they differ, 2 on an
// error.

#include <gtest/gtest.h>

#include "tests/support.h"

namespace {

// Runs zub_diff as a program on songs written into a temporary directory and checks its exit
// status, standard output and standard error to the byte. The first test feeds it pairs of song
// texts, mostly made by replacing one part of a small base song. The second mixes song files,
// hand-built soundcode and a pipe, with the soundcode encoding that same base. The last gives it
// bad arguments, broken input and an output that can't be written. Each test walks a table of
// cases, so a new case is usually one more entry, and a change to base shifts expectations in all
// three.
std::string diff()
{
    return programPath("zub_diff");
}

// A song of two channels and two patterns; row 2 is the first row of B.
const std::string base = "zubsong 1\n"
                         "tempo 120\n"
                         "channels 2\n"
                         "echo 2 1 100 50\n"
                         "pattern A 2\n"
                         "C-3 R... 00  --- .... 00\n"
                         "... .... ..  E-3 R..I 10\n"
                         "pattern B 2\n"
                         "--- .... 00  ... .... ..\n"
                         "G-3 RD.. 3F  ... .... ..\n"
                         "order A B A\n";

// A text (base unless given) with one part replaced.
std::string edited(const std::string &from, const std::string &to, std::string text = base)
{
    // The first match is the one replaced, so the text must be long enough to pick its place. "---
    // .... 00  ... .... .." reaches pattern B's first row, because in pattern A the rest ends its
    // line and a newline follows it.
    const auto at = text.find(from);
    // A part that is not in the text is named here before replace, given npos, throws
    // std::out_of_range and ends the test.
    EXPECT_NE(at, std::string::npos) << from;
    // The text was taken by value, so base keeps its content and calls can be nested to change two
    // parts.
    return text.replace(at, from.size(), to);
}

// The soundcode of base, built by hand: row i of the flattening is A0 A1
// B0 B1 A0 A1, a hold giving the bytes above it without counter reset.
const Bytes baseBytes = {120, 1,    0,    0,    0,    1,    100,  50,
                         0x90, 0x00, 0x00, 0x00,  // C-3 R... 00  --- .... 00
                         0x10, 0x00, 0x94, 0x50,  // C-3 .... 00  E-3 R..I 10
                         0x00, 0x00, 0x14, 0x50,  // --- .... 00  E-3 ...I 10
                         0xD7, 0x3F, 0x14, 0x50,  // G-3 RD.. 3F  E-3 ...I 10
                         0x90, 0x00, 0x00, 0x00,
                         0x10, 0x00, 0x94, 0x50};

// The sample numbers follow from the row length. 5500 samples at 0.250 s make 22000 a second, and
// a row at tempo 120 takes 2750 of them. Row 3 thus starts at 8250, and its changed note is first
// heard at 8251. The six rows of base end at 16500, yet the song has 19250 samples, one row's
// length more. In the same way the silent song of one row lasts 5500 samples, and that is where it
// parts from the song of two.
TEST(Diff, NamesWhatChanged)
{
    // Pattern A is played as rows 0 to 1 and 4 to 5, and its second row holds the first note. One
    // edited note therefore changes four cells, and with --max 1 one is printed and 3 more are
    // counted.
    const struct {
        const char *what;
        // Pattern names and pattern rows in the output come from a. In the case with three
        // channels b keeps its six rows in a single pattern, but row 5 is still reported as row 1
        // of pattern A.
        std::string a, b;  // song file texts
        // Placed before the two paths. The value of --max is given both as an argument of its own
        // and after an equals sign.
        std::vector<std::string> options;
        int status;
        // The whole standard output. Rows count from 0 and channels from 1, in the text and in the
        // JSON alike.
        std::string out;
    } cases[] = {
        {"the same song", base, base, {}, 0, ""},
        {"one note in a pattern played once",
         base, edited("G-3 RD.. 3F", "A-3 RD.. 3F"), {}, 1,
         "row 3 (pattern B, row 1), channel 1: G-3 RD.. 3F → A-3 RD.. 3F\n"
         "first sample that differs: 8251 (0.375 s)\n"},
        {"one note in a pattern played twice, with the holds after it",
         base, edited("C-3 R... 00", "D-3 R... 00"), {}, 1,
         "row 0 (pattern A, row 0), channel 1: C-3 R... 00 → D-3 R... 00\n"
         "row 1 (pattern A, row 1), channel 1: C-3 .... 00 → D-3 .... 00\n"
         "row 4 (pattern A, row 0), channel 1: C-3 R... 00 → D-3 R... 00\n"
         "row 5 (pattern A, row 1), channel 1: C-3 .... 00 → D-3 .... 00\n"
         "first sample that differs: 150 (0.007 s)\n"},
        {"at most --max cells, then a count",
         base, edited("C-3 R... 00", "D-3 R... 00"), {"--max", "1"}, 1,
         "row 0 (pattern A, row 0), channel 1: C-3 R... 00 → D-3 R... 00\n"
         "and 3 more changed cells, 4 in all\n"
         "first sample that differs: 150 (0.007 s)\n"},
        {"the header: tempo and echo",
         base, edited("echo 2 1", "echo 2 2", edited("tempo 120\n", "tempo 0\n")), {"--max=0"}, 1,
         "tempo: 120 → 0 (138)\n"
         "channel 2 echo: d1 f100 m50 → d2 f100 m50\n"
         "first sample that differs: 2376 (0.108 s)\n"},
        {"a rest's resonance is not heard",
         base, edited("--- .... 00  ... .... ..", "--- .... 2A  ... .... .."), {}, 1,
         "row 2 (pattern B, row 0), channel 1: --- .... 00 → --- .... 2A\n"
         "the samples are the same, though the bytes differ\n"},
        {"a longer order: the common rows compared, the samples part where A ends",
         base, edited("order A B A", "order A B A B"), {}, 1,
         "rows: 6 → 8 (0 to 5 compared)\n"
         "first sample that differs: 16500 (0.750 s)\n"},
        {"the same samples as far as the shorter goes: they part where it ends",
         "zubsong 1\ntempo 120\nchannels 1\npattern A 1\n--- .... 00\norder A\n",
         "zubsong 1\ntempo 120\nchannels 1\npattern A 1\n--- .... 00\norder A A\n", {}, 1,
         "rows: 1 → 2 (0 to 0 compared)\n"
         "first sample that differs: 5500 (0.250 s)\n"},
        {"another channel count: the common channels compared",
         base,
         "zubsong 1\ntempo 120\nchannels 3\necho 2 1 100 50\npattern A 6\n"
         "C-3 R... 00  --- .... 00  C-5 R... 00\n"
         "... .... ..  E-3 R..I 10  ... .... ..\n"
         "--- .... 00  ... .... ..  ... .... ..\n"
         "G-3 RD.. 3F  ... .... ..  ... .... ..\n"
         "C-3 R... 00  --- .... 00  ... .... ..\n"
         "... .... ..  F-3 R..I 10  ... .... ..\n"
         "order A\n",
         {}, 1,
         "channels: 2 → 3 (1 to 2 compared)\n"
         "row 5 (pattern A, row 1), channel 2: E-3 R..I 10 → F-3 R..I 10\n"
         "first sample that differs: 2 (0.000 s)\n"},
        {"JSON",
         base, edited("G-3 RD.. 3F", "A-3 RD.. 3F"), {"--json"}, 1,
         "{\"same\":false,\"tempo\":[120,120],\"channels\":[2,2],\"rows\":[6,6],\"samples\":[19250,19250],"
         "\"echoes\":[],\"cells\":[{\"row\":3,\"pattern\":\"B\",\"patternRow\":1,\"channel\":1,"
         "\"a\":\"G-3 RD.. 3F\",\"b\":\"A-3 RD.. 3F\"}],\"changedCells\":1,\"sameSamples\":false,"
         "\"firstDifferentSample\":8251,\"firstDifferentSecond\":0.375}\n"},
        {"JSON of the same song", base, base, {"--json"}, 0,
         "{\"same\":true,\"tempo\":[120,120],\"channels\":[2,2],\"rows\":[6,6],\"samples\":[19250,19250],"
         "\"echoes\":[],\"cells\":[],\"changedCells\":0,\"sameSamples\":true,"
         "\"firstDifferentSample\":null,\"firstDifferentSecond\":null}\n"},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The same two files are overwritten for each case, so nothing carries over from the one
        // before.
        writeText(dir.file("a.zubsong"), c.a);
        writeText(dir.file("b.zubsong"), c.b);
        std::vector<std::string> argv = {diff()};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), {dir.file("a.zubsong"), dir.file("b.zubsong")});
        const RunResult r = run(argv);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Differences are a result and not an error, so standard error stays empty with status 1
        // too.
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out);
    }
}

// Either side may be soundcode or a song file, from a file or a pipe; a
// cell names its pattern where A is a song file.
TEST(Diff, SoundcodeOrSongFileOnEitherSide)
{
    // The files are written once and shared by the cases, which only read them.
    TempDir dir;
    writeText(dir.file("base.zubsong"), base);
    writeBytes(dir.file("base.sc"), baseBytes);
    Bytes changed = baseBytes;
    // The header takes 8 bytes and a row 4, a note byte and a voice byte for each of two channels,
    // so index 20 is the note byte of row 3, channel 1. Going from 0xD7 to 0xD9 raises the note by
    // two semitones and leaves the R and D flags as they are.
    changed[8 + 4 * 3] = 0xD9;  // row 3, channel 1: A-3 for G-3
    writeBytes(dir.file("changed.sc"), changed);
    // A short last row: channel 2's pair is missing.
    Bytes cut = baseBytes;
    // 32 bytes become 30. The cut falls between two pairs, so the file is still accepted and the
    // lost cell is shown as "end". Row 5 starts at 5 x 2750 = 13750, the first sample that
    // differs.
    cut.resize(cut.size() - 2);
    writeBytes(dir.file("cut.sc"), cut);

    // The part of the output that the cases with changed.sc share. The row in front of it differs,
    // since a pattern can be named only where the first song is a song file.
    const std::string cell = "channel 1: G-3 RD.. 3F → A-3 RD.. 3F\n"
                             "first sample that differs: 8251 (0.375 s)\n";
    const struct {
        // A "-" as a or b stands for standard input, and stdinPath then names the file that is fed
        // to it. It is empty when both songs are read from files.
        std::string a, b, stdinPath;
        int status;
        std::string out;
    } cases[] = {
        {"base.zubsong", "base.sc", "", 0, ""},
        {"base.sc", "-", "base.zubsong", 0, ""},
        {"base.zubsong", "changed.sc", "", 1, "row 3 (pattern B, row 1), " + cell},
        {"base.sc", "changed.sc", "", 1, "row 3, " + cell},
        {"-", "changed.sc", "base.sc", 1, "row 3, " + cell},
        {"base.sc", "cut.sc", "", 1,
         "row 5, channel 2: E-3 R..I 10 → end\n"
         "first sample that differs: 13750 (0.625 s)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.a + " " + c.b);
        // Used by the piped run alone. There cat reads the file as its standard input, and
        // zub_diff, passed to the shell as $0, gets the pipe.
        RunOptions options;
        if (!c.stdinPath.empty())
            options.stdinPath = dir.file(c.stdinPath);
        // "-" must reach the program as it is, while the other names get the directory in front.
        const auto path = [&](const std::string &name) { return name == "-" ? name : dir.file(name); };
        // Through a pipe, where standard input is one.
        const RunResult r = c.stdinPath.empty()
                                ? run({diff(), path(c.a), path(c.b)})
                                : run({"/bin/sh", "-c", "cat | \"$0\" \"$1\" \"$2\"", diff(), path(c.a), path(c.b)},
                                      options);
        // A shell pipeline ends with the status of its last command, so in the piped run this is
        // still the status of zub_diff and not of cat.
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out);
    }
}

// Every error has status 2, since 1 means that the songs differ.
TEST(Diff, ErrorsHaveStatus2)
{
    TempDir dir;
    // Follows the message when the arguments can't be parsed. Errors found later, and "-" given
    // twice, come without it.
    const std::string usage = "usage: zub_diff [--max N] [--json] a b\n";
    writeText(dir.file("song.zubsong"), base);
    writeText(dir.file("bad.zubsong"), edited("order A B A", "order A C"));
    // The second byte, 1, means two channels, as in baseBytes. The header then needs 2 + 2 x 3 = 8
    // bytes, and 4 are there.
    writeBytes(dir.file("header.sc"), {120, 1, 0, 0});
    // One channel makes a header of 5 bytes. Row 0 is the complete pair 0x90 0x00, and row 1 has
    // its note byte but no voice byte.
    writeBytes(dir.file("pair.sc"), {120, 0, 0, 0, 0, 0x90, 0x00, 0x90});
    const struct {
        std::vector<std::string> arguments;
        // Empty for an ordinary run. Writes to /dev/full fail for lack of space, and an input
        // error must still be the one reported there. The last case needs --json, because equal
        // songs print nothing without it and no write would fail.
        std::string stdoutPath;
        // A leading "@" stands for the temporary directory, whose path isn't known until the test
        // runs.
        std::string err;
    } cases[] = {
        {{"song.zubsong"}, "", usage},
        {{"--max", "x", "song.zubsong", "song.zubsong"}, "",
         "--max takes a whole number from 0 to 1000000000, not \"x\"\n" + usage},
        {{"--color", "song.zubsong", "song.zubsong"}, "", "unknown option --color\n" + usage},
        {{"-", "-"}, "", "only one of the songs can come from standard input\n"},
        {{"missing.sc", "song.zubsong"}, "", "@missing.sc: No such file or directory\n"},
        {{"song.zubsong", "bad.zubsong"}, "", "@bad.zubsong:11: error: the order names pattern \"C\", which is not defined\n"},
        {{"header.sc", "song.zubsong"}, "", "@header.sc: the file is cut inside its header, after 4 of its 8 bytes\n"},
        {{"song.zubsong", "pair.sc"}, "",
         "@pair.sc: the file is cut between the note byte and the voice byte of row 1, channel 1\n"},
        {{"song.zubsong", "header.sc"}, "/dev/full", "@header.sc: the file is cut inside its header, after 4 of its 8 bytes\n"},
        {{"song.zubsong", "bad.zubsong"}, "/dev/full", "@bad.zubsong:11: error: the order names pattern \"C\", which is not defined\n"},
        {{"song.zubsong", "song.zubsong", "--json"}, "/dev/full", "standard output: No space left on device\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {diff()};
        // An argument with a dot that doesn't start with "-" is a file in the directory. Options,
        // their values and "-" are passed on unchanged.
        for (const std::string &a : c.arguments)
            argv.push_back(a.find('.') != std::string::npos && a[0] != '-' ? dir.file(a) : a);
        // These cases have no label, so the last argument marks a failure.
        SCOPED_TRACE(argv.back());
        RunOptions options;
        options.stdoutPath = c.stdoutPath;
        const RunResult r = run(argv, options);
        EXPECT_EQ(r.status, 2);
        std::string err = c.err;
        if (err[0] == '@')
            err = dir.path() + "/" + err.substr(1);
        EXPECT_EQ(r.err, err);
    }
}

} // namespace
