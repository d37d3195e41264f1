// The song file: the reader and the flattening against songs with their
// exact bytes, every error with its line, the writer's layout, the pattern
// finder, and round trips (soundcode -> song file -> soundcode, song file ->
// text -> song file) over the conformance songs and random ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "song/find_patterns.h"
#include "song/flatten.h"
#include "song/song_reader.h"
#include "song/song_record.h"
#include "song/song_writer.h"
#include "format/soundcode.h"
#include "tests/support.h"

namespace {

// Parses text that the calling test expects to be good. EXPECT_TRUE records a refusal with its
// line, message and the whole text but does not stop the test, so the caller then goes on with
// whatever the reader left in song.
SongFile read(const std::string &text)
{
    SongFile song;
    SongProblem problem;
    EXPECT_TRUE(readSongFile(text, song, problem)) << problem.line << ": " << problem.what << "\n" << text;
    return song;
}

// Pushes the song's soundcode into memory through a sink. The tests compare this result with bytes
// written out by hand or with the soundcode a song was found in.
Bytes flattened(const SongFile &song)
{
    MemorySink out;
    flattenSong(song, out);
    return out.bytes;
}

// Pulls the soundcode out of a FlatteningSource, the other way round from flattened, which has it
// pushed into a sink. SIZE_MAX as the limit asks for all there is, so a source that gives too many
// bytes shows up as well as one that stops early.
Bytes flattenedBySource(const SongFile &song)
{
    FlatteningSource source(song);
    return readUpTo(source, SIZE_MAX);
}

// Gives the writer's text as a string, so that it can be compared with literal text and handed
// back to read.
std::string written(const SongFile &song)
{
    MemorySink out;
    writeSongFile(song, out);
    return std::string(out.bytes.begin(), out.bytes.end());
}

// Runs the finder under its default limits on soundcode that must hold whole rows. A refusal is
// recorded without ending the test, so tests that expect one call findSongStructure themselves.
SongFile found(const Bytes &soundcode)
{
    SongFile song;
    SongProblem problem;
    EXPECT_TRUE(findSongStructure(soundcode.data(), soundcode.size(), song, problem)) << problem.what;
    return song;
}

const std::string head = "zubsong 1\ntempo 120\nchannels 1\n";

// Two hashes as a check line holds them.
const std::string hashA = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string hashB = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

// Holds are the hard part, as a held cell has no bytes of its own and gets them from the cell
// above in the same channel, across pattern boundaries too.
TEST(SongFile, SongsFlattenToTheirExactBytes)
{
    // A pair is a note byte and a voice byte. R adds 0x80 and D 0x40 to the note; G adds 0x80 and
    // I 0x40 to the resonance. So C-3 R.GI 2A is 16 + 0x80 = 0x90 and 0x2A + 0xC0 = 0xEA. Its hold
    // drops R and G but keeps I, giving 10 6A, while the hold of a rest or of a note with D is 00
    // 00.
    const struct {
        const char *what;
        std::string text;
        Bytes bytes;
    } cases[] = {
        {"no order: the header alone", "zubsong 1\ntempo 0\nchannels 2\necho 2 1 2 3\npattern a 1\n"
                                       "C-3 R... 00  C-3 R... 00\n",
         {0x00, 0x01, 0, 0, 0, 1, 2, 3}},
        {"holds sound on without reset and glide; a rest after a rest, at the start and after decay",
         head + "pattern a 8\n"
                "... .... ..\n"   // at the start: 00 00
                "C-3 R.GI 2A\n"   // 90 EA
                "... .... ..\n"   // 10 6A
                "... .... ..\n"   // 10 6A
                "--- RD.. 05\n"   // a rest with flags: C0 05
                "... .... ..\n"   // after a rest: 00 00
                "D-3 .D.. 3F\n"   // 52 3F
                "... .... ..\n"   // after decay: 00 00
                "order a\n",
         {120, 0, 0, 0, 0, 0x00, 0x00, 0x90, 0xEA, 0x10, 0x6A, 0x10, 0x6A, 0xC0, 0x05, 0x00, 0x00,
          0x52, 0x3F, 0x00, 0x00}},
        {"holds across pattern boundaries, a reused pattern, order lines joined, comments, blank "
         "lines between rows, a name used before it is defined, CRLF, a CR ending the text, tabs, "
         "lower-case hex",
         "zubsong 1\r\n# a comment\n\norder b a\ntitle T\ntempo 0\nchannels 2\necho 2 1 2 3\n"
         "pattern a 2\n\tA-1 R... 00 \t B-6 ...I 3f\n  # between rows\n\n... .... ..  ... .... ..\n"
         "pattern b 1\n#no space after the mark\n... .... ..  C#3 R... 01\norder a\r",
         {0x00, 0x01, 0, 0, 0, 1, 2, 3,
          0x00, 0x00, 0x91, 0x01,   // b: the hold at the start, C#3 = 17 with reset
          0x81, 0x00, 0x3F, 0x7F,   // a
          0x01, 0x00, 0x3F, 0x7F,
          0x81, 0x00, 0x3F, 0x7F,   // a again
          0x01, 0x00, 0x3F, 0x7F}},
        {"the hold at a pattern's top continues the pattern before it",
         "zubsong 1\ntempo 1\nchannels 1\npattern a 1\nG#6 R..I 3F\npattern b 1\n... .... ..\n"
         "pattern c 1\n--- .... 00\norder a b b c b\n",
         {1, 0, 0, 0, 0, 0xBC, 0x7F, 0x3C, 0x7F, 0x3C, 0x7F, 0x00, 0x00, 0x00, 0x00}},
        {"instruments change no byte; their glide letter is allowed",
         head + "instrument 1 RDGI 3F kick drum\ninstrument 99 .... 00\npattern a 1\nA-1 .... 00\norder a\n",
         {120, 0, 0, 0, 0, 0x01, 0x00}},
    };
    // All three ways to the bytes must agree: the sink, the source and the size worked out by
    // flattenedSize. A size that differs from what is really written fails here even when the
    // bytes are right.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const SongFile song = read(c.text);
        EXPECT_EQ(flattened(song), c.bytes);
        EXPECT_EQ(flattenedBySource(song), c.bytes);
        EXPECT_EQ(flattenedSize(song), c.bytes.size());
        EXPECT_EQ(checkSongFile(song).has_value(), false);
    }
}

TEST(SongFile, TheIssuesExampleReadsAndWritesBack)
{
    // The text is already in the writer's own layout, with its order of header lines, two spaces
    // between channels and blank lines around patterns. That is what lets the test ask for exactly
    // the same text back.
    const std::string text = "zubsong 1\n"
                             "title Night drive\n"
                             "author someone\n"
                             "tempo 128\n"
                             "channels 3\n"
                             "echo 2 3 140 90\n"
                             "instrument 1 R..I 3F kick\n"
                             "instrument 2 R... 28 bass\n"
                             "\n"
                             "pattern intro 4\n"
                             "C-3 R... 28  --- .... 00  ... .... ..\n"
                             "... .... ..  E-4 R..I 3F  ... .... ..\n"
                             "... .... ..  ... .... ..  G-4 RD.. 10\n"
                             "--- .... 00  ... .... ..  ... .... ..\n"
                             "\n"
                             "pattern verse 1\n"
                             "... .... ..  ... .... ..  ... .... ..\n"
                             "\n"
                             "order intro verse\n";
    const SongFile song = read(text);
    EXPECT_EQ(song.title, "Night drive");
    EXPECT_EQ(song.author, "someone");
    ASSERT_EQ(song.instruments.size(), 2u);
    EXPECT_EQ(song.instruments[0], (Instrument{1, true, false, true, 0x3F, "kick", {}}));
    EXPECT_EQ(song.instruments[1], (Instrument{2, true, false, false, 0x28, "bass", {}}));
    EXPECT_EQ(written(song), text);
    // The first eleven bytes are the header: tempo 128, three channels stored as 2, then three
    // echo bytes for each channel. In the third row G-4 RD.. 10 is note 35 with 0xC0 added, so E3
    // 10, and its D makes the hold below it 00 00. The last row is the verse pattern, whose holds
    // continue the intro: channel 2 still gives E-4 as 20 7F.
    EXPECT_EQ(flattened(song), (Bytes{0x80, 0x02, 0, 0, 0, 3, 140, 90, 0, 0, 0,
                                      0x90, 0x28, 0x00, 0x00, 0x00, 0x00,
                                      0x10, 0x28, 0xA0, 0x7F, 0x00, 0x00,
                                      0x10, 0x28, 0x20, 0x7F, 0xE3, 0x10,
                                      0x00, 0x00, 0x20, 0x7F, 0x00, 0x00,
                                      0x00, 0x00, 0x20, 0x7F, 0x00, 0x00}));
}

