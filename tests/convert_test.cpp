// zub_convert, run as a program on small score texts.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "convert/zub_convert.h"
#include "tests/support.h"

namespace {

struct ConvertCase {
    const char *name;
    std::string score;
    Bytes expected;
    std::string err;
    int status;
};

RunResult convert(const TempDir &dir, const std::string &score)
{
    writeText(dir.file("in.score"), score);
    return run({programPath("zub_convert"), dir.file("in.score"), dir.file("out.sc")});
}

std::string repeat(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

Bytes concat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const char tooLong[] = "token too long\n";

TEST(Convert, ScoreTextsGiveTheirExactBytes)
{
    using namespace std::string_literals;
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
        {"last token without separator is dropped", "120 1 0 0 0", {0x78, 0x00, 0x00, 0x00}, "", 0},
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
        {"a merged token that grows too long", "120 1 2 128\r100 0\n", {0x78, 0x00, 0x02}, tooLong, 1},
        {"six characters are accepted", "123456 1 000002 0 0\n", {0x40, 0x00, 0x02, 0x00, 0x00}, "", 0},
        {"seven characters are too long", "120 1234567 0\n", {0x78}, tooLong, 1},
        {"NUL ends a token's value and counts toward its length",
         "120 1 5\0\0\0\0\0 9\0x 0 \0\x31 \0" "1 7\0" "9\n"s,
         {0x78, 0x00, 0x05, 0x09, 0x00, 0x07}, "", 0},
        {"NUL as a seventh character", "120 5\0\0\0\0\0\0\n"s, {0x78}, tooLong, 1},
        {"channel count 257 is one channel", "120 257 1 2 3 1 0 5 0 0 0\n",
         {0x78, 0x00, 0x01, 0x02, 0x03, 0x85, 0x00}, "", 0},
        {"channel count 0 makes 770 header tokens", "120 0 " + repeat("7 ", 768) + "1 0 5 0 0 0\n",
         concat(concat({0x78, 0xFF}, Bytes(768, 0x07)), {0x85, 0x00}), "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RunResult r = convert(dir, c.score);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readBytes(dir.file("out.sc")), c.expected);
    }
}

TEST(Convert, ConformanceCases)
{
    for (const char *name : {"convert-overview", "convert-crlf", "convert-flags-and-or",
                             "convert-too-long"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string base = conformancePath(name);
        RunResult r = run({programPath("zub_convert"), base + ".score", dir.file("out.sc")});
        EXPECT_EQ(r.status, std::stoi(readText(base + ".status")));
        EXPECT_EQ(r.err, readText(base + ".stderr"));
        EXPECT_EQ(readBytes(dir.file("out.sc")), readBytes(base + ".expected"));
    }
}

TEST(Convert, WrongArgumentCountPrintsUsage)
{
    TempDir dir;
    const std::string prog = programPath("zub_convert");
    for (const auto &argv : std::vector<std::vector<std::string>>{
             {prog}, {prog, dir.file("a")}, {prog, dir.file("a"), dir.file("b"), dir.file("c")}}) {
        RunResult r = run(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "usage: zub_convert <infile> <outfile>\n");
        EXPECT_FALSE(fileExists(dir.file("b")));
    }
}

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

    RunResult directoryInput = run({prog, dir.path(), dir.file("out.sc")});
    EXPECT_EQ(directoryInput.status, 1);
    EXPECT_EQ(directoryInput.err, "unable to read input file\n");

    RunResult fullDevice = run({prog, dir.file("in.score"), "/dev/full"});
    EXPECT_EQ(fullDevice.status, 1);
    EXPECT_EQ(fullDevice.err, "unable to write output file\n");
}

TEST(Convert, ExistingOutputIsTruncated)
{
    TempDir dir;
    writeBytes(dir.file("out.sc"), Bytes(100, 0xEE));
    RunResult r = convert(dir, "120 1 0 0 0\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readBytes(dir.file("out.sc")), (Bytes{0x78, 0x00, 0x00, 0x00, 0x00}));
}

TEST(Convert, NewOutputHasMode0700BeforeTheUmask)
{
    TempDir dir;
    mode_t old = umask(0);
    RunResult r = convert(dir, "120 1 0 0 0\n");
    umask(old);
    ASSERT_EQ(r.status, 0);
    struct stat st;
    ASSERT_EQ(stat(dir.file("out.sc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(Convert, OnlySpaceTabAndLineFeedSeparate)
{
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(isWhitespace(static_cast<std::uint8_t>(b)), b == ' ' || b == '\t' || b == '\n')
            << "byte " << b;
}

} // namespace
