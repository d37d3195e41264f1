// MIDI import: the reader and the import in-process with exact song bytes,
// and zub_import as a program (its files, its summary, its messages).

#include <gtest/gtest.h>

#include <initializer_list>

#include "common/bytes.h"
#include "midi/import.h"
#include "midi/smf.h"
#include "tests/support.h"

namespace {

// --- Writing small MIDI files. ---

Bytes variable(std::uint32_t v)
{
    Bytes b = {static_cast<std::uint8_t>(v & 0x7F)};
    while (v >>= 7)
        b.insert(b.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
    return b;
}

Bytes be(std::uint32_t v, int n)
{
    Bytes b;
    for (int i = n - 1; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// One event with its delta time.
Bytes on(std::uint32_t delta, int channel, int key, int velocity = 100)
{
    return cat({variable(delta), {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(key),
                                  static_cast<std::uint8_t>(velocity)}});
}
Bytes off(std::uint32_t delta, int channel, int key)
{
    return cat({variable(delta), {static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key), 64}});
}
Bytes tempo(std::uint32_t delta, std::uint32_t microseconds)
{
    return cat({variable(delta), {0xFF, 0x51, 0x03}, be(microseconds, 3)});
}
Bytes text(std::uint32_t delta, const std::string &t)
{
    return cat({variable(delta), {0xFF, 0x01}, variable(static_cast<std::uint32_t>(t.size())),
                Bytes(t.begin(), t.end())});
}
Bytes end(std::uint32_t delta = 0)
{
    return cat({variable(delta), {0xFF, 0x2F, 0x00}});
}

Bytes trackChunk(const Bytes &events)
{
    return cat({{'M', 'T', 'r', 'k'}, be(static_cast<std::uint32_t>(events.size()), 4), events});
}

Bytes midiFile(int format, int division, std::initializer_list<Bytes> tracks)
{
    Bytes file = cat({{'M', 'T', 'h', 'd'}, be(6, 4), be(static_cast<std::uint32_t>(format), 2),
                      be(static_cast<std::uint32_t>(tracks.size()), 2), be(static_cast<std::uint32_t>(division), 2)});
    for (const auto &t : tracks)
        file = cat({file, trackChunk(t)});
    return file;
}

Imported imported(const Bytes &file, ImportOptions options = {})
{
    return importMidi(readMidiFile(file.data(), file.size()), options);
}

// A song's rows as (note byte, voice byte) per channel, for comparing.
using Row = std::vector<std::pair<int, int>>;
std::vector<Row> rowsOf(const Bytes &song)
{
    const unsigned channels = song.at(1) + 1u;
    std::vector<Row> rows;
    for (std::size_t at = 2 + 3 * channels; at + 2 * channels <= song.size(); at += 2 * channels) {
        Row r;
        for (unsigned c = 0; c < channels; ++c)
            r.emplace_back(song[at + 2 * c], song[at + 2 * c + 1]);
        rows.push_back(r);
    }
    return rows;
}

constexpr int R = 0x80;   // counter reset
constexpr int D = 0x40;   // decay
constexpr int K = 63;     // the default voice byte: pulse, resonance 63
const std::pair<int, int> rest = {0, 0};

// --- The fixtures, each a small MIDI file of one odd case. ---

// Division 96: a quarter note is 4 rows. C4 D4 E4, each an eighth.
Bytes scale()
{
    return midiFile(0, 96, {cat({on(0, 0, 60), off(48, 0, 60), on(0, 0, 62), off(48, 0, 62), on(0, 0, 64),
                                 off(48, 0, 64), end()})});
}

// Am then F, a half note each, the three notes starting together.
Bytes chords()
{
    return midiFile(0, 4, {cat({on(0, 0, 69), on(0, 0, 72), on(0, 0, 76), off(2, 0, 69), off(0, 0, 72),
                                off(0, 0, 76), on(0, 0, 65), on(0, 0, 69), on(0, 0, 72), off(2, 0, 65),
                                off(0, 0, 69), off(0, 0, 72), end()})});
}

// Division 4: a tick is a row. Key 60 struck at 0 and at 2, released at 4
// and 6.
Bytes overlapping()
{
    return midiFile(0, 4, {cat({on(0, 0, 60), on(2, 0, 60), off(2, 0, 60), off(2, 0, 60), end()})});
}

// One status byte for four notes; a text event, a sysex and a velocity-0
// note-on as note-off in between.
Bytes runningStatus()
{
    return midiFile(0, 4, {cat({{0x00, 0x90, 60, 100}, {0x04, 60, 0}, text(0, "verse"), {0x00, 62, 100},
                                {0x00, 0xF0, 0x02, 0x7E, 0xF7}, {0x04, 62, 0}, end()})});
}

// Format 1: a tempo track at 90 bpm with a change to 140 later, and a note
// track on the tick grid.
Bytes tempoChange()
{
    return midiFile(1, 480, {cat({tempo(0, 666667), tempo(1920, 428571), end()}),
                             cat({on(0, 1, 57), off(480, 1, 57), on(1440, 1, 57), off(480, 1, 57), end()})});
}

Bytes percussion()
{
    return midiFile(0, 4, {cat({on(0, 9, 36), off(1, 9, 36), on(0, 0, 60), off(1, 0, 60), end()})});
}

// Keys 100..110 above note 63, and one far below.
Bytes outOfRange()
{
    Bytes events;
    for (int key : {100, 103, 107, 110, 20})
        events = cat({events, on(0, 0, key), off(1, 0, key)});
    return midiFile(0, 4, {cat({events, end()})});
}

// Four notes at once of velocities 90, 30, 50 and 70.
Bytes fourAtOnce()
{
    return midiFile(0, 4, {cat({on(0, 0, 60, 90), on(0, 0, 64, 30), on(0, 0, 67, 50), on(0, 0, 72, 70),
                                off(2, 0, 60), off(0, 0, 64), off(0, 0, 67), off(0, 0, 72), end()})});
}

// --- The cases. ---

TEST(Midi, AScaleBecomesRowsOfHeldNotes)
{
    const Imported song = imported(scale());
    EXPECT_EQ(Bytes(song.soundcode.begin(), song.soundcode.begin() + 5), (Bytes{120, 0, 0, 0, 0}));
    EXPECT_EQ(rowsOf(song.soundcode), (std::vector<Row>{{{R | 28, K}}, {{28, K}}, {{R | 30, K}}, {{30, K}},
                                                         {{R | 32, K}}, {{32, K}}}));
    EXPECT_EQ(describe(song.report), "1 track, 3 notes read, 3 placed, 0 dropped, 0 shifted and 0 folded "
                                     "by octaves, 1 channel, 6 rows, tempo 120");
}

TEST(Midi, ChordsKeepEveryNoteOnAChannelOfItsOwn)
{
    const Imported song = imported(chords(), [] {
        ImportOptions o;
        o.decay = true;
        return o;
    }());
    EXPECT_EQ(song.report.channels, 3u);
    // Highest first; the second chord keeps the voices on their channels.
    EXPECT_EQ(rowsOf(song.soundcode),
              (std::vector<Row>{{{R | 44, K}, {R | 40, K}, {R | 37, K}}, {{D | 44, K}, {D | 40, K}, {D | 37, K}},
                                {{R | 40, K}, {R | 37, K}, {R | 33, K}}, {{D | 40, K}, {D | 37, K}, {D | 33, K}}}));
}

TEST(Midi, OverlappingNotesOfOneKeyEndInTheOrderTheyBegan)
{
    // Two notes of four rows each, overlapping in rows 2 and 3.
    const Imported song = imported(overlapping());
    EXPECT_EQ(rowsOf(song.soundcode),
              (std::vector<Row>{{{R | 28, K}, rest}, {{28, K}, rest}, {{28, K}, {R | 28, K}}, {{28, K}, {28, K}},
                                {rest, {28, K}}, {rest, {28, K}}}));
}

TEST(Midi, RunningStatusAcrossMetaAndSysexEvents)
{
    const Imported song = imported(runningStatus());
    EXPECT_EQ(rowsOf(song.soundcode), (std::vector<Row>{{{R | 28, K}}, {{28, K}}, {{28, K}}, {{28, K}},
                                                         {{R | 30, K}}, {{30, K}}, {{30, K}}, {{30, K}}}));
}

TEST(Midi, TheFirstTempoCountsAndLaterOnesAreCounted)
{
    const Bytes file = tempoChange();
    const Imported song = imported(file);
    EXPECT_EQ(song.soundcode[0], 90);
    EXPECT_EQ(song.report.tempoChanges, 1u);
    EXPECT_EQ(song.report.tracks, 2u);
    EXPECT_EQ(song.report.rows, 20u);  // the second note at row 16, after the change
    ImportOptions fixed;
    fixed.tempo = 200;
    EXPECT_EQ(imported(file, fixed).soundcode[0], 200);
}

TEST(Midi, PercussionIsImpulseWithDecayOrSkipped)
{
    const Bytes file = percussion();
    const Imported song = imported(file);
    EXPECT_EQ(rowsOf(song.soundcode), (std::vector<Row>{{{R | D | 4, 0x40 | K}}, {{R | 28, K}}}));
    ImportOptions noDrums;
    noDrums.drums = false;
    EXPECT_EQ(rowsOf(imported(file, noDrums).soundcode), (std::vector<Row>{{rest}, {{R | 28, K}}}));
}

TEST(Midi, OutOfRangePartsMoveByWholeOctaves)
{
    // Keys 100..110 lie above note 63: the whole part moves down by the
    // octaves that fit the most of it (two: one would leave 110 out),
    // keeping its shape; one more key, far below, folds up alone.
    const Imported song = imported(outOfRange());
    EXPECT_EQ(song.report.notesShifted, 5u);
    EXPECT_EQ(song.report.notesFolded, 1u);
    std::vector<int> notes;
    for (const Row &r : rowsOf(song.soundcode))
        notes.push_back(r[0].first & 0x3F);
    EXPECT_EQ(notes, (std::vector<int>{44, 47, 51, 54, 12}));
}

TEST(Midi, BeyondTheChannelCapTheQuietestNotesGo)
{
    // Two channels: velocities 30 and 50 go.
    ImportOptions two;
    two.channels = 2;
    const Imported song = imported(fourAtOnce(), two);
    EXPECT_EQ(song.report.notesDropped, 2u);
    EXPECT_EQ(song.report.channels, 2u);
    EXPECT_EQ(rowsOf(song.soundcode), (std::vector<Row>{{{R | 40, K}, {R | 28, K}}, {{40, K}, {28, K}}}));
}

TEST(Midi, VoiceAndEchoOptions)
{
    const Bytes file = midiFile(0, 4, {cat({on(0, 0, 60), off(1, 0, 60), end()})});
    ImportOptions o;
    o.impulse = true;
    o.resonance = 20;
    o.echoDelay = 2;
    o.echoFeedback = 128;
    o.echoMix = 64;
    o.transpose = 5;
    EXPECT_EQ(imported(file, o).soundcode, (Bytes{120, 0, 2, 128, 64, R | 33, 0x40 | 20}));
}

// Broken files, each with the message that names its problem.
TEST(Midi, BrokenFilesAreNamed)
{
    const Bytes good = midiFile(0, 96, {cat({on(0, 0, 60), off(96, 0, 60), end()})});
    const struct {
        const char *name;
        Bytes file;
        const char *message;
    } cases[] = {
        {"empty", {}, "not a MIDI file"},
        {"a score text", Bytes{'1', '2', '0', ' ', '1'}, "not a MIDI file"},
        {"cut in the header", Bytes(good.begin(), good.begin() + 10), "MIDI chunk length past the end of the file"},
        {"cut in a track", Bytes(good.begin(), good.end() - 5), "MIDI chunk length past the end of the file"},
        {"header shorter than 6", cat({{'M', 'T', 'h', 'd'}, be(4, 4), be(0, 4)}), "MIDI header chunk shorter than 6 bytes"},
        {"format 2", midiFile(2, 96, {end()}), "format 2 MIDI files (independent patterns) are not supported"},
        {"SMPTE", midiFile(0, 0xE728, {end()}), "SMPTE time division is not supported: only ticks per quarter note"},
        {"division 0", midiFile(0, 0, {end()}), "MIDI division of 0 ticks per quarter note"},
        {"variable-length number of five bytes", midiFile(0, 96, {Bytes{0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1}}),
         "variable-length number over four bytes"},
        {"event cut inside its track", midiFile(0, 96, {Bytes{0x00, 0x90, 60}}), "truncated MIDI file"},
        {"meta event longer than its track", midiFile(0, 96, {Bytes{0x00, 0xFF, 0x01, 0x10, 'a'}}), "truncated MIDI file"},
        {"running status with none before", midiFile(0, 96, {Bytes{0x00, 60, 100}}),
         "running status without a status byte before it"},
        {"a status byte as data", midiFile(0, 96, {Bytes{0x00, 0x90, 0x90, 100}}),
         "MIDI event with a status byte where its data belongs"},
        {"no notes", midiFile(1, 96, {cat({tempo(0, 500000), end()})}), "no notes to import"},
        {"a note far away", midiFile(0, 1, {cat({on(0x0FFFFFFF, 0, 60), off(1, 0, 60), end()})}),
         "the song would be 1073741824 rows long, more than 65536"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeBytes(dir.file("in.mid"), c.file);
        RunResult r = run({programPath("zub_import"), dir.file("in.mid"), dir.file("out.sc")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string(c.message) + "\n");
        EXPECT_FALSE(fileExists(dir.file("out.sc")));
    }
}

// The program: .sc gives the soundcode bytes, any other name a score text
// that zub_convert turns into those same bytes, - that text on standard
// output; the summary and the tempo changes on standard error.
TEST(Midi, ProgramWritesSoundcodeOrItsScoreText)
{
    const Bytes files[] = {scale(), chords(), overlapping(), runningStatus(), tempoChange(),
                           percussion(), outOfRange(), fourAtOnce()};
    for (const Bytes &file : files) {
        TempDir dir;
        writeBytes(dir.file("in.mid"), file);
        RunResult sc = run({programPath("zub_import"), "--echo", "1,100,50", dir.file("in.mid"), dir.file("out.sc")});
        ASSERT_EQ(sc.status, 0) << sc.err;
        Imported expected = imported(file, [] {
            ImportOptions o;
            o.echoDelay = 1;
            o.echoFeedback = 100;
            o.echoMix = 50;
            return o;
        }());
        EXPECT_EQ(readBytes(dir.file("out.sc")), expected.soundcode);
        EXPECT_NE(sc.err.find(dir.file("in.mid") + ": " + describe(expected.report) + "\n"), std::string::npos) << sc.err;
        EXPECT_EQ(sc.err.find("tempo changes ignored: 1\n") != std::string::npos, expected.report.tempoChanges == 1);

        RunResult score = run({programPath("zub_import"), "--echo", "1,100,50", dir.file("in.mid"), dir.file("out.score")});
        ASSERT_EQ(score.status, 0);
        RunResult converted = run({programPath("zub_convert"), dir.file("out.score"), dir.file("back.sc")});
        EXPECT_EQ(converted.status, 0);
        EXPECT_EQ(converted.err, "") << "the score converts without warnings";
        EXPECT_EQ(readBytes(dir.file("back.sc")), expected.soundcode);

        RunResult toStdout = run({programPath("zub_import"), "--echo", "1,100,50", dir.file("in.mid"), "-"});
        EXPECT_EQ(toStdout.out, readText(dir.file("out.score")));
    }
}

TEST(Midi, ProgramOptionsAreChecked)
{
    TempDir dir;
    writeBytes(dir.file("in.mid"), midiFile(0, 96, {cat({on(0, 0, 60), off(96, 0, 60), end()})}));
    const std::string usage = "usage: zub_import [options] midifile out\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, usage},
        {{dir.file("in.mid")}, usage},
        {{"--tempo", "0", dir.file("in.mid"), "-"}, "--tempo takes a whole number from 1 to 255, not \"0\"\n" + usage},
        {{"--channels", "300", dir.file("in.mid"), "-"}, "--channels takes a whole number from 1 to 256, not \"300\"\n" + usage},
        {{"--wave", "saw", dir.file("in.mid"), "-"}, "--wave takes pulse or impulse, not \"saw\"\n" + usage},
        {{"--echo", "1,2", dir.file("in.mid"), "-"}, "--echo takes delay,feedback,mix, for instance --echo 2,128,64\n" + usage},
        {{"--track", "2-1", dir.file("in.mid"), "-"}, "--track takes a whole number from 2 to 65535, not \"1\"\n" + usage},
        {{"--loud", dir.file("in.mid"), "-"}, "unknown option --loud\n" + usage},
        {{dir.file("missing.mid"), "-"}, "unable to open MIDI file\n"},
        {{"--track", "2", dir.file("in.mid"), "-"}, "no notes to import\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {programPath("zub_import")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = run(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
}

// The example tune imports into the song committed beside it.
TEST(Midi, TheExampleTuneImportsIntoItsSong)
{
    TempDir dir;
    RunResult r = run({programPath("zub_import"), "--echo", "2,90,60", std::string(ZUB_EXAMPLES_DIR) + "/tune.mid",
                       dir.file("tune.score")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readText(dir.file("tune.score")), readText(std::string(ZUB_EXAMPLES_DIR) + "/tune.score"));
}

} // namespace