// Order lines hold sixteen names; text fields lose the spaces at their ends
// and an empty one has no line.
TEST(SongFile, WriterLayout)
{
    SongFile song = read(head + "pattern a 1\n--- .... 00\n");
    // Seventeen positions are one more than a line holds, so the writer has to begin a second
    // order line for the last name.
    song.order.assign(17, 0);
    song.title = "  spaced\t";
    // The instrument's name is a single space, which is trimmed away; its line therefore ends
    // after the resonance, without a trailing space.
    song.instruments.push_back({3, false, true, false, 1, " ", {}});
    EXPECT_EQ(written(song), "zubsong 1\ntitle spaced\ntempo 120\nchannels 1\ninstrument 3 .D.. 01\n\n"
                             "pattern a 1\n--- .... 00\n\n"
                             "order a a a a a a a a a a a a a a a a\norder a\n");
}

// Channel lines give a channel's part an instrument and a name, and the
// check line keeps two hashes; the writer puts each header line in its one
// place, and none of them changes a byte of the flattening.
TEST(SongFile, ChannelAndCheckLinesKeepTheirPlace)
{
    // The pattern and the order are kept apart from the header lines so that the same body can
    // follow a version 1 header at the end of the test.
    const std::string body = "pattern intro 1\nC-3 R... 28  --- .... 00  ... .... ..\norder intro\n";
    // The header lines are out of the writer's order on purpose, and the channel lines run 3, 2,
    // 1. Channel 2 names an instrument and channel 3 has nothing but blanks where its name would
    // be.
    const SongFile song = read("zubsong 2\n"
                               "channels 3\n"
                               "instrument 2 R... 28 bass\n"
                               "channel 3 0 \t \n"
                               "echo 2 3 140 90\n"
                               "channel 2 2   low end  \n"
                               "check " + hashA + " " + hashB + "\n"
                               "tempo 128\n"
                               "channel 1 0 lead\n"
                               "title Night drive\n" + body);
    // The parts stand in channel order, not in the order of their lines, and the blanks around a
    // name are gone. Channel 3's line leaves the same part as no line at all would, so the writer
    // gives it none.
    EXPECT_EQ(song.parts, (std::vector<ChannelPart>{{0, "lead", {}}, {2, "low end", {}}, {0, "", {}}}));
    ASSERT_TRUE(song.check.has_value());
    EXPECT_EQ(*song.check, (SongCheck{hashA, hashB, {}}));
    const std::string text = "zubsong 2\n"
                             "title Night drive\n"
                             "tempo 128\n"
                             "channels 3\n"
                             "check " + hashA + " " + hashB + "\n"
                             "echo 2 3 140 90\n"
                             "channel 1 0 lead\n"
                             "channel 2 2 low end\n"
                             "instrument 2 R... 28 bass\n"
                             "\n"
                             "pattern intro 1\n"
                             "C-3 R... 28  --- .... 00  ... .... ..\n"
                             "\n"
                             "order intro\n";
    EXPECT_EQ(written(song), text);
    // Reading the tidied text must give an equal song, which shows that moving the lines and
    // dropping the one for channel 3 lost nothing the structure holds.
    EXPECT_EQ(read(text), song);
    // The plain version of the song has no title, instrument, channel or check line, yet flattens
    // to the same bytes. The tempo, channels and echo lines have to stay, since the soundcode
    // header is made of them.
    EXPECT_EQ(flattened(song), flattened(read("zubsong 1\ntempo 128\nchannels 3\necho 2 3 140 90\n" + body)));
}

// A file says version 2 only where it has a line that a reader of version 1
// does not know: a channel line (an instrument, a name or a comment to
// keep) or a check line.
TEST(SongFile, VersionTwoOnlyForTheLinesThatNeedIt)
{
    // The base is read from a file that says version 2 but has no line that needs it. The first
    // case therefore expects version 1: the version follows from what the song holds and not from
    // the file it came from.
    const SongFile base = read("zubsong 2\ntempo 1\nchannels 2\ninstrument 1 .... 00\n");
    // Each change is applied to a fresh copy of the base. A part's name made of spaces and tabs
    // counts as no name, while a comment before a channel line is enough to need that line and so
    // version 2.
    const struct {
        const char *what;
        void (*change)(SongFile &);
        unsigned version;
    } cases[] = {
        {"none of them", [](SongFile &) {}, 1},
        {"a part's name of spaces", [](SongFile &s) { s.parts[1].name = " \t"; }, 1},
        {"comments elsewhere", [](SongFile &s) { s.comments.end = {"# the end"}; s.echoes[1].comments = {"#"}; }, 1},
        {"a part's name", [](SongFile &s) { s.parts[1].name = "bass"; }, 2},
        {"a part's instrument", [](SongFile &s) { s.parts[0].instrument = 1; }, 2},
        {"a comment before a channel line", [](SongFile &s) { s.parts[1].comments = {"# later"}; }, 2},
        {"a check", [](SongFile &s) { s.check = SongCheck{hashA, hashB, {}}; }, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SongFile song = base;
        c.change(song);
        // The version and the text are asked for only after the change is known to leave a valid
        // song, so a mistake in the table is not taken for one in the writer.
        ASSERT_FALSE(checkSongFile(song).has_value());
        EXPECT_EQ(songFileVersion(song), c.version);
        const std::string text = written(song);
        // The first line with its line feed is ten bytes long for a version of one digit, hence
        // the 10.
        EXPECT_EQ(text.substr(0, 10), "zubsong " + std::to_string(c.version) + "\n");
        // The texts are compared and not the songs, because the name of spaces is lost in writing:
        // the song read back differs there, but writing it again must change nothing.
        EXPECT_EQ(written(read(text)), text);
    }
}

// Lines of text without those that start with one of the prefixes (after
// spaces and tabs).
std::string withoutLines(const std::string &text, std::vector<std::string> prefixes)
{
    std::string kept;
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        const std::string line = text.substr(at, end - at + 1);
        // Skips the indent, so that an indented comment is found by its # as well. A blank line
        // starts with its own line feed here, matches none of the prefixes and is kept; min keeps
        // substr in range should nothing but spaces and tabs be left.
        const std::string start = line.substr(std::min(line.size(), line.find_first_not_of(" \t")));
        // rfind with position 0 can match at the very start only, which makes it a test for a
        // prefix without a search through the line.
        if (std::none_of(prefixes.begin(), prefixes.end(), [&](const std::string &p) { return start.rfind(p, 0) == 0; }))
            kept += line;
    }
    return kept;
}

// Every comment belongs to the line after it and is written back before
// it, wherever the writer puts that line; those after the last line stay at
// the end. Blank lines go: the writer spaces the file itself.
TEST(SongFile, CommentsStayWithTheirLines)
{
    // There is a comment before each kind of header line, before a row in the middle of a pattern
    // and before an order line without names. Several of those lines are out of place, so that the
    // writer has to carry their comments along when it moves them.
    const std::string text = "zubsong 2\n"
                             "# before the tempo\n"
                             "tempo 128\n"
                             "\n"
                             "  # indented, before channels\t\n"
                             "#\n"
                             "channels 2\n"
                             "# the bass's part\n"
                             "channel 2 1 bass\n"
                             "# dry, but said\n"
                             "echo 1 0 0 0\n"
                             "# a title after the tempo\n"
                             "title Night drive\n"
                             "# the check\n"
                             "check " + hashA + " " + hashB + "\n"
                             "# instrument one\n"
                             "instrument 1 R... 28 bass\n"
                             "# the author, without a name\n"
                             "author\n"
                             "\n"
                             "# the intro\n"
                             "pattern intro 3\n"
                             "# first row\n"
                             "C-3 R... 28  --- .... 00\n"
                             "... .... ..  ... .... ..\n"
                             "\n"
                             "# third row: F then G\n"
                             "# (two lines)\n"
                             "--- .... 00  ... .... ..\n"
                             "# the order starts\n"
                             "order intro intro\n"
                             "# before an order line without names\n"
                             "order\n"
                             "# the second order line\n"
                             "order intro\n"
                             "# the end\r\r\n"   // the CRs at a line's end are not kept
                             "\n"
                             "# really\n";
    const SongFile song = read(text);
    EXPECT_EQ(song.comments.tempo, (Comments{"# before the tempo"}));
    // The indent and the trailing tab stay in the comment, as it is kept byte for byte up to the
    // end of its line. The blank line above it leaves no trace.
    EXPECT_EQ(song.comments.channels, (Comments{"  # indented, before channels\t", "#"}));
    // Rows count from 0, and a row without comments has no entry: rows 0 and 2 are listed and row
    // 1 is not. The blank line before the third row does not separate it from its two comments.
    EXPECT_EQ(song.patterns[0].rowComments,
              (std::vector<PlacedComments>{{0, {"# first row"}}, {2, {"# third row: F then G", "# (two lines)"}}}));
    // An order comment is placed by the position that the next name will take. The first order
    // line fills positions 0 and 1; the line without names fills none, so its comment and the one
    // after it both land on position 2.
    EXPECT_EQ(song.orderComments,
              (std::vector<PlacedComments>{{0, {"# the order starts"}},
                                           {2, {"# before an order line without names", "# the second order line"}}}));
    EXPECT_EQ(song.comments.end, (Comments{"# the end", "# really"}));
    // The same comments in the writer's layout. A comment before position 2 starts a new order
    // line there, though a line could hold many more names, and the empty author line is written
    // just because a comment stands before it.
    const std::string laidOut = "zubsong 2\n"
                                "# a title after the tempo\n"
                                "title Night drive\n"
                                "# the author, without a name\n"
                                "author\n"
                                "# before the tempo\n"
                                "tempo 128\n"
                                "  # indented, before channels\t\n"
                                "#\n"
                                "channels 2\n"
                                "# the check\n"
                                "check " + hashA + " " + hashB + "\n"
                                "# dry, but said\n"
                                "echo 1 0 0 0\n"
                                "# the bass's part\n"
                                "channel 2 1 bass\n"
                                "# instrument one\n"
                                "instrument 1 R... 28 bass\n"
                                "\n"
                                "# the intro\n"
                                "pattern intro 3\n"
                                "# first row\n"
                                "C-3 R... 28  --- .... 00\n"
                                "... .... ..  ... .... ..\n"
                                "# third row: F then G\n"
                                "# (two lines)\n"
                                "--- .... 00  ... .... ..\n"
                                "\n"
                                "# the order starts\n"
                                "order intro intro\n"
                                "# before an order line without names\n"
                                "# the second order line\n"
                                "order intro\n"
                                "\n"
                                "# the end\n"
                                "# really\n";
    EXPECT_EQ(written(song), laidOut);
    EXPECT_EQ(read(laidOut), song);
    // Builds the song as version 1 would have it: substr(10) cuts off the first line, and the
    // lines that version 1 does not know are taken out with the comments. The prefix "channel "
    // ends in a space so that the channels line, which the reader needs, stays.
    const std::string bare = "zubsong 1\n" + withoutLines(text.substr(10), {"#", "channel ", "check "});
    EXPECT_EQ(flattened(song), flattened(read(bare)));
}

