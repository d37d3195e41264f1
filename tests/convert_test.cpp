// zub_convert, run as a program on small score texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <atomic>
#include <thread>
#include <unistd.h>

#include "convert/zub_convert.h"
#include "tests/support.h"

namespace {

// One conversion with its full outcome. The score is a std::string because some texts hold NUL
// bytes, and err is compared after the warnings are taken out, since many of these odd texts draw
// some.
struct ConvertCase {
    const char *name;
    std::string score;
    Bytes expected;
    std::string err;
    int status;
};

// Leaves both files in the caller's folder, so the caller can look at out.sc afterwards or put an
// older one there beforehand.
RunResult convert(const TempDir &dir, const std::string &score)
{
    writeText(dir.file("in.score"), score);
    return run({programPath("zub_convert"), dir.file("in.score"), dir.file("out.sc")});
}

// Two shapes count: a single warning, and the closing line that says how many there were when not
// all are shown.
bool isWarning(const std::string &line)
{
    return line.find(": warning: ") != std::string::npos ||
           line.find(" warnings in all, the first ") != std::string::npos;
}

// Standard error without the warnings.
std::string withoutWarnings(const std::string &err)
{
    // Collects one line at a time and drops it if it is a warning. Text after the last newline is
    // kept as it is, so a message that lacks its newline still shows up in a comparison.
    std::string kept, line;
    for (char c : err) {
        line += c;
        if (c == '\n') {
            if (!isWarning(line))
                kept += line;
            line.clear();
        }
    }
    return kept + line;
}

// Just the warnings, each as LINE: WHAT.
std::vector<std::string> warningsIn(const std::string &err)
{
    // Looks for the end of the file name, ".score:", and takes the rest of that line. From
    // "in.score:2: warning: note 64 ..." it makes "2: note 64 ...". The closing count line also
    // has the file name but not the tag " warning: ", so it is skipped and does not add to the
    // number found.
    std::vector<std::string> found;
    std::size_t at = 0;
    while ((at = err.find(".score:", at)) != std::string::npos) {
        at += 7;
        const std::size_t end = err.find('\n', at);
        std::string w = err.substr(at, end - at);
        const std::string tag = " warning: ";
        const auto t = w.find(tag);
        if (t == std::string::npos)
            continue;
        w.replace(t, tag.size(), " ");
        found.push_back(w);
    }
    return found;
}

// A count of zero or less gives an empty string.
std::string repeat(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// The first argument is a copy that is extended and returned, so calls can be nested, as the case
// with 770 header tokens does.
Bytes concat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const char tooLong[] = "token too long\n";

// The tokens of the header each become one byte: tempo, channel count less one, then three values
// per channel. After that every three tokens make one byte: the first flag sets 0x80, the second
// 0x40, and the number is ORed in. So "1 0 33" is 0x80 | 0x21 = 0xA1 and "0 1 12" is 0x40 | 0x0C =
// 0x4C. Each row has two such bytes per channel.
TEST(Convert, ScoreTextsGiveTheirExactBytes)
{
    using namespace std::string_literals;
    // The s suffix keeps NUL bytes inside a text, where a plain literal would end at the first
    // one. Some of these literals are split, as in "\0" "1", because "\01" would be read as a
    // single octal escape. Channel counts wrap in their byte: 257 is stored as 0, which means one
    // channel, and 0 is stored as 0xFF, which means 256 channels and so 2 + 256 * 3 = 770 header
    // tokens.
    const ConvertCase cases[] = {
        {"one channel, one row", "120 1 2 128 64\n1 0 33 0 0 0\n",
         {0x78, 0x00, 0x02, 0x80, 0x40, 0xA1, 0x00}, "", 0},
        {"header only", "120 1 0 0 0\n", {0x78, 0x00, 0x00, 0x00, 0x00}, "", 0},
        {"flag pairs", "120 1 0 0 0 1 0 33 0 1 0 0 1 12 1 0 63\n",
         {0x78, 0x00, 0x00, 0x00, 0x00, 0xA1, 0x40, 0x4C, 0xBF}, "", 0},
        {"flags test only the first character", "1 1 0 0 0 10 1x 5 x 2 0 1 11 7\n",
         {0x01, 0x00, 0x00, 0x00, 0x00, 0xC5, 0x00, 0xC7}, "", 0},
        {"third token is ORed unmasked", "1 1 0 0 0 0 0 64 0 0 128 1 0 200 0 0 255\n",
         {0x01, 0x00, 0x00, 0x00, 0x00, 0x40, 0x80, 0xC8, 0xFF}, "", 0},
        {"the last number counts without a separator", "120 1 0 0 0", {0x78, 0x00, 0x00, 0x00, 0x00}, "", 0},
        {"and so does the last of a row", "120 1 0 0 0\n1 0 33 0 0 0", {0x78, 0x00, 0x00, 0x00, 0x00, 0xA1, 0x00}, "", 0},
        {"unfinished body byte is not written", "120 1 0 0 0 1 0 33 0 1\n",
         {0x78, 0x00, 0x00, 0x00, 0x00, 0xA1}, "", 0},
        {"runs of separators", " \t\n120\t\t1  0\n\n0 \t 0 \n", {0x78, 0x00, 0x00, 0x00, 0x00}, "", 0},
        {"empty input", "", {}, "", 0},
        {"separators only", " \n\t \n", {}, "", 0},
        {"header values keep their low 8 bits", "300 1 -1 +5 256\n", {0x2C, 0x00, 0xFF, 0x05, 0x00}, "", 0},
        {"values read like strtol", "12ab 1 x -0 \v7\n", {0x0C, 0x00, 0x00, 0x00, 0x07}, "", 0},
        {"carriage return attached to a number", "120\r 1\r 2 128 64\r\n1\r 0 33\r 0 0 0\r\n",
         {0x78, 0x00, 0x02, 0x80, 0x40, 0xA1, 0x00}, "", 0},
        {"carriage return alone is a token of value 0", "120 \r 1 0 0 0\n",
         {0x78, 0xFF, 0x01, 0x00, 0x00, 0x00}, "", 0},
        {"carriage-return line ends merge tokens", "120 1 2 128 64\r1 0 33 0 0 0\r",
         {0x78, 0x00, 0x02, 0x80, 0x40, 0x00}, "", 0},
        {"a merged token that grows too long", "120 1 2 128\r100 0\n", {}, tooLong, 1},
        {"six characters are accepted", "123456 1 000002 0 0\n", {0x40, 0x00, 0x02, 0x00, 0x00}, "", 0},
        {"seven characters are too long", "120 1234567 0\n", {}, tooLong, 1},
        {"NUL ends a token's value and counts toward its length",
         "120 1 5\0\0\0\0\0 9\0x 0 \0\x31 \0" "1 7\0" "9\n"s,
         {0x78, 0x00, 0x05, 0x09, 0x00, 0x07}, "", 0},
        {"NUL as a seventh character", "120 5\0\0\0\0\0\0\n"s, {}, tooLong, 1},
        {"channel count 257 is one channel", "120 257 1 2 3 1 0 5 0 0 0\n",
         {0x78, 0x00, 0x01, 0x02, 0x03, 0x85, 0x00}, "", 0},
        {"channel count 0 makes 770 header tokens", "120 0 " + repeat("7 ", 768) + "1 0 5 0 0 0\n",
         concat(concat({0x78, 0xFF}, Bytes(768, 0x07)), {0x85, 0x00}), "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder, so an out.sc found afterwards can only come from this
        // conversion.
        TempDir dir;
        RunResult r = convert(dir, c.score);
        EXPECT_EQ(r.status, c.status);
        // Standard error is compared without its warnings, which have tests of their own below;
        // here only errors matter.
        EXPECT_EQ(withoutWarnings(r.err), c.err);
        EXPECT_EQ(r.out, "");
        // A failed conversion leaves no file behind.
        EXPECT_EQ(fileExists(dir.file("out.sc")), c.status == 0);
        EXPECT_EQ(readBytes(dir.file("out.sc")), c.expected);
    }
}

// Each name stands for a group of files: .score is the input, .status and .stderr hold the
// outcome, and .expected holds the bytes. A case that must fail has no .expected file, and then
// the output must be absent too.
TEST(Convert, ConformanceCases)
{
    for (const char *name : {"convert-overview", "convert-crlf", "convert-flags-and-or",
                             "convert-too-long", "convert-no-final-separator"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string base = conformancePath(name);
        RunResult r = run({programPath("zub_convert"), base + ".score", dir.file("out.sc")});
        EXPECT_EQ(r.status, std::stoi(readText(base + ".status")));
        EXPECT_EQ(withoutWarnings(r.err), readText(base + ".stderr"));
        // No expected file: the converter leaves none behind.
        EXPECT_EQ(fileExists(dir.file("out.sc")), fileExists(base + ".expected"));
        if (fileExists(base + ".expected")) {
            EXPECT_EQ(readBytes(dir.file("out.sc")), readBytes(base + ".expected"));
        }
    }
}

TEST(Convert, WrongArgumentCountPrintsUsage)
{
    TempDir dir;
    const std::string prog = programPath("zub_convert");
    // None, one and three arguments; only two are accepted. In the last case "b" would be the
    // output, and it must not be created before the count is checked.
    for (const auto &argv : std::vector<std::vector<std::string>>{
             {prog}, {prog, dir.file("a")}, {prog, dir.file("a"), dir.file("b"), dir.file("c")}}) {
        RunResult r = run(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "usage: zub_convert <infile> <outfile>\n");
        EXPECT_FALSE(fileExists(dir.file("b")));
    }
}

// Each of the four runs stops at a different stage, namely opening the input, creating the output,
// reading and writing, and each stage has its own message.
TEST(Convert, FileFailures)
{
    TempDir dir;
    const std::string prog = programPath("zub_convert");
    writeText(dir.file("in.score"), "120 1 0 0 0 1 0 33 0 0 0\n");

    RunResult missingInput = run({prog, dir.file("missing.score"), dir.file("out.sc")});
    EXPECT_EQ(missingInput.status, 1);
    EXPECT_EQ(missingInput.err, "unable to open input file\n");
    EXPECT_FALSE(fileExists(dir.file("out.sc"))) << "the output is opened only after the input";

    RunResult missingFolder = run({prog, dir.file("in.score"), dir.file("no/such/out.sc")});
    EXPECT_EQ(missingFolder.status, 1);
    EXPECT_EQ(missingFolder.err, "unable to create output file\n");

    // On Linux a folder can be opened for reading and only the read itself fails, so this gives
    // the message for reading and not the one for opening.
    RunResult directoryInput = run({prog, dir.path(), dir.file("out.sc")});
    EXPECT_EQ(directoryInput.status, 1);
    EXPECT_EQ(directoryInput.err, "unable to read input file\n");

    // /dev/full opens normally and refuses every write for lack of space, which reaches the write
    // failure without filling a disk.
    RunResult fullDevice = run({prog, dir.file("in.score"), "/dev/full"});
    EXPECT_EQ(fullDevice.status, 1);
    EXPECT_EQ(fullDevice.err, "unable to write output file\n");
}

TEST(Convert, ExistingOutputIsTruncated)
{
    TempDir dir;
    // The old content is far longer than the five bytes of the new song, so any part of it left at
    // the end would show.
    writeBytes(dir.file("out.sc"), Bytes(100, 0xEE));
    RunResult r = convert(dir, "120 1 0 0 0\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readBytes(dir.file("out.sc")), (Bytes{0x78, 0x00, 0x00, 0x00, 0x00}));
}

TEST(Convert, NewOutputHasMode0700BeforeTheUmask)
{
    TempDir dir;
    // The program inherits the umask of the test, so clearing it here shows the mode the converter
    // asks for. It is put back right after the run, before an assertion can leave the test early.
    mode_t old = umask(0);
    RunResult r = convert(dir, "120 1 0 0 0\n");
    umask(old);
    ASSERT_EQ(r.status, 0);
    struct stat st;
    ASSERT_EQ(stat(dir.file("out.sc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// Calls the converter's own function for all 256 byte values. Carriage return, vertical tab and
// NUL are therefore parts of a token, which the cases above with odd line ends depend on.
TEST(Convert, OnlySpaceTabAndLineFeedSeparate)
{
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(isWhitespace(static_cast<std::uint8_t>(b)), b == ' ' || b == '\t' || b == '\n')
            << "byte " << b;
}

// Each kind of warning, with the line it names; the bytes are those the
// same text gives without them.
TEST(Convert, WarningsNameTheLineAndWhatIsQuestionable)
{
    using namespace std::string_literals;
    // Two cases need some arithmetic. The note 300 is 0x12C, whose low byte 0x2C is 44 with both
    // flag bits clear. At tempo 120 a 16th is 2750 samples, so an echo of 24 makes 66000, which
    // wraps at 65536 to 464, while 23 make 63250 and still fit.
    const struct {
        const char *name;
        std::string score;
        // In the form warningsIn gives them, the line number and then the text, in the order
        // printed. A note and a resonance above 63 are one kind of warning, so a line that has
        // both, as in the last case, lists only the first.
        std::vector<std::string> warnings;
    } cases[] = {
        {"a clean song", "120 1 2 128 64\n1 0 33 0 0 0\n", {}},
        {"a note above 63", "120 1 0 0 0\n0 0 64 0 0 0\n",
         {"2: note 64 is above 63: it sets the decay flag (0x40) and gives note 0"}},
        {"a resonance above 63", "120 1 0 0 0\n0 0 1 0 0 200\n",
         {"2: resonance 200 is above 63: it sets the glide flag (0x80) and the impulse waveform "
          "flag (0x40) and gives resonance 8"}},
        {"a value past 255", "120 1 0 0 0\n0 0 300 0 0 0\n",
         {"2: note 300 is above 63: it keeps its low 8 bits (0x2C), it sets no flag and gives note 44"}},
        {"flags other than 0 and 1", "120 1 0 0 0\n2 0 1 0 0 0\n0 0 1 10 0 0\n",
         {"2: counter reset flag \"2\" is neither 0 nor 1: it counts as clear",
          "3: glide flag \"10\" is neither 0 nor 1: it counts as set"}},
        {"header values outside 0..255", "300 1\n0 256 0\n",
         {"1: tempo is 300, outside 0..255: it is taken as 44",
          "2: feedback of channel 0 is 256, outside 0..255: it is taken as 0"}},
        {"channel counts outside 1..256", "120 0\n", {"1: channel count 0 is outside 1..256: it is taken as 256 channels",
                                                       "1: the score ends inside the header: 2 of its 770 numbers"}},
        {"numbers that are not plain", "120 1 0x21 0 0\n0 0 1.5 0 0 +3\n",
         {"1: \"0x21\" is not a plain decimal number: it is read as 0",
          "2: \"1.5\" is not a plain decimal number: it is read as 1"}},
        {"a carriage-return line end", "120 1 0 0 0\r\n0 0 1 0 0 0\n",
         {"1: carriage return at the end of the line: save the score with Unix line ends"}},
        {"a lone carriage return", "120 1 0 0 0\n\r 0 0 1 0 0 0\n",
         {"2: a carriage return standing alone is a number of its own (0) and shifts every later "
          "number: save the score with Unix line ends",
          "2: the last row is incomplete: 1 of its 6 numbers (6 for each channel)"}},
        {"carriage returns alone between lines", "120 1 0 0 0\n0 0 1 0 0\r0\n",
         {"2: carriage return inside \"0\\r0\": lines that end in a carriage return alone run into "
          "one number; save the score with Unix line ends",
          "2: the last row is incomplete: 5 of its 6 numbers (6 for each channel)"}},
        {"a body that ends part-way through a row", "120 2 0 0 0 0 0 0\n0 0 1 0 0 0\n",
         {"2: the last row is incomplete: 6 of its 12 numbers (6 for each channel)"}},
        {"an echo that wraps", "120 1 24 0 0\n",
         {"1: echo of channel 0: 24 16ths at tempo 120 are 66000 samples, which wrap to 464 "
          "(the longest echo at this tempo is 23 16ths)"}},
        {"one of a kind per line", "120 1 0 0 0\n0 0 64 0 0 64   \n0 0 65 0 0 0\n",
         {"2: note 64 is above 63: it sets the decay flag (0x40) and gives note 0",
          "3: note 65 is above 63: it sets the decay flag (0x40) and gives note 1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RunResult r = convert(dir, c.score);
        // A warning does not make the conversion fail: the status stays 0 and nothing else is
        // printed.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(warningsIn(r.err), c.warnings) << r.err;
        EXPECT_EQ(withoutWarnings(r.err), "");
        // The full input path has to open standard error exactly when a warning is expected, as
        // warningsIn throws the name away and could not notice a wrong one.
        EXPECT_EQ(r.err.rfind(dir.file("in.score") + ":", 0) == 0, !c.warnings.empty())
            << "each warning starts with the file name: " << r.err;
    }
}

TEST(Convert, WarningsPastTwentyAreCounted)
{
    TempDir dir;
    std::string score = "120 1 0 0 0\n";
    // The flag "2" draws one warning in each of the 30 rows, which all stand on lines of their
    // own, so none is dropped as a repeat on the same line.
    for (int i = 0; i < 30; ++i)
        score += "2 0 1 0 0 0\n";
    RunResult r = convert(dir, score);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(warningsIn(r.err).size(), 20u);
    EXPECT_NE(r.err.find(": 30 warnings in all, the first 20 shown\n"), std::string::npos) << r.err;
}

TEST(Convert, EveryExampleConvertsWithoutAWarning)
{
    // The folder holds other kinds of files too, such as a MIDI tune, so the extension picks out
    // the score texts.
    for (const auto &e : std::filesystem::directory_iterator(ZUB_EXAMPLES_DIR)) {
        if (e.path().extension() != ".score")
            continue;
        SCOPED_TRACE(e.path().string());
        TempDir dir;
        RunResult r = run({programPath("zub_convert"), e.path().string(), dir.file("out.sc")});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
}

// A failure, or the same file on both sides, leaves the target exactly as
// it was and no temporary file beside it.
TEST(Convert, AFailureChangesNothing)
{
    const std::string prog = programPath("zub_convert");
    const struct {
        const char *name;
        std::string score;
        const char *err;
    } failures[] = {
        {"too long", "120 1 0 0 0\n1 0 1234567 0 0 0\n", "token too long\n"},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        writeText(dir.file("in.score"), f.score);
        writeText(dir.file("out.sc"), "the old song");
        RunResult r = run({prog, dir.file("in.score"), dir.file("out.sc")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, f.err);
        EXPECT_EQ(readText(dir.file("out.sc")), "the old song");
        // The exact list of names would reveal a temporary file left in the folder.
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"in.score", "out.sc"}));
    }
}

TEST(Convert, SameFileOnBothSidesIsRefused)
{
    const std::string prog = programPath("zub_convert");
    TempDir dir;
    const std::string score = "120 1 0 0 0\n1 0 33 0 0 0\n";
    writeText(dir.file("song.score"), score);
    ASSERT_EQ(symlink("song.score", dir.file("link.score").c_str()), 0);
    ASSERT_EQ(link(dir.file("song.score").c_str(), dir.file("hard.score").c_str()), 0);
    // The pairs reach one file by the same name, through a symbolic link on either side, by a hard
    // link and by another spelling of the path. Comparing names would miss most of these, and a
    // hard link cannot be found by resolving paths, so the files themselves have to be compared.
    for (const auto &[in, out] : std::vector<std::pair<std::string, std::string>>{
             {"song.score", "song.score"}, {"song.score", "link.score"}, {"link.score", "song.score"},
             {"song.score", "hard.score"}, {"song.score", "./song.score"}}) {
        SCOPED_TRACE(in + " " + out);
        RunResult r = run({prog, dir.file(in), dir.file(out)});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "input and output are the same file\n");
        // The score must survive, because truncating the output would have emptied the input
        // before it was read.
        EXPECT_EQ(readText(dir.file("song.score")), score);
    }
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"hard.score", "link.score", "song.score"}));
}

TEST(Convert, ReplacingKeepsPermissionsAndFollowsLinks)
{
    const std::string prog = programPath("zub_convert");
    TempDir dir;
    writeText(dir.file("in.score"), "120 1 0 0 0\n");
    const Bytes song = {0x78, 0x00, 0x00, 0x00, 0x00};

    writeText(dir.file("kept.sc"), "old");
    // 0640 differs from the 0700 that a newly created output asks for, so the check below can tell
    // a kept mode from a fresh one.
    chmod(dir.file("kept.sc").c_str(), 0640);
    EXPECT_EQ(run({prog, dir.file("in.score"), dir.file("kept.sc")}).status, 0);
    struct stat st;
    ASSERT_EQ(stat(dir.file("kept.sc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readBytes(dir.file("kept.sc")), song);

    // Through a link the file it points to is replaced, and the link stays.
    ASSERT_EQ(mkdir(dir.file("songs").c_str(), 0755), 0);
    writeText(dir.file("songs/real.sc"), "old");
    ASSERT_EQ(symlink("songs/real.sc", dir.file("link.sc").c_str()), 0);
    EXPECT_EQ(run({prog, dir.file("in.score"), dir.file("link.sc")}).status, 0);
    // lstat describes the link itself, where stat would follow it and report the file behind it
    // even if the link had been replaced.
    ASSERT_EQ(lstat(dir.file("link.sc").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readBytes(dir.file("songs/real.sc")), song);
    EXPECT_EQ(filesIn(dir.file("songs")), std::vector<std::string>{"real.sc"});

    // A name as long as a name may be.
    const std::string longName = std::string(251, 'n') + ".sc";
    EXPECT_EQ(run({prog, dir.file("in.score"), dir.file(longName)}).status, 0);
    EXPECT_EQ(readBytes(dir.file(longName)), song);

    // Outputs that are not regular files are written in place.
    RunOptions toFile;
    // The program's standard output goes to this file, so what it writes to /dev/stdout can be
    // read back here.
    toFile.stdoutPath = dir.file("stdout.sc");
    EXPECT_EQ(run({prog, dir.file("in.score"), "/dev/stdout"}, toFile).status, 0);
    EXPECT_EQ(readBytes(dir.file("stdout.sc")), song);

    RunResult folder = run({prog, dir.file("in.score"), dir.file("songs")});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "unable to create output file: " + dir.file("songs") + " is a directory\n");
}

// A conversion ended by a signal while it waits for its input (a FIFO
// that the test holds open until then) leaves the target as it was.
TEST(Convert, SignalsLeaveTheTargetAsItWas)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        // A FIFO gives no end of input while a writer holds it open, so the program can be kept
        // waiting in the middle of a conversion for as long as needed.
        ASSERT_EQ(mkfifo(dir.file("in.score").c_str(), 0600), 0);
        writeText(dir.file("out.sc"), "the old song");
        std::atomic<bool> signalled = false;
        // Opening a FIFO for writing blocks until a reader opens it, and run does not return until
        // the program ends, so the writing needs a thread of its own.
        std::thread feeder([&] {
            const int fd = open(dir.file("in.score").c_str(), O_WRONLY);
            const std::string start = "120 1 0 0 0\n1 0 33 0 0 0\n";
            [[maybe_unused]] auto n = write(fd, start.data(), start.size());
            // Closing now would end the input, and the conversion would finish and replace the
            // target before the signal came.
            waitUntil([&] { return signalled.load(); });
            close(fd);
        });
        RunOptions options;
        options.whileRunning = [&](pid_t pid) {
            // By then the temporary file exists and its first bytes are in
            // it; the input stays open, so the conversion waits for more.
            const std::uintmax_t old = readText(dir.file("out.sc")).size();
            // The three files are the FIFO, the old target and the temporary file. The old target
            // accounts for 12 bytes, so a larger total means that part of the new song has been
            // written.
            EXPECT_TRUE(waitUntil([&] { return filesIn(dir.path()).size() == 3 && bytesIn(dir.path()) > old; }));
            kill(pid, signal);
            signalled = true;
        };
        RunResult r = run({programPath("zub_convert"), dir.file("in.score"), dir.file("out.sc")}, options);
        // Set once more in case the callback did not get that far, so that the feeder stops
        // waiting and can be joined.
        signalled = true;
        feeder.join();
        // The status is 128 plus the signal's number, as shells report it: 130 for SIGINT, 143 for
        // SIGTERM and 129 for SIGHUP.
        EXPECT_EQ(r.status, 128 + signal);
        EXPECT_EQ(readText(dir.file("out.sc")), "the old song");
        // The temporary file seen while the program ran must be gone, so the signal has to lead to
        // a cleanup before the program ends.
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"in.score", "out.sc"}));
    }
}

} // namespace