// Long pattern names make shorter order lines, so that every line stays
// within what the reader takes: the text reads back as the same song.
TEST(SongFile, LongNamesKeepOrderLinesReadable)
{
    SongFile song = read(head + "pattern a 1\n--- .... 00\n");
    // The second pattern copies the first so that the song stays valid once both are renamed; the
    // names are all that matters here.
    song.patterns.push_back(song.patterns[0]);
    // This is the longest name the test uses, as long as a title may be. With "order " before it,
    // it makes a line of 65478 bytes, which leaves no room for a second long name within 65536.
    song.patterns[0].name = std::string(songlimits::textBytes, 'x');
    // Sixteen names of 5000 letters would make 5 + 16 * 5001 = 80021 bytes, beyond the reader's
    // line. The usual sixteen to a line must therefore give way to the length.
    song.patterns[1].name = std::string(5000, 'y');
    // The order mixes the two names so that a long name comes after shorter ones, before one and
    // next to itself. The forty positions added below make a run that needs several lines by
    // length alone.
    song.order = {1, 1, 0, 1, 0, 0};
    for (int i = 0; i < 40; ++i)
        song.order.push_back(1);
    ASSERT_FALSE(checkSongFile(song).has_value());
    const std::string text = written(song);
    std::size_t longest = 0;
    // Measures each line without its line feed. The loop relies on the text ending with one, as
    // find would otherwise give npos.
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        longest = std::max(longest, end - at);
    }
    EXPECT_LE(longest, songlimits::lineBytes);
    EXPECT_EQ(read(text), song);
}

TEST(SongFile, TwoHundredFiftySixChannels)
{
    // The largest channel count, which is stored less one and so just fits its byte as 255. The
    // echo belongs to channel 256, the last one, to catch a channel number cut down to a byte.
    std::string text = "zubsong 1\ntempo 255\nchannels 256\necho 256 1 2 3\npattern x 2\n";
    Bytes bytes = {255, 255};
    for (unsigned c = 0; c < 256; ++c)
        bytes.insert(bytes.end(), {0, 0, 0});
    // The last three bytes are the echo of channel 256 at this point only, as the loop below
    // appends the rows after them.
    bytes.end()[-3] = 1, bytes.end()[-2] = 2, bytes.end()[-1] = 3;
    std::string second;
    Bytes secondBytes;
    // Builds the text and the expected bytes of both rows side by side. For c = 65 the note and
    // the resonance are both 1: the text is A-1 R... 01, the first row has 81 01, and the hold in
    // the second has 01 01, without the reset.
    for (unsigned c = 0; c < 256; ++c) {
        const unsigned note = c % 64;
        text += noteName(note) + " R... " + resonanceText(c % 64) + (c < 255 ? "  " : "\n");
        bytes.insert(bytes.end(), {static_cast<std::uint8_t>(0x80 | note), static_cast<std::uint8_t>(c % 64)});
        second += c < 255 ? "... .... ..  " : "... .... ..\n";
        // In channels where c is a multiple of 64 the note is 0, a rest, and the hold of a rest is
        // 00 00.
        const bool sounds = note != 0;
        secondBytes.insert(secondBytes.end(), {static_cast<std::uint8_t>(sounds ? note : 0),
                                               static_cast<std::uint8_t>(sounds ? c % 64 : 0)});
    }
    text += second + "order x\n";
    bytes.insert(bytes.end(), secondBytes.begin(), secondBytes.end());
    const SongFile song = read(text);
    EXPECT_EQ(flattened(song), bytes);
    // The finder takes the same bytes apart and must give them back, which checks its row
    // arithmetic at 512 bytes a row.
    EXPECT_EQ(flattened(found(bytes)), bytes);
}

// The programs take a file for a song file by its first bytes, and the
// reader takes as a song file just those: a first line that starts with the
// word zubsong.
TEST(SongFile, TheFirstLineTellsASongFile)
{
    // A space, a tab, a line end or the end of the text may follow the word. The bare word and
    // "zubsong 2" count as well, since the version is not looked at here; anything before the
    // word, even a space, does not.
    const std::pair<std::string, bool> firstLines[] = {
        {"zubsong 1\n", true}, {"zubsong\t1\n", true}, {"zubsong  1 \r\n", true}, {"zubsong", true},
        {"zubsong\n", true}, {"zubsong 2\n", true}, {" zubsong 1\n", false}, {"\tzubsong 1\n", false},
        {"\nzubsong 1\n", false}, {"# zubsong 1\n", false}, {"zubsongs 1\n", false}, {"zubson", false},
        {"Zubsong 1\n", false}, {"120 1 0 0 0\n", false},
    };
    for (const auto &[line, isSong] : firstLines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(looksLikeSongFile(reinterpret_cast<const std::uint8_t *>(line.data()), line.size()), isSong);
        SongFile song;
        SongProblem problem;
        // The added line feed ends the lines that have none of their own and is a blank line after
        // the others. With a tempo and a channels line after it, the first line alone decides
        // whether the reading succeeds.
        const bool read = readSongFile(line + "\ntempo 1\nchannels 1\n", song, problem);
        // Being taken for a song file is not enough to be read: "zubsong" without a number is
        // recognised but refused. Searching for 1 or 2 tells the lines with a version the reader
        // knows from those without.
        EXPECT_EQ(read, isSong && line.find_first_of("12") != std::string::npos) << problem.what;
        if (!isSong) {
            EXPECT_EQ(problem.what, "not a song file: the first line must be \"zubsong 1\" or \"zubsong 2\"");
        }
    }
}

TEST(SongFile, NoteNames)
{
    // Octaves start at C, so A-1, A#1 and B-1 are 1 to 3 and C-2 is 4; from there each octave adds
    // 12, as in C-3 = 16 and F-4 = 28 + 5 = 33. G#1 would be 0, which is the rest, and C-7 would
    // be 64, so both give -1, as do misspelled names.
    const std::pair<const char *, int> names[] = {
        {"---", 0}, {"A-1", 1}, {"A#1", 2}, {"B-1", 3}, {"C-2", 4}, {"C-3", 16}, {"C#3", 17},
        {"F-4", 33}, {"B-6", 63}, {"G#1", -1}, {"C-7", -1}, {"C-1", -1}, {"B#3", -1}, {"E#3", -1},
        {"H-3", -1}, {"c-3", -1}, {"C-", -1}, {"C-33", -1}, {"C 3", -1}, {"Db3", -1}, {"...", -1},
    };
    for (const auto &[name, note] : names) {
        EXPECT_EQ(noteOfName(name), note) << name;
        if (note >= 0) {
            EXPECT_EQ(noteName(static_cast<unsigned>(note)), name);
        }
    }
    // Covers all 64 values of a note, the rest at 0 included, so two notes sharing a name or a
    // name that the reader refuses would fail.
    for (unsigned n = 0; n < 64; ++n)
        EXPECT_EQ(noteOfName(noteName(n)), static_cast<int>(n));
}

// Every error names its line; the end of the text is one past the last line
// that ends with a line feed.
TEST(SongFile, ErrorsNameTheirLine)
{
    const std::string h = "zubsong 1\ntempo 120\nchannels 2\n";  // lines 1-3
    const std::string h2 = "zubsong 2\ntempo 120\nchannels 2\n";
    // A correct row for two channels, used wherever a case is about something else, so that the
    // row itself raises no error.
    const std::string row = "C-3 R... 00  --- .... 00\n";
    const char *checkTakes =
        "check takes two SHA-256 hashes of 64 lower-case hex digits: the soundcode's and the samples'";
    const struct {
        std::string text;
        std::size_t line;
        const char *what;
    } cases[] = {
        {"", 1, "not a song file: the first line must be \"zubsong 1\" or \"zubsong 2\""},
        {"# zubsong 1\n", 1, "not a song file: the first line must be \"zubsong 1\" or \"zubsong 2\""},
        {"120 1 0 0 0\n", 1, "not a song file: the first line must be \"zubsong 1\" or \"zubsong 2\""},
        {"\xEF\xBB\xBFzubsong 1\n", 1,
         "not a song file: the first line must be \"zubsong 1\" or \"zubsong 2\" (this one starts with a byte order mark: save the "
         "file as UTF-8 without one)"},
        {"\xEF\xBB\xBF\n", 1,
         "not a song file: the first line must be \"zubsong 1\" or \"zubsong 2\" (this one starts with a byte order mark: save the "
         "file as UTF-8 without one)"},
        {"\nzubsong 1 \xEF\xBB\xBF\n", 1, "not a song file: the first line must be \"zubsong 1\" or \"zubsong 2\""},
        {"zubsong 3\n", 1, "unsupported song version 3"},
        {"zubsong 02\n", 1, "unsupported song version 02"},
        {"zubsong 1\ntempo 120\n", 3, "the song has no channels line"},
        {"zubsong 1\nchannels 1\n", 3, "the song has no tempo line"},
        {"zubsong 1\nchannels 1", 2, "the song has no tempo line"},
        {h + "Tempo 3\n", 4, "unknown keyword \"Tempo\""},
        {h + "tempo 3\n", 4, "tempo is given twice (first on line 2)"},
        {h + "channels 3\n", 4, "channels is given twice (first on line 3)"},
        {"zubsong 1\ntempo 256\n", 2, "tempo 256 is out of range (0 to 255)"},
        {"zubsong 1\ntempo 99999999999999999999\n", 2,
         "tempo 99999999999999999999 is out of range (0 to 255)"},
        {"zubsong 1\ntempo -1\n", 2, "tempo needs a number, not \"-1\""},
        {"zubsong 1\ntempo 1 2\n", 2, "tempo takes one number (0 to 255)"},
        {"zubsong 1\ntempo 1\nchannels 0\n", 3, "channels 0 is out of range (1 to 256)"},
        {"zubsong 1\ntempo 1\nchannels 257\n", 3, "channels 257 is out of range (1 to 256)"},
        {"zubsong 1\ntempo 1\necho 1 0 0 0\n", 3, "echo needs the channels line before it"},
        {h + "echo 3 1 1 1\n", 4, "echo channel 3 is out of range (1 to 2)"},
        {h + "echo 0 1 1 1\n", 4, "echo channel 0 is out of range (1 to 2)"},
        {h + "echo 1 1 1\n", 4, "echo takes four numbers: channel, delay, feedback, mix"},
        {h + "echo 1 1 256 1\n", 4, "echo feedback 256 is out of range (0 to 255)"},
        {h + "echo 2 1 1 1\necho 2 0 0 0\n", 5, "the echo of channel 2 is given twice (first on line 4)"},
        {h + "title a\ntitle b\n", 5, "title is given twice (first on line 4)"},
        {h + "author \xC3\n", 4, "the author is not UTF-8 text"},
        {h + "instrument 100 R... 00 x\n", 4, "instrument 100 is out of range (1 to 99)"},
        {h + "instrument 1 R... 00 a\ninstrument 1 .... 00 b\n", 5,
         "instrument 1 is given twice (first on line 4)"},
        {h + "instrument 1 R...\n", 4, "instrument takes a number, flags, a resonance and a name"},
        {h + "instrument 1 X... 00\n", 4, "bad flags \"X...\" (R or ., D or ., G or ., I or .)"},
        {h + "instrument 1 R... 40\n", 4, "bad resonance \"40\" (00 to 3F)"},
        {"zubsong 1\ntempo 1\npattern a 1\n", 3, "the channels line must come before the first pattern"},
        {"zubsong 1\nchannels 1\npattern a 1\n", 3, "the tempo line must come before the first pattern"},
        {h + "pattern a 1\n" + row + "tempo 3\n", 6, "tempo must come before the first pattern"},
        {h + "pattern a 1\n" + row + "channels 3\n", 6, "channels must come before the first pattern"},
        {h + "pattern a.b 1\n", 4, "bad pattern name \"a.b\": use letters, digits, _ and -"},
        {h + "pattern a 0\n", 4, "the row count 0 is out of range (1 to 65536)"},
        {h + "pattern a 65537\n", 4, "the row count 65537 is out of range (1 to 65536)"},
        {h + "pattern a\n", 4, "pattern takes a name and a row count"},
        {h + "pattern a 1\n" + row + "pattern a 1\n" + row, 6, "pattern \"a\" is given twice (first on line 4)"},
        {h + "order a\npattern a 1\n" + row + "pattern a 1\n" + row, 7,
         "pattern \"a\" is given twice (first on line 5)"},
        {h + "pattern a 3\n" + row + "# a comment\n" + row + "order a\n", 8, "pattern \"a\" ends after 2 of its 3 rows"},
        {h + "pattern a 3\n" + row + "\n", 7, "pattern \"a\" ends after 1 of its 3 rows"},
        {h + "pattern a 3\n" + row + "C-3 R... 00  --- .... 00", 6, "pattern \"a\" ends after 2 of its 3 rows"},
        {h + "pattern a 1\n" + row + row, 6, "text after the last of the 1 rows of pattern \"a\""},
        {h + "pattern a 1\n" + row + "\n# c\nhello\n", 8, "text after the last of the 1 rows of pattern \"a\""},
        {h + "pattern a 1\n" + row + "order a\n" + row, 7, "a row outside a pattern"},
        {h + "pattern a 1\nC-3 R... 00\n", 5, "the row has 3 fields, not 6 (3 for each of 2 channels)"},
        {h + "pattern a 1\nC-3 R... 00  --- .... 00  --- .... 00\n", 5,
         "the row has 9 fields, not 6 (3 for each of 2 channels)"},
        {h + "pattern a 1\nC-3 R... 00  H-3 .... 00\n", 5,
         "channel 2: bad note \"H-3\" (A-1 to B-6, sharps as C#3; --- a rest, ... a hold)"},
        {h + "pattern a 1\nC-7 R... 00  C-3 .... 00\n", 5,
         "channel 1: bad note \"C-7\" (A-1 to B-6, sharps as C#3; --- a rest, ... a hold)"},
        {h + "pattern a 1\nC-3 RR.. 00  C-3 .... 00\n", 5,
         "channel 1: bad flags \"RR..\" (R or ., D or ., G or ., I or .)"},
        {h + "pattern a 1\nC-3 R... 00  C-3 .... 4G\n", 5, "channel 2: bad resonance \"4G\" (00 to 3F)"},
        {h + "pattern a 1\nC-3 R... 40  C-3 .... 00\n", 5, "channel 1: bad resonance \"40\" (00 to 3F)"},
        {h + "pattern a 1\nC-3 .... ..  C-3 .... 00\n", 5, "channel 1: bad resonance \"..\" (00 to 3F)"},
        {h + "pattern a 1\n... R... ..  C-3 .... 00\n", 5,
         "channel 1: a hold is \"... .... ..\", without flags or resonance"},
        {h + "pattern a 1\nC-3 .... 00  ... .... 00\n", 5,
         "channel 2: a hold is \"... .... ..\", without flags or resonance"},
        {"zubsong 1\ntempo 1\nchannels 1\npattern a 1\nC-3 .... 0\n", 5, "bad resonance \"0\" (00 to 3F)"},
        {h + "order a\npattern b 1\n" + row + "order c a\n", 4,
         "the order names pattern \"a\", which is not defined"},
        {h + "pattern a 1\n" + row + "order a b\norder c\n", 6, "the order names pattern \"b\", which is not defined"},
        {h + "order a+b\n", 4, "bad pattern name \"a+b\": use letters, digits, _ and -"},
        {h + "\n" + std::string(65537, 'x') + "\n", 5, "the line is longer than 65536 bytes"},
        // The lines of version 2.
        {h + "channel 1 0 bass\n", 4, "a channel line needs \"zubsong 2\" as the first line"},
        {h + "check " + hashA + " " + hashB + "\n", 4, "a check line needs \"zubsong 2\" as the first line"},
        {"zubsong 2\ntempo 1\nchannel 1 0\n", 3, "channel needs the channels line before it"},
        {h2 + "channel 3 0\n", 4, "channel 3 is out of range (1 to 2)"},
        {h2 + "channel 0 0\n", 4, "channel 0 is out of range (1 to 2)"},
        {h2 + "channel 1\n", 4, "channel takes a channel, an instrument (0 for none) and a name"},
        {h2 + "channel 1 100 x\n", 4, "the channel's instrument 100 is out of range (0 to 99)"},
        {h2 + "channel 1 bass\n", 4, "the channel's instrument needs a number, not \"bass\""},
        {h2 + "channel 2 0 a\nchannel 2 0 b\n", 5, "the channel line of channel 2 is given twice (first on line 4)"},
        {h2 + "channel 2 0 \xC3\n", 4, "the name of channel 2 is not UTF-8 text"},
        // An instrument that no line defines is found at the end, and named
        // at its channel line.
        {h2 + "instrument 4 .... 00\nchannel 1 4\nchannel 2 5 bass\npattern a 1\n" + row, 6,
         "channel 2 names instrument 5, which is not defined"},
        {h2 + "check " + hashA + "\n", 4, checkTakes},
        {h2 + "check " + hashA + " " + hashB + " " + hashB + "\n", 4, checkTakes},
        {h2 + "check " + hashA + " " + hashB.substr(1) + "\n", 4, checkTakes},
        {h2 + "check " + hashA + " " + hashB.substr(1) + "g\n", 4, checkTakes},
        {h2 + "check " + hashA + " " + hashB.substr(1) + "A\n", 4, checkTakes},
        {h2 + "check " + hashA + " " + hashB + "\ncheck " + hashA + " " + hashB + "\n", 5,
         "check is given twice (first on line 4)"},
    };
    // Each text has a fresh song and problem, so nothing left from the case before can pass for
    // this one's message. Line and message are both compared, as a right message on a wrong line
    // would send the user to the wrong place.
    for (const auto &c : cases) {
        SongFile song;
        SongProblem problem;
        EXPECT_FALSE(readSongFile(c.text, song, problem)) << c.text;
        EXPECT_EQ(problem.line, c.line) << c.text;
        EXPECT_EQ(problem.what, c.what) << c.text;
    }
    // The form is the one compilers use, file, line and message, which editors can follow to the
    // place.
    EXPECT_EQ(songErrorMessage("song.zubsong", {12, "bad"}), "song.zubsong:12: error: bad");
}

// A line of the largest size is read; cells, patterns and order positions
// past the limits end the reading with a message, counted as they come.
TEST(SongFile, LimitsOnWhatPilesUp)
{
    SongFile song;
    SongProblem problem;
    // The title is as long as it may be, 65472 bytes. With "title " before it the line has 65478,
    // still within 65536, so it is the title's own limit that the next text goes past by one byte.
    std::string text = "zubsong 1\ntitle " + std::string(songlimits::textBytes, 'x') + "\ntempo 1\nchannels 1\n";
    EXPECT_EQ(read(text).title.size(), songlimits::textBytes);
    text = "zubsong 1\ntitle " + std::string(songlimits::textBytes + 1, 'x') + "\n";
    EXPECT_FALSE(readSongFile(text, song, problem));
    EXPECT_EQ(problem.what, "the title is longer than 65472 bytes");

    // Pins the default limits: 2^26 cells, 2^20 patterns and 2^24 positions. The cases below use
    // tiny limits instead, so that they can go past them with a few lines.
    const SongLimits defaults;
    EXPECT_EQ(defaults.cells, 67108864u);
    EXPECT_EQ(defaults.patterns, 1048576u);
    EXPECT_EQ(defaults.positions, 16777216u);
    // Eight cells, three patterns and five positions, in this order.
    const SongLimits small{8, 3, 5};
    const struct {
        std::string text;
        std::size_t line;
        const char *what;  // empty: within the limits
    } cases[] = {
        {head + "pattern a 4\n--- .... 00\n... .... ..\n... .... ..\n... .... ..\n"
                "pattern b 4\n--- .... 00\n... .... ..\n... .... ..\n... .... ..\norder a b a b a\n",
         0, ""},
        {head + "pattern a 4\n--- .... 00\n... .... ..\n... .... ..\n... .... ..\n"
                "pattern b 5\n--- .... 00\n... .... ..\n... .... ..\n... .... ..\n... .... ..\n",
         14, "the song has more than 8 cells"},
        {head + "pattern a 1\n--- .... 00\norder a a a\norder a a a\n", 7, "the order has more than 5 positions"},
        {head + "order a b c d\n", 4, "the song names more than 3 patterns"},
    };
    for (const auto &c : cases) {
        const bool ok = readSongFile(c.text, song, problem, small);
        // An empty message in the table stands for a text that must be read, so one table serves
        // both outcomes.
        EXPECT_EQ(ok, std::string(c.what).empty()) << c.text;
        if (!ok) {
            EXPECT_EQ(problem.line, c.line) << c.text;
            EXPECT_EQ(problem.what, c.what);
        }
    }
    // The finder and the check keep to the same limits.
    EXPECT_FALSE(checkSongFile(read(cases[0].text), small).has_value());
    // The text is read under the default limits and checked under smaller ones, so it is the check
    // that counts the eight cells and finds one too many.
    EXPECT_EQ(checkSongFile(read(cases[0].text), SongLimits{7, 3, 5})->what, "the song has more than 7 cells");
    // Comment lines and their bytes are counted as they come, and by the
    // check.
    const SongLimits fewComments{8, 3, 5, 3, 12};
    const struct {
        std::string text;
        std::size_t line;
        const char *what;  // empty: within the limits
    } commented[] = {
        {head + "#1\n#2\npattern a 1\n#3\n--- .... 00\n", 0, ""},
        {head + "#1\n#2\npattern a 1\n#3\n--- .... 00\n#4\n", 9, "the song has more than 3 comment lines"},
        {head + "# 1234\n# 1234\npattern a 1\n# 1\n--- .... 00\n", 7, "the song's comments hold more than 12 bytes"},
    };
    for (const auto &c : commented) {
        const bool ok = readSongFile(c.text, song, problem, fewComments);
        EXPECT_EQ(ok, std::string(c.what).empty()) << c.text;
        EXPECT_EQ(ok ? "" : problem.what, c.what);
        EXPECT_EQ(ok ? 0u : problem.line, c.line);
        // The check must give the same message for the song read without these limits. value_or
        // turns no problem into an empty message, which matches the empty entry of the case within
        // the limits.
        EXPECT_EQ(checkSongFile(read(c.text), fewComments).value_or(SongProblem{}).what, c.what);
    }
    // A header of five bytes for one channel and nine pairs, one cell more than the limit of
    // eight. The finder's message has words of its own, as there is no line to point to.
    const Bytes nine = {120, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    EXPECT_FALSE(findSongStructure(nine.data(), nine.size(), song, problem, small));
    EXPECT_EQ(problem.what, "the song is too long for a song file: more than 8 cells");
}

TEST(SongFile, CheckFindsWhatIsNotASong)
{
    // The smallest song with an instrument, a pattern, a row and an order position, so that each
    // change below has something to spoil and breaks just one rule.
    const SongFile good = read(head + "instrument 1 R... 00\npattern a 1\nC-3 R... 00\norder a\n");
    // The messages mostly count from 1 where the structure counts from 0: comments at row index 1
    // are reported for row 2. The pattern number in "order position 2 names pattern 1 of 1" is the
    // exception, being the index as stored, of which only 0 exists here.
    const struct {
        const char *what;
        void (*change)(SongFile &);
    } cases[] = {
        {"channels 0 is out of range (1 to 256)", [](SongFile &s) { s.channels = 0; }},
        {"there are 1 echoes for 2 channels", [](SongFile &s) { s.channels = 2; }},
        {"the title is more than one line", [](SongFile &s) { s.title = "a\nb"; }},
        {"the author is not UTF-8 text", [](SongFile &s) { s.author = "\xFF"; }},
        {"instrument 0 is out of range (1 to 99)", [](SongFile &s) { s.instruments[0].number = 0; }},
        {"instrument 1 is there twice", [](SongFile &s) { s.instruments.push_back(s.instruments[0]); }},
        {"instrument 1: resonance 64 is out of range (0 to 63)", [](SongFile &s) { s.instruments[0].resonance = 64; }},
        {"bad pattern name \"\": use letters, digits, _ and -", [](SongFile &s) { s.patterns[0].name = ""; }},
        {"pattern \"a\" is there twice", [](SongFile &s) { s.patterns.push_back(s.patterns[0]); }},
        {"pattern \"a\" has 0 rows: give 1 to 65536", [](SongFile &s) { s.patterns[0].rows = 0; }},
        {"pattern \"a\" has 1 cells, not 2 rows of 1", [](SongFile &s) { s.patterns[0].rows = 2; }},
        {"pattern \"a\" has a hold with bytes", [](SongFile &s) { s.patterns[0].cells[0] = {true, 1, 0}; }},
        {"order position 2 names pattern 1 of 1", [](SongFile &s) { s.order.push_back(1); }},
        {"there are 2 parts for 1 channels", [](SongFile &s) { s.parts.resize(2); }},
        {"channel 1 names instrument 2, which is not defined", [](SongFile &s) { s.parts[0].instrument = 2; }},
        {"channel 1 names instrument 100, which is not defined", [](SongFile &s) { s.parts[0].instrument = 100; }},
        {"the name of channel 1 is more than one line", [](SongFile &s) { s.parts[0].name = "a\nb"; }},
        {"the check's hashes are not both 64 lower-case hex digits",
         [](SongFile &s) { s.check = SongCheck{hashA, hashA.substr(1), {}}; }},
        {"the comment before the title line does not start with #", [](SongFile &s) { s.comments.title = {"title"}; }},
        {"the comment at the end does not start with #", [](SongFile &s) { s.comments.end = {"#", " "}; }},
        {"the comment before the echo of channel 1 is more than one line",
         [](SongFile &s) { s.echoes[0].comments = {"# a\n# b"}; }},
        {"the comment before the channel line of channel 1 is more than one line",
         [](SongFile &s) { s.parts[0].comments = {"# a\r"}; }},
        {"the comment before instrument 1 is longer than 65536 bytes",
         [](SongFile &s) { s.instruments[0].comments = {"#" + std::string(65536, ' ')}; }},
        {"the comment before the check line does not start with #",
         [](SongFile &s) { s.check = SongCheck{hashA, hashB, {""}}; }},
        {"the comment before row 1 of pattern \"a\" does not start with #",
         [](SongFile &s) { s.patterns[0].rowComments = {{0, {"a"}}}; }},
        {"row 2 of pattern \"a\" has comments, but pattern \"a\" has 1 rows",
         [](SongFile &s) { s.patterns[0].rowComments = {{1, {"#"}}}; }},
        {"position 2 of the order has comments, but the order has 1 positions",
         [](SongFile &s) { s.orderComments = {{1, {"#"}}}; }},
        {"position 1 of the order has comments out of order, after those of position 1",
         [](SongFile &s) {
             s.order.push_back(0);
             // Both entries are for position 0. Places must rise from entry to entry, so that one
             // position has one list of comments, and the second entry is refused though its
             // position exists.
             s.orderComments = {{0, {"#"}}, {0, {"#"}}};
         }},
    };
    // The unchanged song must pass first; otherwise the cases below could fail for a reason that
    // has nothing to do with their change.
    EXPECT_FALSE(checkSongFile(good).has_value());
    for (const auto &c : cases) {
        SongFile song = good;
        c.change(song);
        const auto problem = checkSongFile(song);
        // Stops the test if the check accepts the song, since the next line looks into the
        // optional.
        ASSERT_TRUE(problem.has_value()) << c.what;
        EXPECT_EQ(problem->what, c.what);
    }
}

// Builds soundcode of rows from blocks of rows: block k is rows of random
// bytes of its own, the same each time it comes.
Bytes blocksSong(unsigned channels, const std::vector<std::pair<int, unsigned>> &blocks)
{
    Bytes song = {120, static_cast<std::uint8_t>(channels - 1)};
    // Fills the rest of the header, three echo bytes a channel, with zeros, so the rows start
    // where the finder expects them.
    song.resize(soundcode::headerSize(channels));
    for (const auto &[block, rows] : blocks) {
        // Seeding with the block's number is what makes a block repeat exactly: the same number
        // starts the same sequence again.
        std::mt19937 rng(static_cast<unsigned>(block));
        for (std::uint64_t i = 0; i < rows * soundcode::rowSize(channels); ++i)
            song.push_back(static_cast<std::uint8_t>(rng()));
    }
    return song;
}

// Turns the order's indexes into names, so that a test can state the expected structure as A, B,
// A, C.
std::vector<std::string> orderNames(const SongFile &song)
{
    std::vector<std::string> names;
    for (std::uint32_t p : song.order)
        names.push_back(song.patterns[p].name);
    return names;
}

// Lists the rows of the patterns in the order they are stored, which is the order the finder met
// them in.
std::vector<unsigned> patternRows(const SongFile &song)
{
    std::vector<unsigned> rows;
    for (const Pattern &p : song.patterns)
        rows.push_back(p.rows);
    return rows;
}

TEST(FindPatterns, RepeatedBlocksBecomePatterns)
{
    using Names = std::vector<std::string>;
    using Rows = std::vector<unsigned>;
    // The first song also repeats as 64 rows twice. Cut at 16 rows it needs three patterns, 48
    // rows in all, against 64 for the one long pattern, and the shorter cut is expected. Three
    // times 32 rows costs 32 rows cut at 32 or at 16, and there the longer pattern is.
    const struct {
        const char *what;
        std::vector<std::pair<int, unsigned>> blocks;
        Names order;
        Rows rows;
    } cases[] = {
        {"16-row blocks A B A C A B A C: three patterns, eight positions",
         {{1, 16}, {2, 16}, {1, 16}, {3, 16}, {1, 16}, {2, 16}, {1, 16}, {3, 16}},
         {"A", "B", "A", "C", "A", "B", "A", "C"}, {16, 16, 16}},
        {"a 32-row block three times: 32 and 16 tie, the longer is kept",
         {{1, 32}, {1, 32}, {1, 32}}, {"A", "A", "A"}, {32}},
        {"64 rows twice", {{1, 64}, {1, 64}}, {"A", "A"}, {64}},
        {"no repetition: 64-row patterns, the last one shorter", {{1, 100}}, {"A", "B"}, {64, 36}},
        {"a 16-row block four times and five rows more: a short last pattern",
         {{1, 16}, {1, 16}, {1, 16}, {1, 16}, {2, 5}}, {"A", "A", "A", "A", "B"}, {16, 5}},
        {"fewer rows than 16", {{1, 3}}, {"A"}, {3}},
        {"no rows", {}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The structure must come out the same with two and with six bytes a row, so lengths are
        // counted in rows and not in bytes.
        for (unsigned channels : {1u, 3u}) {
            const Bytes bytes = blocksSong(channels, c.blocks);
            const SongFile song = found(bytes);
            EXPECT_EQ(orderNames(song), c.order);
            EXPECT_EQ(patternRows(song), c.rows);
            // Whatever cut is chosen, the order and the patterns must put the very same soundcode
            // together again.
            EXPECT_EQ(flattened(song), bytes);
            EXPECT_FALSE(checkSongFile(song).has_value());
        }
    }
    EXPECT_EQ(foundPatternName(0), "A");
    EXPECT_EQ(foundPatternName(25), "Z");
    // After the 26 single letters come 26 * 26 double ones, so AA is number 26 and the first name
    // of three letters is number 26 + 676 = 702.
    EXPECT_EQ(foundPatternName(26), "AA");
    EXPECT_EQ(foundPatternName(27), "AB");
    EXPECT_EQ(foundPatternName(26 + 26 * 26), "AAA");
}

TEST(FindPatterns, HoldsWhereARowIsTheHoldOfTheRowAbove)
{
    // One channel: a block of 16 rows twice, then 2 rows: patterns A A B.
    const Bytes rows = {
        0x00, 0x00,  // a rest at the top of a pattern stays spelled out
        0x00, 0x00,  // the hold of a rest
        0x90, 0xEA,  // a note with reset and glide
        0x10, 0x6A,  // its hold
        0x10, 0x6A,  // and again
        0x10, 0xEA,  // glide set again: not a hold
        0x52, 0x3F,  // a note with decay
        0x00, 0x00,  // after decay: a hold
        0x52, 0x3F,
        0x12, 0x3F,  // after decay the same note is not a hold
        0x80, 0x05,  // a rest with reset: its hold is 00 00
        0x00, 0x00,
        0x00, 0x05,  // not a hold (resonance)
        0x01, 0x00,
        0x01, 0x00,
        0x01, 0x00,
        0x01, 0x00,  // B: its top is spelled out though it is the hold of the row above
        0x01, 0x00,
    };
    Bytes bytes = {120, 0, 0, 0, 0};
    // The first 32 bytes are 16 rows of one pair. With the full 18 rows after them the song has 34
    // rows: the block, the block again and two rows more.
    bytes.insert(bytes.end(), rows.begin(), rows.begin() + 32);
    bytes.insert(bytes.end(), rows.begin(), rows.end());
    const SongFile song = found(bytes);
    ASSERT_EQ(song.patterns.size(), 2u);
    // One character a cell, h for a hold and a dot for a cell spelled out, makes the whole result
    // readable at once.
    std::string holds;
    for (const Pattern &p : song.patterns)
        for (const Cell &c : p.cells)
            holds += c.hold ? 'h' : '.';
    // The two literals join into one string; the gap between them marks where pattern A ends and B
    // begins. A pattern's top is a dot even where its bytes would be a hold, as B's 01 00 after 01
    // 00, because what a hold gives depends on the pattern played before it.
    EXPECT_EQ(holds, ".h.hh..h...h..hh" ".h");
    // The second A starts right after a sounding A-1, yet must still give 00 00. It does because
    // its first row is written as a rest and not as a hold.
    EXPECT_EQ(flattened(song), bytes);
    EXPECT_EQ(written(song),
              "zubsong 1\ntempo 120\nchannels 1\n\npattern A 16\n"
              "--- .... 00\n... .... ..\nC-3 R.GI 2A\n... .... ..\n... .... ..\nC-3 ..GI 2A\n"
              "D-3 .D.. 3F\n... .... ..\nD-3 .D.. 3F\nD-3 .... 3F\n--- R... 05\n... .... ..\n"
              "--- .... 05\nA-1 .... 00\n... .... ..\n... .... ..\n\npattern B 2\nA-1 .... 00\n... .... ..\n"
              "\norder A A B\n");
}

TEST(FindPatterns, CutFilesAreRefusedWithWhereTheyAreCut)
{
    // The second byte gives the channels, so the full size of the header can be named only once
    // that byte is there. With two channels the header has 2 + 2 * 3 = 8 bytes and a row 4, so a
    // file of 14 bytes has one whole row and ends 2 bytes into row 1.
    const std::pair<Bytes, const char *> cases[] = {
        {{}, "the file is cut inside its header, after 0 bytes"},
        {{120}, "the file is cut inside its header, after 1 byte"},
        {{120, 1, 0, 0, 0, 0}, "the file is cut inside its header, after 6 of its 8 bytes"},
        {{120, 1, 0, 0, 0, 0, 0, 0, 0x90}, "the file is cut 1 byte into row 0, at byte 9 (a song file holds whole rows)"},
        {{120, 0, 0, 0, 0, 1, 1, 1}, "the file is cut 1 byte into row 1, at byte 8 (a song file holds whole rows)"},
        {{120, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}, "the file is cut 2 bytes into row 1, at byte 14 (a song file holds whole rows)"},
    };
    for (const auto &[bytes, what] : cases) {
        SongFile song;
        SongProblem problem;
        EXPECT_FALSE(findSongStructure(bytes.data(), bytes.size(), song, problem));
        EXPECT_EQ(problem.what, what);
        EXPECT_EQ(problem.line, 0u);
    }
}

// Each song's flattening found, written, read and flattened again gives its
// bytes: every conformance song of whole rows, every byte pair, random songs.
void expectRoundTrip(const Bytes &bytes, const std::string &what)
{
    // Takes the bytes once around: soundcode to structure, to text, to structure and back to
    // soundcode. The steps are compared one by one, so a failure shows whether the text or the
    // flattening lost something.
    const SongFile song = found(bytes);
    const std::string text = written(song);
    const SongFile again = read(text);
    // Equal bytes would not be enough here: a hold read back as a spelled-out note could sound the
    // same, but it would be another song file.
    EXPECT_EQ(again, song) << what;
    EXPECT_EQ(flattened(again), bytes) << what;
    EXPECT_EQ(written(again), text) << what;
}

TEST(SongFile, RoundTripsOfTheConformanceSongs)
{
    int whole = 0;
    for (const std::string &name : filesIn(ZUB_CONFORMANCE_DIR)) {
        // The length is looked at first, as size() - 3 would wrap around for a shorter name.
        if (name.size() < 3 || name.substr(name.size() - 3) != ".sc")
            continue;
        const Bytes bytes = readBytes(conformancePath(name));
        SongFile song;
        SongProblem problem;
        // The finder is called directly and not through found, because two of the songs end inside
        // a row and must be refused. Any other song refused here fails with its name.
        if (!findSongStructure(bytes.data(), bytes.size(), song, problem)) {
            EXPECT_TRUE(name == "cut-pair.sc" || name == "mid-row-end.sc") << name << ": " << problem.what;
            continue;
        }
        ++whole;
        expectRoundTrip(bytes, name);
    }
    // The count keeps the test from passing on a folder that is empty or not found, where the loop
    // would check nothing. It has to be raised when a conformance song of whole rows is added.
    EXPECT_EQ(whole, 9);
}

TEST(SongFile, EveryBytePairIsSpelled)
{
    Bytes bytes = {120, 0, 0, 0, 0};
    // The high byte of the number is the note byte and the low one the voice byte, so each of the
    // 65536 pairs is one row of this single-channel song, from 00 00 to FF FF.
    for (unsigned pair = 0; pair < 65536; ++pair)
        bytes.insert(bytes.end(), {static_cast<std::uint8_t>(pair >> 8), static_cast<std::uint8_t>(pair)});
    expectRoundTrip(bytes, "every pair");
}

// A song with comments before about a quarter of its lines (one or two
// lines each), its channels' parts named and given an instrument, a check.
SongFile annotated(SongFile song, std::mt19937 &rng)
{
    auto chance = [&rng] { return rng() % 4 == 0; };
    // The first line has a random number, so comments that change places are told apart. The
    // second, there half the time, has a tab before its # or spaces at its end, which must both
    // survive the text.
    auto lines = [&rng] {
        Comments c{"# " + std::to_string(rng())};
        if (rng() % 2 == 0)
            c.push_back(rng() % 2 == 0 ? "\t#" : "#  two ");
        return c;
    };
    auto maybe = [&](Comments &c) {
        if (chance())
            c = lines();
    };
    // Goes through the places upwards and adds at most one entry for each, as the check asks for
    // rising places within the count.
    auto placed = [&](std::vector<PlacedComments> &list, std::size_t count) {
        for (std::uint32_t at = 0; at < count; ++at)
            if (chance())
                list.push_back({at, lines()});
    };
    // A title or author comment may be drawn while the text itself is empty; the writer then needs
    // a line without text to hang the comment on.
    for (Comments *c : {&song.comments.title, &song.comments.author, &song.comments.tempo,
                        &song.comments.channels, &song.comments.end})
        maybe(*c);
    if (chance())
        song.title = "a title";
    // The check's comments live inside the check, so they can be drawn only together with it.
    if (chance())
        song.check = SongCheck{hashA, hashB, chance() ? lines() : Comments{}};
    // The instrument is added whatever the draws say, because the parts below may name number 7
    // and the check refuses a part whose instrument is not defined.
    song.instruments.push_back({7, true, false, true, 9, "seven", {}});
    maybe(song.instruments[0].comments);
    for (unsigned c = 0; c < song.channels; ++c) {
        maybe(song.echoes[c].comments);
        maybe(song.parts[c].comments);
        if (chance())
            song.parts[c].instrument = 7;
        if (chance())
            song.parts[c].name = "part " + std::to_string(c);
    }
    for (Pattern &p : song.patterns) {
        maybe(p.comments);
        placed(p.rowComments, p.rows);
    }
    placed(song.orderComments, song.order.size());
    return song;
}

// Random songs made of a few blocks of rows, reused in any order, with
// sounding notes and their holds inside, and a tail of rows of any length:
// the finder has patterns, holds and short last patterns to find.
TEST(SongFile, RoundTripsOfRandomSongs)
{
    // A fixed seed gives the same songs on each run, so a song that fails can be found again by
    // its number.
    std::mt19937 rng(17);
    auto random = [&rng](unsigned n) { return static_cast<unsigned>(rng() % n); };
    auto byte = [&rng] { return static_cast<std::uint8_t>(rng()); };
    for (int i = 0; i < 300; ++i) {
        // One song in ten may have up to 256 channels, the others have 1 to 6: wide rows are
        // covered without making the whole test slow.
        const unsigned channels = 1 + (i % 10 == 0 ? random(256) : random(6));
        const auto rowBytes = static_cast<std::size_t>(soundcode::rowSize(channels));
        Bytes bytes = {byte(), static_cast<std::uint8_t>(channels - 1)};
        // The echo of each channel: a delay of 0 to 3, then any feedback and any mix.
        for (unsigned c = 0; c < channels; ++c)
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(random(4)), byte(), byte()});
        // Rows of random pairs or holds of the row above.
        auto rows = [&](unsigned n) {
            Bytes block;
            for (unsigned r = 0; r < n; ++r)
                for (unsigned c = 0; c < channels; ++c) {
                    // The first row of a block has no row above it inside the block, so it is
                    // drawn at random. After it about half the cells are holds.
                    if (r > 0 && random(2) == 0) {
                        // Going back one row's bytes from the end lands on the same channel in the
                        // row above. With 3 channels a row has 6 bytes: at size 8, row 1 and
                        // channel index 1, this gives 2, where that channel's pair in row 0
                        // starts.
                        const std::size_t above = block.size() - rowBytes;
                        // heldBytes gives the pair that a hold would flatten to, so the finder
                        // must recognise this cell as a hold unless it falls on a pattern's top.
                        const RowPair held = heldBytes({block[above], block[above + 1]});
                        block.insert(block.end(), {held.note, held.voice});
                    } else {
                        block.insert(block.end(), {byte(), byte()});
                    }
                }
            return block;
        };
        // The blocks have one of the lengths the finder tries, as only then can their repeats line
        // up with its patterns.
        const unsigned length = patternLengths[random(3)];
        std::vector<Bytes> blocks;
        for (unsigned b = 1 + random(3); b > 0; --b)
            blocks.push_back(rows(length));
        // Up to seven blocks, or two where there are many channels. None at all is possible too,
        // and with an empty tail the song is then a header alone.
        for (unsigned n = random(channels > 6 ? 3 : 8); n > 0; --n) {
            const Bytes &block = blocks[random(static_cast<unsigned>(blocks.size()))];
            bytes.insert(bytes.end(), block.begin(), block.end());
        }
        // Up to 69 rows of its own, which is more than the longest pattern, so the end may fall
        // inside a pattern, on a boundary or past another whole one.
        const Bytes tail = rows(random(70));
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        expectRoundTrip(bytes, "random song " + std::to_string(i));
        // The same with comments, parts and a check anywhere: the text
        // keeps all of them, and the bytes.
        const SongFile song = annotated(found(bytes), rng);
        // The message looks into the optional, which is fine here because gtest builds it only
        // when the assertion has failed and there is a problem to show.
        ASSERT_FALSE(checkSongFile(song).has_value()) << checkSongFile(song)->what;
        const SongFile again = read(written(song));
        EXPECT_EQ(again, song) << i;
        EXPECT_EQ(flattened(again), bytes) << i;
    }
}

// The record that carries a structure to and from the page: every song
// comes back as it went, and a record that is cut, too long or out of range
// is refused with what is wrong.
TEST(SongRecord, CarriesTheStructureBothWays)
{
    // The song has something in nearly every field: two-byte text in the title, a check, a part,
    // two instruments, holds, and comments before a row, a pattern, an order line and the end. A
    // field left out of the record would make the decoded song differ.
    const SongFile song = read("zubsong 2\n# t\ntitle T \xC3\xA9\n# a\nauthor A\n#\ntempo 128\n# c\nchannels 2\n"
                               "# h\ncheck " + hashA + " " + hashB + "\necho 2 3 140 90\nchannel 2 7 kick drum\n"
                               "# k\ninstrument 7 RD.I 3F kick\ninstrument 1 .... 00\npattern a 2\n"
                               "C-3 R... 28  ... .... ..\n# r\n# s\n--- .... 00  B-6 RDGI 3F\n# p\npattern b 1\n"
                               "... .... ..  ... .... ..\norder b\n# o\norder a b\n# e\n");
    // These three make sure that the text really filled the lists of comments; if they were empty,
    // a record that forgot them would still compare equal.
    ASSERT_EQ(song.orderComments.size(), 1u);
    ASSERT_EQ(song.patterns[0].rowComments.size(), 1u);
    ASSERT_EQ(song.comments.end.size(), 1u);
    const std::vector<std::uint8_t> record = encodeSongRecord(song);
    SongFile back;
    SongProblem problem;
    ASSERT_TRUE(decodeSongRecord(record.data(), record.size(), back, problem)) << problem.what;
    EXPECT_EQ(back, song);
    // Pattern a's cells follow its name, rows and cell count: C-3 with reset
    // (0x90) and resonance 0x28, then a hold.
    const std::vector<std::uint8_t> a = {1, 0, 0, 0, 'a', 2, 0, 0, 0, 4, 0, 0, 0};
    // Finds the pattern by these bytes, so the test needs no fixed offset past the texts and
    // comments of varying length. The sum is the place right after the cell count.
    const std::size_t cells =
        static_cast<std::size_t>(std::search(record.begin(), record.end(), a.begin(), a.end()) - record.begin()) + a.size();
    // Had the search found nothing, the sum would lie past the record's end; stopping here keeps
    // the reads below inside it.
    ASSERT_LT(cells + 8, record.size());
    // A cell is one word as well: 0x9028 stores the voice byte 0x28 first and the note byte 0x90
    // after it. A hold is -1, four bytes of FF, which no pair can be, as a pair is at most 0xFFFF.
    EXPECT_EQ(std::vector<std::uint8_t>(record.begin() + static_cast<long>(cells), record.begin() + static_cast<long>(cells) + 8),
              (std::vector<std::uint8_t>{0x28, 0x90, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));

    // The check's word comes before its first hash's length.
    const std::size_t checkAt =
        static_cast<std::size_t>(std::search(record.begin(), record.end(), hashA.begin(), hashA.end()) - record.begin()) - 8;

    // Cuts the record at each of its lengths short of the whole, the empty one included. All must
    // be refused with the same message, wherever in a number, a text or a list the cut falls.
    for (std::size_t n = 0; n < record.size(); ++n) {
        EXPECT_FALSE(decodeSongRecord(record.data(), n, back, problem)) << n;
        EXPECT_EQ(problem.what, "bad song record: it is cut short") << n;
    }
    std::vector<std::uint8_t> longer = record;
    longer.push_back(0);
    EXPECT_FALSE(decodeSongRecord(longer.data(), longer.size(), back, problem));
    EXPECT_EQ(problem.what, "bad song record: there are bytes after its end");

    // Words are numbered from the start, so 4 * 3 is the delay of channel 1's echo. Word 2 counts
    // the echoes: saying 300 makes the decoder run out of bytes, while 3 in word 1, the channels,
    // is read to the end and then fails the check. The mix of 1u << 31 must be reported as a
    // positive number.
    const struct {
        std::size_t at;  // the byte where the word changed starts
        std::uint32_t value;
        const char *what;
    } wrong[] = {
        {0, 256, "tempo is 256: out of range (0 to 255)"},
        {4 * 3, 300, "the echo delay of channel 1 is 300: out of range (0 to 255)"},
        {4 * 9, 1u << 31, "the echo mix of channel 2 is 2147483648: out of range (0 to 255)"},
        {4 * 1, 3, "there are 2 echoes for 3 channels"},
        {4 * 2, 300, "bad song record: it is cut short"},
        {4 * 12, 9, "channel 1 names instrument 9, which is not defined"},
        {checkAt, 2, "bad song record: the check is 2, neither 0 nor 1"},
    };
    for (const auto &c : wrong) {
        std::vector<std::uint8_t> bad = record;
        // Writes the value low byte first, as the record stores it: 300 becomes 2C 01 00 00. The
        // other bytes of the record stay as they were, so the error comes from this word alone.
        for (std::size_t k = 0; k < 4; ++k)
            bad[c.at + k] = static_cast<std::uint8_t>(c.value >> (8 * k));
        EXPECT_FALSE(decodeSongRecord(bad.data(), bad.size(), back, problem));
        EXPECT_EQ(problem.what, c.what);
    }
    // A cell that is neither, and a structure the check refuses.
    std::vector<std::uint8_t> bad = record;
    // Sets the third byte of the first cell, which turns 0x9028 into 0x19028, or 102440: too large
    // for two bytes and not -1 either.
    bad[cells + 2] = 1;
    EXPECT_FALSE(decodeSongRecord(bad.data(), bad.size(), back, problem));
    EXPECT_EQ(problem.what, "pattern \"a\": the cell 102440 is neither a hold (-1) nor two bytes");
    // The encoder takes this song with its two patterns of one name and makes a record that is
    // well formed. It is the decoder that refuses it, with the message of checkSongFile.
    SongFile twice = song;
    twice.patterns[1].name = "a";
    const std::vector<std::uint8_t> named = encodeSongRecord(twice);
    EXPECT_FALSE(decodeSongRecord(named.data(), named.size(), back, problem));
    EXPECT_EQ(problem.what, "pattern \"a\" is there twice");
}

} // namespace
