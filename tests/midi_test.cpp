// MIDI import: the reader and the import in-process with exact song bytes,
// a table of small files per rule, and zub_import as a program (its files,
// its summary, its messages).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <tuple>

#include "common/bytes.h"
#include "format/soundcode.h"
#include "midi/drums.h"
#include "midi/import.h"
#include "midi/import_options.h"
#include "midi/import_song.h"
#include "midi/smf.h"
#include "tests/midi_files.h"
#include "tests/support.h"

namespace {

MidiFile read(const Bytes &file)
{
    MidiFile midi;
    MidiProblem problem;
    EXPECT_TRUE(readMidiFile(file.data(), file.size(), midi, problem)) << problem.what;
    return midi;
}

Imported imported(const Bytes &file, ImportOptions options = {})
{
    Imported song;
    MidiProblem problem;
    EXPECT_TRUE(importMidi(read(file), options, song, problem)) << problem.what;
    return song;
}

ImportOptions withChannels(unsigned channels)
{
    ImportOptions o;
    o.channels = channels;
    return o;
}

constexpr int R = 0x80;   // counter reset
constexpr int D = 0x40;   // decay
constexpr int I = 0x40;   // impulse
constexpr int K = 63;     // the default voice byte: pulse, resonance 63
const std::pair<int, int> rest = {0, 0};

// --- Fixtures shared by several cases. ---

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

// One status byte for four notes; a text event, a sysex and a velocity-0
// note-on as note-off in between.
Bytes runningStatus()
{
    return midiFile(0, 4, {cat({{0x00, 0x90, 60, 100}, {0x04, 60, 0}, text(0, "verse"), {0x00, 62, 100},
                                {0x00, 0xF0, 0x02, 0x7E, 0xF7}, {0x04, 62, 0}, end()})});
}

// Format 1 at division 4 (a tick is a 16th at the main tempo): a tempo
// track of 120, 60 from beat 4 and 120 again from beat 6, and a note on
// every beat for ten beats.
Bytes threeSections()
{
    Bytes notes;
    for (int beat = 0; beat < 10; ++beat)
        notes = cat({notes, on(beat == 0 ? 0 : 3, 0, 60), off(1, 0, 60)});
    return midiFile(1, 4, {cat({tempo(0, 500000), tempo(16, 1000000), tempo(8, 500000), end()}), cat({notes, end()})});
}

Bytes percussion()
{
    return midiFile(0, 4, {cat({on(0, 9, 38), off(1, 9, 38), on(0, 0, 60), off(1, 0, 60), end()})});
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

// --- The reader. ---

// Pairing as a synthesizer plays it, within a track and MIDI channel.
TEST(Midi, NotesArePairedAsASynthesizerPlaysThem)
{
    using Note = std::tuple<std::uint64_t, std::uint64_t, std::uint32_t, int, int>;  // start, end, track, key, velocity
    const struct {
        const char *name;
        Bytes file;
        std::vector<Note> notes;
        std::size_t overlaps;
    } cases[] = {
        {"a note-on of a sounding key ends it; the spare note-off does nothing",
         midiFile(0, 4, {cat({on(0, 0, 60), on(2, 0, 60), off(2, 0, 60), off(2, 0, 60), end()})}),
         {{0, 2, 0, 60, 100}, {2, 4, 0, 60, 100}}, 1},
        {"a re-strike written before the note-off of the note it ends",
         midiFile(0, 4, {cat({on(0, 0, 60), on(4, 0, 60), off(0, 0, 60), off(4, 0, 60), end()})}),
         {{0, 4, 0, 60, 100}, {4, 8, 0, 60, 100}}, 1},
        {"struck twice at one tick: one note, the louder strike",
         midiFile(0, 4, {cat({on(0, 0, 60, 50), on(0, 0, 60, 90), off(4, 0, 60), off(0, 0, 60), end()})}),
         {{0, 4, 0, 60, 90}}, 1},
        {"the louder strike first",
         midiFile(0, 4, {cat({on(0, 0, 60, 90), on(0, 0, 60, 50), off(4, 0, 60), end()})}), {{0, 4, 0, 60, 90}}, 1},
        {"a second note-off at the tick of a re-strike ends the new note",
         midiFile(0, 4, {cat({on(0, 0, 60), on(4, 0, 60), off(0, 0, 60), off(0, 0, 60), end(4)})}),
         {{0, 4, 0, 60, 100}, {4, 4, 0, 60, 100}}, 1},
        {"a note-off with nothing sounding",
         midiFile(0, 4, {cat({off(0, 0, 60), on(1, 0, 60), off(2, 0, 60), end()})}), {{1, 3, 0, 60, 100}}, 0},
        {"a note left sounding ends with its track", midiFile(0, 4, {cat({on(0, 0, 60), end(8)})}),
         {{0, 8, 0, 60, 100}}, 0},
        {"all notes off ends every note of its channel only",
         midiFile(0, 4, {cat({on(0, 0, 60), on(0, 0, 64), on(0, 1, 67), controller(2, 0, 123, 0), end(2)})}),
         {{0, 2, 0, 60, 100}, {0, 2, 0, 64, 100}, {0, 4, 0, 67, 100}}, 0},
        {"all notes off ends a note struck again at its tick too",
         midiFile(0, 4, {cat({on(0, 0, 60), on(4, 0, 60), controller(0, 0, 123, 0), end(4)})}),
         {{0, 4, 0, 60, 100}, {4, 4, 0, 60, 100}}, 1},
        {"struck 300 times at one tick: one note, every strike counted",
         [] {
             Bytes strikes;
             for (int i = 0; i < 300; ++i)
                 strikes = cat({strikes, on(0, 0, 60)});
             return midiFile(0, 4, {cat({strikes, off(4, 0, 60), end()})});
         }(),
         {{0, 4, 0, 60, 100}}, 299},
        {"other channels and other tracks keep their own notes",
         midiFile(1, 4, {cat({on(0, 0, 60), on(1, 1, 60), off(3, 0, 60), off(2, 1, 60), end()}),
                         cat({on(2, 0, 60), off(4, 0, 60), end()})}),
         {{0, 4, 0, 60, 100}, {1, 6, 0, 60, 100}, {2, 6, 1, 60, 100}}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const MidiFile midi = read(c.file);
        std::vector<Note> notes;
        std::size_t overlaps = 0;
        for (const MidiNote &n : midi.notes)
            notes.emplace_back(n.start, n.end, n.track, n.key, n.velocity);
        for (const auto &track : midi.overlaps)
            for (std::uint64_t o : track)
                overlaps += o;
        std::sort(notes.begin(), notes.end());
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(overlaps, c.overlaps);
    }
}

TEST(Midi, TheReaderKeepsTrackNamesTemposAndPedals)
{
    const Bytes file = midiFile(1, 96, {cat({trackName("Conductor"), tempo(0, 600000), tempo(96, 400000), end()}),
                                        cat({trackName("Violin I"), trackName("later"), pedal(0, 2, true),
                                             pedal(0, 2, true), on(0, 2, 60), pedal(10, 2, false), end(5)}),
                                        cat({end()})});
    const MidiFile midi = read(file);
    EXPECT_EQ(midi.trackNames, (std::vector<std::string>{"Conductor", "Violin I", ""}));
    ASSERT_EQ(midi.tempos.size(), 2u);
    EXPECT_EQ(midi.tempos[1].tick, 96u);
    EXPECT_EQ(midi.tempos[1].microsecondsPerQuarter, 400000u);
    ASSERT_EQ(midi.pedals.size(), 2u);  // the second pedal-down changes nothing
    EXPECT_EQ(midi.pedals[1].tick, 10u);
    EXPECT_FALSE(midi.pedals[1].down);
    EXPECT_EQ(midi.endTick, 96u);
    const std::string longName(100, 'x');
    EXPECT_EQ(read(midiFile(0, 96, {cat({trackName(longName), end()})})).trackNames[0], longName.substr(0, maxTrackName));
}

// The reader takes bytes from its source as it needs them, and never more
// than the chunks declare: an endless or hostile input ends at once.
class EndlessSource : public ByteSource {
public:
    EndlessSource(Bytes head, std::uint8_t fill) : head_(std::move(head)), fill_(fill) {}
    bool tooFar() const { return given_ > 100000; }

protected:
    bool refill() override
    {
        if (tooFar())
            return false;
        block_.assign(4096, fill_);
        if (given_ == 0)
            std::copy(head_.begin(), head_.end(), block_.begin());
        given_ += block_.size();
        at_ = block_.data();
        end_ = block_.data() + block_.size();
        return true;
    }

private:
    Bytes head_, block_;
    std::uint8_t fill_;
    std::size_t given_ = 0;
};

TEST(Midi, EndlessInputEndsAtOnce)
{
    const Bytes header = cat({{'M', 'T', 'h', 'd'}, be(6, 4), be(0, 2), be(1, 2), be(96, 2)});
    const Bytes hugeTrack = cat({header, {'M', 'T', 'r', 'k'}, be(0xFFFFFFFF, 4)});
    const struct {
        const char *name;
        Bytes head;
        std::uint8_t fill;
        const char *message;
    } cases[] = {
        {"zeros", {}, 0, "not a MIDI file"},
        {"a huge header chunk of zeros", cat({{'M', 'T', 'h', 'd'}, be(0xFFFFFFFF, 4)}), 0,
         "MIDI division of 0 ticks per quarter note"},
        {"a huge track of zeros", hugeTrack, 0, "running status without a status byte before it"},
        {"a huge track of status bytes", hugeTrack, 0x90, "variable-length number over four bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EndlessSource source(c.head, c.fill);
        MidiFile midi;
        MidiProblem problem;
        EXPECT_FALSE(readMidiFile(source, midi, problem));
        EXPECT_EQ(problem.what, c.message);
        EXPECT_FALSE(source.tooFar());
    }
    // Endless notes, a beat apart (running status: a delta of 1, key 1,
    // velocity 1, over and over): the import stops reading once they pass
    // the row limit, about 20000 notes in.
    const Bytes beats = cat({{'M', 'T', 'h', 'd'}, be(6, 4), be(0, 2), be(1, 2), be(1, 2), {'M', 'T', 'r', 'k'},
                             be(0xFFFFFFFF, 4), {0x00, 0x90, 0x01, 0x01}});
    EndlessSource notes(beats, 0x01);
    Imported song;
    MidiProblem problem;
    EXPECT_FALSE(importMidiFile(notes, ImportOptions{}, song, problem));
    EXPECT_EQ(problem.what, "the song would be more than 65536 rows long");
    EXPECT_FALSE(notes.tooFar());
}

// Broken files, each with the message that names its problem.
TEST(Midi, BrokenFilesAreNamed)
{
    const Bytes good = midiFile(0, 96, {cat({on(0, 0, 60), off(96, 0, 60), end()})});
    const Bytes twoDeclared = cat({{'M', 'T', 'h', 'd'}, be(6, 4), be(1, 2), be(2, 2), be(96, 2),
                                   trackChunk(cat({on(0, 0, 60), off(96, 0, 60), end()}))});
    const struct {
        const char *name;
        Bytes file;
        const char *message;
    } cases[] = {
        {"empty", {}, "not a MIDI file"},
        {"a score text", Bytes{'1', '2', '0', ' ', '1'}, "not a MIDI file"},
        {"cut in the header", Bytes(good.begin(), good.begin() + 10), "MIDI chunk length past the end of the file"},
        {"cut in a length", Bytes(good.begin(), good.begin() + 6), "truncated MIDI file"},
        {"cut in a track", Bytes(good.begin(), good.end() - 5), "MIDI chunk length past the end of the file"},
        {"a huge declared track", cat({Bytes(good.begin(), good.begin() + 14), {'M', 'T', 'r', 'k'}, be(0xFFFFFFF0, 4),
                                       on(0, 0, 60)}),
         "MIDI chunk length past the end of the file"},
        {"a cut file padded with zeros", cat({twoDeclared, Bytes(16, 0)}), "truncated MIDI file"},
        {"a cut file padded with a few zeros", cat({twoDeclared, Bytes(3, 0)}), "truncated MIDI file"},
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
        EXPECT_EQ(r.err, dir.file("in.mid") + ": " + c.message + "\n");
        EXPECT_FALSE(fileExists(dir.file("out.sc")));
    }
}

// Whatever follows the last declared track that is not a chunk (padding,
// a trailer of zeros) is left alone.
TEST(Midi, PaddingAfterTheTracksIsLeftAlone)
{
    const Bytes good = midiFile(0, 96, {cat({on(0, 0, 60), off(96, 0, 60), end()})});
    for (const std::size_t padding : {1u, 7u, 8u, 16u}) {
        SCOPED_TRACE(padding);
        EXPECT_EQ(imported(cat({good, Bytes(padding, 0)})).soundcode, imported(good).soundcode);
    }
}

TEST(Midi, DevicesThatNeverEndAreNoMidiFiles)
{
    for (const char *device : {"/dev/zero", "/dev/urandom"}) {
        SCOPED_TRACE(device);
        TempDir dir;
        RunOptions quick;
        quick.timeoutSeconds = 20;
        RunResult r = run({programPath("zub_import"), device, dir.file("out.sc")}, quick);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string(device) + ": not a MIDI file\n");
    }
}

// --- Time. ---

TEST(Midi, AScaleBecomesRowsOfHeldNotes)
{
    const Imported song = imported(scale());
    EXPECT_EQ(Bytes(song.soundcode.begin(), song.soundcode.begin() + 5), (Bytes{120, 0, 0, 0, 0}));
    EXPECT_EQ(rowsOf(song.soundcode), (std::vector<Row>{{{R | 28, K}}, {{28, K}}, {{R | 30, K}}, {{30, K}},
                                                         {{R | 32, K}}, {{32, K}}}));
    EXPECT_EQ(describe(song.report), "1 track, 1 part, 3 notes read, 3 placed, 0 dropped, 0 shifted and 0 folded "
                                     "by octaves, 1 channel, 6 rows, tempo 120, grid 4, as long as the music, "
                                     "0 overlaps resolved, 0 tempo changes followed");
}

// Rows follow the music's real time through the whole tempo map.
TEST(Midi, RowsFollowTheTempoMap)
{
    Bytes lateFirst;  // a note on every beat; the first tempo, 60, at beat 4
    for (int beat = 0; beat < 8; ++beat)
        lateFirst = cat({lateFirst, on(beat == 0 ? 0 : 3, 0, 60), off(1, 0, 60)});
    Bytes slow;  // 40 beats at 112 bpm, where rows of 133 ms drift from beats of 535.714 ms
    for (int beat = 0; beat < 40; ++beat)
        slow = cat({slow, on(beat == 0 ? 0 : 3, 0, 60), off(1, 0, 60)});
    ImportOptions sixty;
    sixty.tempo = 60;
    const struct {
        const char *name;
        Bytes file;
        ImportOptions options;
        unsigned tempo;
        std::size_t changes;
        std::vector<std::uint64_t> onsets;
    } cases[] = {
        {"without a tempo event the tempo is 120", midiFile(0, 4, {cat({on(0, 0, 60), off(1, 0, 60), on(3, 0, 60),
                                                                         off(1, 0, 60), end()})}),
         {}, 120, 0, {0, 4}},
        {"a late first tempo: the beats before it at 120",
         midiFile(1, 4, {cat({tempo(16, 1000000), end()}), cat({lateFirst, end()})}), {}, 60, 1,
         {0, 2, 4, 6, 8, 12, 16, 20}},
        {"three sections: 120, 60, 120", threeSections(), {}, 120, 2, {0, 4, 8, 12, 16, 24, 32, 36, 40, 44}},
        {"a given tempo scales time: the same rows at half speed", threeSections(), sixty, 60, 2,
         {0, 4, 8, 12, 16, 24, 32, 36, 40, 44}},
        {"rows of 133 ms for 16ths of 133.9 ms: every beat on the grid, no row slipped",
         midiFile(1, 4, {cat({tempo(0, 535714), end()}), cat({slow, end()})}), {}, 112, 0,
         [] {
             std::vector<std::uint64_t> rows;
             for (std::uint64_t beat = 0; beat < 40; ++beat)
                 rows.push_back(4 * beat);
             return rows;
         }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Imported song = imported(c.file, c.options);
        EXPECT_EQ(song.report.tempo, c.tempo);
        EXPECT_EQ(song.soundcode[0], c.tempo);
        EXPECT_EQ(song.report.tempoChanges, c.changes);
        EXPECT_EQ(onsets(song.soundcode), c.onsets);
    }
}

// Inside a stretch of one tempo every note on the grid keeps its place:
// its row is the stretch's first row plus its 16ths (at division 4, its
// ticks) times the rows a step takes there; a stretch off the song's grid
// follows its real time; each starts where the one before it ends.
TEST(Midi, StretchesOfOneTempoKeepTheirGrid)
{
    auto sixteenths = [](std::uint32_t count) {
        Bytes notes;
        for (std::uint32_t k = 0; k < count; ++k)
            notes = cat({notes, on(0, 0, 60), off(1, 0, 60)});
        return cat({notes, end()});
    };
    auto steps = [](std::uint64_t from, std::uint64_t count, std::uint64_t rows, std::uint64_t first) {
        std::vector<std::uint64_t> all;
        for (std::uint64_t k = 0; k < count; ++k)
            all.push_back(first + (from + k) * rows);
        return all;
    };
    auto join = [](std::initializer_list<std::vector<std::uint64_t>> parts) {
        std::vector<std::uint64_t> all;
        for (const auto &p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    Bytes accelerando;  // a tempo event every beat, from 120 up by 2 % a beat
    for (std::uint32_t beat = 0; beat < 12; ++beat)
        accelerando = cat({accelerando, tempo(beat == 0 ? 0 : 4, 500000 - 10000 * beat)});
    const struct {
        const char *name;
        Bytes file;
        unsigned tempo;
        std::vector<std::uint64_t> onsets;
        const char *length;
    } cases[] = {
        {"half tempo inside 112: two rows a step, exactly (within 2 % of two rows of 133 ms)",
         midiFile(1, 4, {cat({tempo(0, 535714), tempo(32, 1071428), tempo(8, 535714), end()}), sixteenths(64)}), 112,
         join({steps(0, 32, 1, 0), steps(0, 8, 2, 32), steps(0, 24, 1, 48)}), "0.7 % shorter than the music"},
        {"100 bpm inside 120: its real time, 1.2 rows a step, rounded; then 120 from where it ends",
         midiFile(1, 4, {cat({tempo(0, 500000), tempo(32, 600000), tempo(8, 500000), end()}), sixteenths(64)}), 120,
         join({steps(0, 32, 1, 0), {32, 33, 34, 36, 37, 38, 39, 40}, steps(0, 24, 1, 42)}), "0.6 % longer than the music"},
        {"an accelerando: each beat within half a row of its time",
         midiFile(1, 4, {cat({accelerando, end()}), sixteenths(48)}), 0, {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Imported song = imported(c.file);
        if (c.tempo != 0) {
            EXPECT_EQ(song.report.tempo, c.tempo);
            EXPECT_EQ(onsets(song.soundcode), c.onsets);
            EXPECT_NE(describe(song.report).find(c.length), std::string::npos) << describe(song.report);
            continue;
        }
        // Real time in rows of the song's tempo.
        const double row = soundcode::msPer16th(song.report.tempo) / 1000.0;
        double seconds = 0;
        const std::vector<std::uint64_t> rows = onsets(song.soundcode);
        ASSERT_EQ(rows.size(), 48u);
        for (std::uint32_t k = 0; k < 48; ++k) {
            EXPECT_LE(std::fabs(static_cast<double>(rows[k]) - seconds / row), 0.5) << k;
            seconds += (500000 - 10000 * (k / 4)) / 4e6;
        }
    }
}

// The grid: the smallest of 4, 6, 8 and 12 that the tempo byte allows and
// that puts 98 % of the onsets on a row.
TEST(Midi, TheGridFitsTheOnsets)
{
    auto notesAt = [](std::initializer_list<std::uint32_t> ticks, std::uint32_t microseconds = 500000) {
        Bytes events = tempo(0, microseconds);
        std::uint32_t now = 0;
        for (std::uint32_t t : ticks) {
            events = cat({events, on(t - now, 0, 60), off(4, 0, 60)});
            now = t + 4;
        }
        return midiFile(0, 96, {cat({events, end()})});
    };
    ImportOptions three;
    three.grid = 3;
    const struct {
        const char *name;
        Bytes file;
        ImportOptions options;
        unsigned grid, tempo;
        std::vector<std::uint64_t> onsets;
    } cases[] = {
        {"16ths", notesAt({0, 24, 48, 72}), {}, 4, 120, {0, 1, 2, 3}},
        {"eighth triplets", notesAt({0, 32, 64, 96, 128, 160}), {}, 6, 180, {0, 2, 4, 6, 8, 10}},
        {"32nds: rows of 62 ms, whose own tempo byte is 241", notesAt({0, 12, 24, 36, 48}), {}, 8, 241, {0, 1, 2, 3, 4}},
        {"16th triplets at 120 need 360: the grid that fits most within 255", notesAt({0, 8, 16, 24, 32, 40, 48}), {}, 6,
         180, {0, 1, 1, 2, 2, 3, 4}},
        {"16th triplets at 60", notesAt({0, 8, 16, 24, 32, 40, 48}, 1000000), {}, 12, 180, {0, 1, 2, 3, 4, 5, 6}},
        {"triplets at 200 bpm stay on 16ths", notesAt({0, 32, 64, 96}, 300000), {}, 4, 200, {0, 1, 3, 4}},
        {"no grid fits: the smallest of those that fit most", notesAt({0, 27, 45, 75, 99}), {}, 4, 120,
         {0, 1, 2, 3, 4}},
        {"a grid given", notesAt({0, 32, 64, 96}), three, 3, 90, {0, 1, 2, 3}},
        {"two 96ths of a beat off is off the grid", notesAt({0, 26, 32, 46, 74, 98}), {}, 6, 180, {0, 2, 2, 3, 5, 6}},
        {"98 % on 16ths is enough", [] {
             Bytes events = tempo(0, 1000000);
             for (int i = 0; i < 49; ++i)
                 events = cat({events, on(i == 0 ? 0 : 20, 0, 60), off(4, 0, 60)});
             return midiFile(0, 96, {cat({events, on(28, 0, 60), off(4, 0, 60), end()})});
         }(),
         {}, 4, 60, [] {
             std::vector<std::uint64_t> rows;
             for (std::uint64_t i = 0; i < 49; ++i)
                 rows.push_back(i);
             rows.push_back(49);  // a 16th and a third on: the next row
             return rows;
         }()},
    };
    // Within a 96th of a beat is on the grid: at 192 ticks a beat, 2 ticks.
    const Bytes near = midiFile(0, 192, {timed([] {
                                    std::vector<Timed> all;
                                    for (std::uint32_t t : {0u, 50u, 64u, 94u, 146u})
                                        for (Timed &e : note(t, 4, 0, 60))
                                            all.push_back(std::move(e));
                                    return all;
                                }())});
    EXPECT_EQ(imported(near).report.grid, 4u);
    // Where the onsets land is a matter of real time: at a main tempo of 60,
    // 16ths of a later section at 120 need rows of 32nds.
    const Bytes faster = midiFile(1, 96, {cat({tempo(0, 1000000), tempo(1920, 500000), end()}), timed([] {
                                              std::vector<Timed> all;
                                              for (std::uint32_t beat = 0; beat < 20; ++beat)
                                                  for (Timed &e : note(beat * 96, 4, 0, 60))
                                                      all.push_back(std::move(e));
                                              for (std::uint32_t k = 0; k < 8; ++k)
                                                  for (Timed &e : note(1920 + k * 24, 4, 0, 62))
                                                      all.push_back(std::move(e));
                                              return all;
                                          }())});
    const Imported fast = imported(faster);
    EXPECT_EQ(fast.report.grid, 8u);
    EXPECT_EQ(fast.report.tempo, 120u);
    EXPECT_EQ(onsets(fast.soundcode).back(), 167u);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Imported song = imported(c.file, c.options);
        EXPECT_EQ(song.report.grid, c.grid);
        EXPECT_EQ(song.report.tempo, c.tempo);
        EXPECT_EQ(onsets(song.soundcode), c.onsets);
    }
}

// Two onsets of one part on one row: the later moves to the next row where
// no onset of the part is and that is within a row of its time.
TEST(Midi, ACollisionMovesToTheNextFreeRow)
{
    auto part = [](std::initializer_list<std::pair<std::uint32_t, int>> notes) {
        std::vector<Timed> events;
        for (const auto &[tick, key] : notes)
            for (Timed &t : note(tick, 12, 0, key))
                events.push_back(std::move(t));
        return midiFile(0, 96, {timed(events)});
    };
    ImportOptions sixteenths;
    sixteenths.grid = 4;
    const struct {
        const char *name;
        Bytes file;
        std::vector<Heard> notes;
    } cases[] = {
        {"to the next row", part({{0, 60}, {10, 62}, {48, 64}}), {{0, 1, 28}, {1, 2, 30}, {2, 3, 32}}},
        {"the next row is taken: a chord", part({{0, 60}, {10, 62}, {30, 64}}), {{0, 1, 28}, {0, 1, 30}, {1, 2, 32}}},
        {"the next row is too far from its time: a chord", part({{14, 60}, {20, 62}}), {{1, 2, 28}, {1, 2, 30}}},
        {"three on one row: the later two move together, in their order",
         part({{0, 60}, {4, 62}, {8, 64}}), {{0, 1, 28}, {1, 2, 30}, {1, 2, 32}}},
        {"three on one row and one on the next: the later two join it",
         part({{0, 60}, {4, 62}, {8, 64}, {16, 65}}), {{0, 1, 28}, {1, 2, 30}, {1, 2, 32}, {1, 2, 33}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(heard(imported(c.file, sixteenths).soundcode), c.notes);
    }
}

// --- Channels. ---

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

// Where more notes sound than there are channels: doublings, pedal tails,
// inner voices (quietest and shortest first), the bass, and the top line
// last. A note that goes where it starts is dropped; one already sounding
// is cut short.
TEST(Midi, TheChannelCapKeepsTheTopLineAndTheBass)
{
    ImportOptions pedalled = withChannels(3);
    const struct {
        const char *name;
        Bytes file;
        ImportOptions options;
        std::size_t dropped;
        std::vector<Heard> notes;
    } cases[] = {
        {"inner voices go, however loud", fourAtOnce(), withChannels(2), 2, {{0, 2, 28}, {0, 2, 40}}},
        {"a unison doubling goes before a quiet inner voice",
         midiFile(1, 4, {cat({on(0, 0, 72, 80), on(0, 0, 64, 20), on(0, 0, 48, 80), off(4, 0, 72), off(0, 0, 64),
                              off(0, 0, 48), end()}),
                         cat({on(0, 1, 72, 100), off(4, 1, 72), end()})}),
         withChannels(3), 1, {{0, 4, 16}, {0, 4, 32}, {0, 4, 40}}},
        {"the top line, however quiet, at two channels",
         midiFile(0, 4, {cat({on(0, 0, 36), on(0, 0, 55), on(0, 0, 60), on(0, 0, 64), on(0, 0, 72, 40), off(2, 0, 72),
                              on(0, 0, 74, 40), off(2, 0, 74), on(0, 0, 76, 40), off(2, 0, 76), on(0, 0, 77, 40),
                              off(2, 0, 77), off(0, 0, 36), off(0, 0, 55), off(0, 0, 60), off(0, 0, 64), end()})}),
         withChannels(2), 3, {{0, 8, 4}, {0, 2, 40}, {2, 4, 42}, {4, 6, 44}, {6, 8, 45}}},
        {"a held inner voice is cut short for a new top note",
         midiFile(0, 4, {cat({on(0, 0, 36), on(0, 0, 60), on(4, 0, 72), off(4, 0, 36), off(0, 0, 60), off(0, 0, 72),
                              end()})}),
         withChannels(2), 0, {{0, 8, 4}, {0, 4, 28}, {4, 8, 40}}},
        {"one channel: back-to-back notes both play, one ending where the next starts",
         midiFile(0, 4, {cat({on(0, 0, 60), off(2, 0, 60), on(0, 0, 64), off(2, 0, 64), end()})}), withChannels(1), 0,
         {{0, 2, 28}, {2, 4, 32}}},
        {"one channel: the top line over the bass",
         midiFile(0, 4, {cat({on(0, 0, 36), on(0, 0, 72, 10), off(2, 0, 36), off(0, 0, 72), end()})}), withChannels(1),
         1, {{0, 2, 40}}},
        {"a note held by the pedal goes before an inner voice",
         midiFile(0, 4, {cat({pedal(0, 0, true), on(0, 0, 36), on(0, 0, 60, 20), on(0, 0, 72), off(1, 0, 72),
                              on(3, 0, 74), off(4, 0, 36), off(0, 0, 60), off(0, 0, 74), pedal(0, 0, false), end()})}),
         pedalled, 0, {{0, 8, 4}, {0, 8, 28}, {0, 4, 40}, {4, 8, 42}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Imported song = imported(c.file, c.options);
        EXPECT_EQ(song.report.notesDropped, c.dropped);
        EXPECT_LE(song.report.channels, c.options.channels);
        EXPECT_EQ(heard(song.soundcode), c.notes);
    }
}

// A part is a track (in a format 0 file a MIDI channel) and the drums a
// part of their own: each has channels of its own, as many as it sounds
// notes at once, next to each other in the parts' order.
TEST(Midi, EachPartHasChannelsOfItsOwn)
{
    // Notes that start in turn across the parts, which a first-come
    // handing out of channels would mix.
    std::vector<Timed> melody, chords, bass, kit, all;
    for (std::uint32_t bar = 0; bar < 4; ++bar) {
        const std::uint32_t t = bar * 16;
        for (std::uint32_t k = 0; k < 4; ++k)
            for (Timed &e : note(t + 4 * k + 1, 3, 0, static_cast<int>(72 + 2 * k)))
                melody.push_back(e);
        for (int key : {60, 64, 67})
            for (Timed &e : note(t + 2, 6, 1, key))
                chords.push_back(e);
        for (Timed &e : note(t, 8, 2, static_cast<int>(40 + bar)))
            bass.push_back(e);
        for (std::uint32_t k = 0; k < 4; ++k)
            for (Timed &e : note(t + 4 * k + 3, 1, 9, k % 2 ? 38 : 36))
                kit.push_back(e);
    }
    for (const auto *part : {&melody, &chords, &bass, &kit})
        all.insert(all.end(), part->begin(), part->end());
    const Bytes band = midiFile(1, 4, {cat({trackName("Band"), tempo(0, 500000), end()}),
                                       cat({trackName("Melody"), timed(melody)}), cat({trackName("Chords"), timed(chords)}),
                                       cat({trackName("Bass"), timed(bass)}), cat({trackName("Kit"), timed(kit)})});
    const Bytes oneTrack = midiFile(0, 4, {timed(all)});
    struct Taken {
        std::string name;
        unsigned first, channels;
        bool operator==(const Taken &) const = default;
    };
    const struct {
        const char *name;
        Bytes file;
        std::vector<Taken> parts;
        std::vector<std::vector<unsigned>> channelParts;
    } cases[] = {
        {"format 1: a part per track", band,
         {{"Melody", 0, 1}, {"Chords", 1, 3}, {"Bass", 4, 1}, {"Kit", 5, 1}}, {{0}, {1}, {1}, {1}, {2}, {3}}},
        {"format 1, one track: its notes one part, its drums another", midiFile(1, 4, {cat({trackName("Band"), timed(all)})}),
         {{"Band", 0, 5}, {"drums", 5, 1}}, {{0}, {0}, {0}, {0}, {0}, {1}}},
        {"format 0: a part per MIDI channel, the drums last", oneTrack,
         {{"MIDI channel 1", 0, 1}, {"MIDI channel 2", 1, 3}, {"MIDI channel 3", 4, 1}, {"drums", 5, 1}},
         {{0}, {1}, {1}, {1}, {2}, {3}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Imported song = imported(c.file);
        std::vector<Taken> parts;
        for (const ImportedPart &p : song.parts)
            parts.push_back({p.name, p.firstChannel, p.channels});
        EXPECT_EQ(parts, c.parts);
        EXPECT_EQ(song.channelParts, c.channelParts);
        EXPECT_EQ(song.report.sharedChannels, 0u);
        // Every note is still there.
        EXPECT_EQ(song.report.notesPlaced, all.size() / 2);
    }
}

// Over the cap, the parts with the fewest notes share channels first.
TEST(Midi, PartsShareChannelsOnlyOverTheCap)
{
    // A: four notes all along; B one note, C two, never with B.
    const Bytes file = midiFile(1, 4, {cat({trackName("A"), on(0, 0, 72), off(2, 0, 72), on(0, 0, 74), off(2, 0, 74),
                                            on(0, 0, 76), off(2, 0, 76), on(0, 0, 77), off(2, 0, 77), end()}),
                                       cat({trackName("B"), on(0, 1, 48), off(2, 1, 48), end()}),
                                       cat({trackName("C"), on(4, 2, 50), off(2, 2, 50), on(0, 2, 52), off(2, 2, 52), end()})});
    const struct {
        unsigned cap;
        std::vector<std::vector<unsigned>> channelParts;
        const char *channels;
    } cases[] = {
        {3, {{0}, {1}, {2}}, "3 channels, "},
        {2, {{0}, {1, 2}}, "2 channels (1 shared by parts), "},
        {1, {{0}}, "1 channel, "},  // B and C never sound alone: the top line stays
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cap);
        const Imported song = imported(file, withChannels(c.cap));
        EXPECT_EQ(song.channelParts, c.channelParts);
        EXPECT_NE(describe(song.report).find(c.channels), std::string::npos) << describe(song.report);
    }
    // The shared channel's line names both, with the instrument of the one
    // with more notes.
    SongFile shared;
    MidiProblem problem;
    ASSERT_TRUE(importedSongFile(imported(file, withChannels(2)), shared, problem)) << problem.what;
    ASSERT_EQ(shared.parts.size(), 2u);
    EXPECT_EQ(shared.parts[1].name, "B + C");
    EXPECT_EQ(shared.instruments.at(shared.parts[1].instrument - 1).name, "C");
}

// A part keeps its written pitch where 90 % of its notes are in A-1..B-6:
// only the notes outside fold. With fewer inside it moves as a whole.
// --octave and --transpose come first.
TEST(Midi, APartKeepsItsWrittenOctave)
{
    auto part = [](std::vector<int> keys, int channel = 0) {
        Bytes events;
        for (int key : keys)
            events = cat({events, on(0, channel, key), off(1, channel, key)});
        return cat({events, end()});
    };
    const std::vector<int> nineInside = {86, 87, 88, 89, 90, 91, 92, 93, 94, 100};  // notes 54..62 and 68
    const std::vector<int> eightInside = {86, 87, 88, 89, 90, 91, 92, 93, 96, 97};  // 54..61, 64, 65
    ImportOptions secondDown, transposed;
    secondDown.octaves[2] = -1;
    transposed.transpose = -12;
    transposed.octaves[1] = 1;
    const struct {
        const char *name;
        Bytes file;
        ImportOptions options;
        std::vector<int> notes;
        std::size_t shifted, folded;
    } cases[] = {
        {"9 of 10 inside: the written pitch, the one above folds", midiFile(0, 4, {part(nineInside)}), {},
         {54, 55, 56, 57, 58, 59, 60, 61, 62, 56}, 0, 1},
        {"8 of 10 inside: the part moves down an octave", midiFile(0, 4, {part(eightInside)}), {},
         {42, 43, 44, 45, 46, 47, 48, 49, 52, 53}, 10, 0},
        {"--octave 2=-1 moves track 2 only", midiFile(1, 4, {part({60}), part({61}, 1)}), secondDown, {28, 17}, 0, 0},
        {"--transpose and --octave before the rule", midiFile(0, 4, {part({60, 62})}), transposed, {28, 30}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Imported song = imported(c.file, c.options);
        std::vector<int> notes;
        for (const Row &r : rowsOf(song.soundcode))
            for (const auto &[noteByte, voice] : r)
                if (noteByte & soundcode::noteMask)
                    notes.push_back(noteByte & soundcode::noteMask);
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(song.report.notesShifted, c.shifted);
        EXPECT_EQ(song.report.notesFolded, c.folded);
    }
}

// A part stays on the channels it used, though another part's channel
// has been free longer.
TEST(Midi, APartKeepsItsChannels)
{
    // Track 1 plays at rows 0 and 6, track 2 holds a note to row 3 and
    // plays again at row 4.
    const Bytes file = midiFile(1, 4, {cat({on(0, 0, 72), off(1, 0, 72), on(5, 0, 74), off(1, 0, 74), end()}),
                                       cat({on(0, 1, 48), off(3, 1, 48), on(1, 1, 50), off(1, 1, 50), end()})});
    const std::vector<Row> rows = rowsOf(imported(file).soundcode);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], (Row{{R | 40, K}, {R | 16, K}}));
    EXPECT_EQ(rows[4], (Row{rest, {R | 18, K}}));
    EXPECT_EQ(rows[6], (Row{{R | 42, K}, rest}));
}

// --- Pitch. ---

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
        notes.push_back(r[0].first & soundcode::noteMask);
    EXPECT_EQ(notes, (std::vector<int>{44, 47, 51, 54, 12}));
}

TEST(Midi, InTuneTakesTheOctavesClosestToPitch)
{
    // C6 D6 E6 (notes 52, 54, 56) play 86 to 184 cents sharp; three octaves
    // down (16, 18, 20) they are within 6 cents.
    const Bytes file = midiFile(0, 4, {cat({on(0, 0, 84), off(1, 0, 84), on(0, 0, 86), off(1, 0, 86), on(0, 0, 88),
                                            off(1, 0, 88), end()})});
    ImportOptions tuned;
    tuned.inTune = true;
    const Imported plain = imported(file), song = imported(file, tuned);
    EXPECT_EQ(heard(plain.soundcode), (std::vector<Heard>{{0, 1, 52}, {1, 2, 54}, {2, 3, 56}}));
    EXPECT_EQ(heard(song.soundcode), (std::vector<Heard>{{0, 1, 16}, {1, 2, 18}, {2, 3, 20}}));
    EXPECT_EQ(song.report.notesShifted, 3u);
    EXPECT_NE(describe(song.report).find(", mean tuning error 3 cents"), std::string::npos) << describe(song.report);
    EXPECT_EQ(describe(plain.report).find("tuning"), std::string::npos);
    EXPECT_NEAR(centsOff(37), 35, 0.5);  // A4 as the note table has it
    EXPECT_NEAR(centsOff(62), 286, 0.5);
}

// --- Drums. ---

TEST(Midi, PercussionKeysPlayTheirPresets)
{
    const struct {
        int key;
        std::vector<std::pair<int, int>> rows;  // the drum's channel
    } cases[] = {
        {36, {{R | 1, 0}, {D | 1, 0}}},                  // bass drum: low, held, decaying
        {35, {{R | 1, 0}, {D | 1, 0}}},                  // the other bass drum
        {38, {{R | D | 20, I | 63}}},                    // snare: noise-like, middle
        {42, {{R | D | 60, I | 40}}},                    // closed hi-hat: high and short
        {46, {{R | 60, I | 30}, {D | 60, I | 30}}},      // open hi-hat: longer
        {49, {{R | 63, I}, {63, I}, {D | 63, I}}},       // crash cymbal
        {45, {{R | 13, 0}, {D | 13, 0}}},                // low tom
        {50, {{R | 22, 0}, {D | 22, 0}}},                // high tom, higher
        {27, {{R | D | 7, I | 63}}},                     // outside the map: its key, folded
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        // A song of three rows, as long as the longest preset.
        const Bytes file = midiFile(0, 4, {cat({on(0, 9, c.key), off(1, 9, c.key), end(2)})});
        std::vector<std::pair<int, int>> rows;
        for (const Row &r : rowsOf(imported(file).soundcode))
            rows.push_back(r[0]);
        std::vector<std::pair<int, int>> expected = c.rows;
        expected.resize(3, rest);
        EXPECT_EQ(rows, expected);
    }
    // A stroke lasts its preset's rows, whatever its MIDI length, up to the
    // next of its key, and no further than the song's end (the song lasts
    // as long as the file).
    EXPECT_EQ(rowsOf(imported(midiFile(0, 4, {cat({on(0, 9, 36), off(4, 9, 36), end()})})).soundcode),
              (std::vector<Row>{{{R | 1, 0}}, {{D | 1, 0}}, {rest}, {rest}}));
    const Bytes twoKicks = midiFile(0, 4, {cat({on(0, 9, 36), off(1, 9, 36), on(0, 9, 36), off(1, 9, 36), end(2)})});
    EXPECT_EQ(rowsOf(imported(twoKicks).soundcode),
              (std::vector<Row>{{{R | D | 1, 0}}, {{R | 1, 0}}, {{D | 1, 0}}, {rest}}));
    const Bytes crashAtTheEnd = midiFile(0, 4, {cat({on(0, 0, 60), off(1, 0, 60), on(0, 9, 49), off(1, 9, 49), end()})});
    EXPECT_EQ(rowsOf(imported(crashAtTheEnd).soundcode),
              (std::vector<Row>{{{R | 28, K}, rest}, {rest, {R | D | 63, I}}}));
    // Where a note moved off a collision sounds past the file's end (D-4
    // a third of a row after C-4, moved to the next row), the song's end is that
    // note's, and a kick on its last row but one keeps its two rows.
    ImportOptions grid4;
    grid4.grid = 4;
    const Bytes movedPastTheEnd =
        midiFile(0, 12, {cat({on(0, 0, 60), on(0, 9, 36), off(1, 9, 36), off(0, 0, 60), on(0, 0, 62),
                              off(1, 0, 62), end()})});
    EXPECT_EQ(rowsOf(imported(movedPastTheEnd, grid4).soundcode),
              (std::vector<Row>{{{R | 28, K}, {R | 1, 0}}, {{R | 30, K}, {D | 1, 0}}}));
    ImportOptions noDrums;
    noDrums.drums = false;
    EXPECT_EQ(rowsOf(imported(percussion(), noDrums).soundcode), (std::vector<Row>{{rest}, {{R | 28, K}}}));
}

TEST(Midi, DrumPresetsAreDistinctAndTheManualListsThem)
{
    for (const DrumPreset &a : drumPresets()) {
        EXPECT_EQ(drumPreset(a.key), &a);
        EXPECT_EQ(drumPresetSounding(a.note, a.impulse, a.resonance), &a) << a.name;
    }
    // The manual's table, a row a line in tab stops:
    // TAB key TAB name TAB note TAB waveform TAB resonance TAB rows.
    std::ifstream page(std::string(ZUB_EXAMPLES_DIR) + "/../man/zub_import.1");
    std::string line;
    int listed = 0;
    while (std::getline(page, line)) {
        if (line.size() < 2 || line[0] != '\t' || line[1] < '0' || line[1] > '9')
            continue;
        std::istringstream fields(line.substr(1));
        std::string key, name, note, wave, resonance, rows;
        std::getline(fields, key, '\t');
        std::getline(fields, name, '\t');
        std::getline(fields, note, '\t');
        std::getline(fields, wave, '\t');
        std::getline(fields, resonance, '\t');
        std::getline(fields, rows, '\t');
        const DrumPreset *p = drumPreset(static_cast<std::uint8_t>(std::stoi(key)));
        ASSERT_NE(p, nullptr) << line;
        EXPECT_EQ(std::stoi(note), p->note) << line;
        EXPECT_EQ(wave, p->impulse ? "impulse" : "pulse") << line;
        EXPECT_EQ(std::stoi(resonance), p->resonance) << line;
        EXPECT_EQ(std::stoi(rows), p->rows) << line;
        ++listed;
    }
    EXPECT_EQ(listed, 81 - 35 + 1);
}

// --- Expression. ---

TEST(Midi, TheSustainPedalHoldsNotes)
{
    const struct {
        const char *name;
        Bytes file;
        std::vector<Heard> notes;
    } cases[] = {
        {"held until the pedal goes up",
         midiFile(0, 4, {cat({controller(0, 0, 64, 64), on(0, 0, 60), off(2, 0, 60), controller(4, 0, 64, 63), end()})}),
         {{0, 6, 28}}},
        {"a key struck again ends what the pedal held",
         midiFile(0, 4, {cat({pedal(0, 0, true), on(0, 0, 60), off(1, 0, 60), on(2, 0, 60), off(1, 0, 60),
                              pedal(4, 0, false), end()})}),
         {{0, 3, 28}, {3, 8, 28}}},
        {"let go after the pedal went up: as played",
         midiFile(0, 4, {cat({pedal(0, 0, true), on(0, 0, 60), pedal(2, 0, false), off(2, 0, 60), end()})}),
         {{0, 4, 28}}},
        {"a pedal in another track of the MIDI channel",
         midiFile(1, 4, {cat({pedal(0, 0, true), pedal(6, 0, false), end()}), cat({on(0, 0, 60), off(2, 0, 60), end()})}),
         {{0, 6, 28}}},
        {"the pedal of another MIDI channel",
         midiFile(0, 4, {cat({pedal(0, 1, true), on(0, 0, 60), off(2, 0, 60), pedal(4, 1, false), end()})}),
         {{0, 2, 28}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(heard(imported(c.file).soundcode), c.notes);
    }
}

TEST(Midi, VelocitySetsAccents)
{
    // At resonance 20: loud (112 and up) is brighter (42), soft (below 48)
    // darker (15) and starts without a counter reset, except on a repeated
    // note.
    const Bytes file = midiFile(0, 4, {cat({on(0, 0, 60, 112), off(1, 0, 60), on(0, 0, 62, 111), off(1, 0, 62),
                                            on(0, 0, 64, 30), off(1, 0, 64), on(1, 0, 64, 30), off(1, 0, 64),
                                            on(0, 0, 64, 30), off(1, 0, 64), end()})});
    ImportOptions o;
    o.resonance = 20;
    EXPECT_EQ(rowsOf(imported(file, o).soundcode),
              (std::vector<Row>{{{R | 28, 42}}, {{R | 30, 20}}, {{32, 15}}, {rest}, {{32, 15}}, {{R | 32, 15}}}));
}

TEST(Midi, RunningStatusAcrossMetaAndSysexEvents)
{
    const Imported song = imported(runningStatus());
    EXPECT_EQ(rowsOf(song.soundcode), (std::vector<Row>{{{R | 28, K}}, {{28, K}}, {{28, K}}, {{28, K}},
                                                         {{R | 30, K}}, {{30, K}}, {{30, K}}, {{30, K}}}));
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

TEST(Midi, TheSummaryCountsOverlapsAndTempoChanges)
{
    const Bytes file = midiFile(1, 4, {cat({tempo(0, 500000), tempo(16, 1000000), tempo(8, 500000), end()}),
                                       cat({on(0, 0, 60), on(2, 0, 60), off(28, 0, 60), end()})});
    EXPECT_EQ(describe(imported(file).report),
              "2 tracks, 1 part, 2 notes read, 2 placed, 0 dropped, 0 shifted and 0 folded by octaves, 1 channel, "
              "38 rows, tempo 120, grid 4, as long as the music, 1 overlap resolved, 2 tempo changes followed");
}

// --- The program. ---

// .sc gives the soundcode bytes, any other name a score text that
// zub_convert turns into those same bytes, - that text on standard output;
// the summary on standard error.
TEST(Midi, ProgramWritesSoundcodeOrItsScoreText)
{
    const Bytes files[] = {scale(), chords(), runningStatus(), threeSections(), percussion(), outOfRange(),
                           fourAtOnce()};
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
        EXPECT_EQ(sc.err, dir.file("in.mid") + ": " + describe(expected.report) + "\n");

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
        {{"--grid", "49", dir.file("in.mid"), "-"},
         "--grid takes auto or a whole number of rows per beat from 1 to 48, not \"49\"\n" + usage},
        {{"--grid", "12", dir.file("in.mid"), "-"},
         dir.file("in.mid") + ": --grid 12 needs a tempo of 360, more than 255: choose a smaller grid or set --tempo\n"},
        {{"--loud", dir.file("in.mid"), "-"}, "unknown option --loud\n" + usage},
        {{dir.file("missing.mid"), "-"}, dir.file("missing.mid") + ": No such file or directory\n"},
        {{"--track", "2", dir.file("in.mid"), "-"}, dir.file("in.mid") + ": there is no track 2: the file has 1 track\n"},
        {{"--track", "1", "--channel", "2", dir.file("in.mid"), "-"}, dir.file("in.mid") + ": no notes to import\n"},
        {{"-", "-"}, "standard input: not a MIDI file\n"},
        {{dir.file("in.mid"), dir.file("song.wav")},
         dir.file("song.wav") + ": zub_import writes a song (NAME.sc, NAME.zubsong, or a score text such as "
                                "NAME.score), not audio or MIDI: zub_render makes those of the song\n"},
        {{dir.file("in.mid"), dir.file("copy.MID")},
         dir.file("copy.MID") + ": zub_import writes a song (NAME.sc, NAME.zubsong, or a score text such as "
                                "NAME.score), not audio or MIDI: zub_render makes those of the song\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {programPath("zub_import")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = run(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
    RunResult given = run({programPath("zub_import"), "--grid", "12", "--tempo", "200", "--in-tune", dir.file("in.mid"), "-"});
    EXPECT_EQ(given.status, 0) << given.err;
}

// A song file: the patterns zub_dump --song finds, a channel line naming
// each channel's part with its instrument, one instrument per part, named
// after it, and the tempo track's name as the title.
TEST(Midi, ProgramWritesASongFileWithAPartOnEachChannel)
{
    TempDir dir;
    const Bytes file = midiFile(1, 4, {cat({trackName("Night\x01" "drive \xE9t\xE9"), tempo(0, 500000), end()}),
                                       cat({trackName("Lead"), on(0, 0, 72), off(2, 0, 72), on(0, 0, 74), off(2, 0, 74), end()}),
                                       cat({on(0, 9, 38), off(1, 9, 38), on(3, 9, 38), off(1, 9, 38), end()})});
    writeBytes(dir.file("in.mid"), file);
    RunResult song = run({programPath("zub_import"), dir.file("in.mid"), dir.file("out.zubsong")});
    ASSERT_EQ(song.status, 0) << song.err;
    EXPECT_EQ(song.err, dir.file("in.mid") + ": " + describe(imported(file).report) + "\n");
    const std::string text = readText(dir.file("out.zubsong"));
    EXPECT_EQ(text.substr(0, text.find("\npattern")),
              "zubsong 2\ntitle Night drive \xC3\xA9t\xC3\xA9\ntempo 120\nchannels 2\nchannel 1 1 Lead\n"
              "channel 2 2 drums\ninstrument 1 R... 3F Lead\ninstrument 2 RD.I 3F drums\n");

    // It builds into the very song the import makes, and its patterns are
    // those zub_dump --song finds in it.
    RunResult built = run({programPath("zub_build"), dir.file("out.zubsong"), dir.file("built.sc")});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(readBytes(dir.file("built.sc")), imported(file).soundcode);
    RunResult dumped = run({programPath("zub_dump"), "--song", "--no-check", dir.file("built.sc")});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    std::string withoutNames = "zubsong 1\n";
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("zubsong ", 0) != 0 && line.rfind("title ", 0) != 0 && line.rfind("instrument ", 0) != 0 &&
            line.rfind("channel ", 0) != 0)
            withoutNames += line + "\n";
    EXPECT_EQ(withoutNames, dumped.out);
}

// Names as one line of UTF-8: Latin-1 turned into it, control characters
// into spaces, and a UTF-8 name that the reader cut (at 64 bytes) within a
// character without that part of it.
TEST(Midi, TrackNamesBecomeInstrumentNames)
{
    std::string cutInACharacter = "a";
    for (int i = 0; i < 40; ++i)
        cutInACharacter += "\xC3\xA9";
    const struct {
        std::string name;
        std::string instrument;
    } cases[] = {
        {"Lead", "Lead"},
        {" Night\x01" "drive \xE9t\xE9 ", "Night drive \xC3\xA9t\xC3\xA9"},
        {"\xE9t\xE9 \xC3", "\xC3\xA9t\xC3\xA9 \xC3\x83"},
        {cutInACharacter, cutInACharacter.substr(0, 63)},
        {"", "track 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = midiFile(1, 4, {cat({trackName(c.name), on(0, 0, 72), off(2, 0, 72), end()})});
        SongFile song;
        MidiProblem problem;
        ASSERT_TRUE(importedSongFile(imported(file), song, problem));
        ASSERT_EQ(song.instruments.size(), 1u);
        EXPECT_EQ(song.instruments[0].name, c.instrument);
    }
}

// Parts of one name share an instrument, of the sound their notes mostly
// have; a shared channel names every part on it.
TEST(Midi, PartsOfOneNameShareAnInstrument)
{
    auto track = [](const char *name, int velocity, std::uint32_t at) {
        return cat({trackName(name), on(at, 0, 60, velocity), off(4, 0, 60), end()});
    };
    const Bytes file = midiFile(1, 4, {track("Pads", 100, 0), track("Pads", 100, 4), track("Pads", 30, 8)});
    const struct {
        unsigned cap;
        std::vector<std::pair<unsigned, std::string>> channels;
        std::size_t instruments;
    } cases[] = {
        {16, {{1, "Pads"}, {1, "Pads"}, {1, "Pads"}}, 1},
        {1, {{1, "Pads + Pads + Pads"}}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cap);
        SongFile song;
        MidiProblem problem;
        ASSERT_TRUE(importedSongFile(imported(file, withChannels(c.cap)), song, problem)) << problem.what;
        std::vector<std::pair<unsigned, std::string>> channels;
        for (const ChannelPart &p : song.parts)
            channels.emplace_back(p.instrument, p.name);
        EXPECT_EQ(channels, c.channels);
        EXPECT_EQ(song.instruments.size(), c.instruments);
    }
}

// The option table that zub_import and the page share.
TEST(Midi, OptionsSetTheirFields)
{
    const ImportOptions o = *parseImportOptions({"--wave", "impulse", "--grid=6", "--drums", "skip", "--in-tune",
                                                "--echo", "2,90,60", "--track", "1,3-4", "--channel", "10",
                                                "--tempo", "90", "--transpose", "-12", "--channels", "4",
                                                "--resonance", "7", "--decay"});
    EXPECT_TRUE(o.impulse);
    EXPECT_EQ(o.grid, 6u);
    EXPECT_FALSE(o.drums);
    EXPECT_TRUE(o.inTune);
    EXPECT_EQ(std::make_tuple(o.echoDelay, o.echoFeedback, o.echoMix), std::make_tuple(2, 90, 60));
    EXPECT_EQ(o.tracks, (std::set<unsigned>{1, 3, 4}));
    EXPECT_EQ(o.midiChannels, (std::set<unsigned>{10}));
    EXPECT_EQ(std::make_tuple(o.tempo, o.transpose, o.channels, o.resonance), std::make_tuple(90u, -12, 4u, 7u));
    EXPECT_TRUE(o.decay);
    const ImportOptions defaults = *parseImportOptions({"--grid", "auto", "--wave", "pulse", "--drums", "keep"});
    EXPECT_EQ(std::make_tuple(defaults.grid, defaults.impulse, defaults.drums), std::make_tuple(0u, false, true));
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

namespace {

// The numbers of a text, in order.
std::vector<long> numbersIn(const std::string &text)
{
    std::vector<long> numbers;
    for (std::size_t i = 0; i < text.size();) {
        if (std::isdigit(static_cast<unsigned char>(text[i])) && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
            std::size_t end = i;
            numbers.push_back(std::stol(text.substr(i), &end));
            i += end;
        } else {
            ++i;
        }
    }
    return numbers;
}

// zub_import --json: the summary line's figures, every one of them, as one
// JSON object on standard output (and the same song written); refused for
// -, whose standard output is the song.
TEST(Midi, JsonSummaryHasEveryFigureOfTheLine)
{
    TempDir dir;
    const std::string tune = std::string(ZUB_EXAMPLES_DIR) + "/tune.mid";
    const struct {
        std::vector<std::string> options;
        std::string json;
    } cases[] = {
        {{}, R"({"tracks":3,"parts":3,"notes_read":122,"notes_placed":122,"dropped":0,"shifted":0,"folded":0,"channels":5,"shared_channels":0,"rows":128,"tempo":112,"grid":4,"length_percent":-0.3,"overlaps_resolved":0,"tempo_changes":0,"tuning_error":null})"},
        {{"--in-tune"}, R"({"tracks":3,"parts":3,"notes_read":122,"notes_placed":122,"dropped":0,"shifted":58,"folded":0,"channels":5,"shared_channels":0,"rows":128,"tempo":112,"grid":4,"length_percent":-0.3,"overlaps_resolved":0,"tempo_changes":0,"tuning_error":3})"},
        {{"--channels", "2", "--tempo", "90"}, ""},
        {{"--channels", "1"}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        std::vector<std::string> plain = {programPath("zub_import")};
        plain.insert(plain.end(), c.options.begin(), c.options.end());
        std::vector<std::string> json = plain;
        json.push_back("--json");
        plain.insert(plain.end(), {tune, dir.file("plain.sc")});
        json.insert(json.end(), {tune, dir.file("json.sc")});
        const RunResult line = run(plain);
        const RunResult object = run(json);
        ASSERT_EQ(line.status, 0);
        ASSERT_EQ(object.status, 0);
        EXPECT_EQ(object.err, "");
        if (!c.json.empty()) {
            EXPECT_EQ(object.out, c.json + "\n");
        }
        // Every number of the line, in its order (the track count first),
        // and the same keys every time.
        const std::string summary = line.err.substr(line.err.find(": ") + 2);
        const std::vector<long> all = numbersIn(object.out), shown = numbersIn(summary);
        auto next = all.begin();
        for (long n : shown) {
            next = std::find(next, all.end(), n);
            EXPECT_NE(next, all.end()) << n << " of " << summary << " is not in " << object.out;
            if (next != all.end())
                ++next;
        }
        std::string keys;
        for (std::size_t at = 0; (at = object.out.find('"', at)) != std::string::npos; at = object.out.find('"', at + 1) + 1)
            keys += object.out.substr(at + 1, object.out.find('"', at + 1) - at - 1) + " ";
        EXPECT_EQ(keys, "tracks parts notes_read notes_placed dropped shifted folded channels shared_channels rows tempo "
                        "grid length_percent overlaps_resolved tempo_changes tuning_error ");
        EXPECT_TRUE(readBytes(dir.file("plain.sc")) == readBytes(dir.file("json.sc")));
    }
    const RunResult refused = run({programPath("zub_import"), "--json", tune, "-"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "--json prints on standard output, where - would put the score text: name a file such as song.sc\n");
}

// zub_import --parts lists the parts by the numbers --track, --channel and
// --octave take, with the channels each takes under the other options, and
// writes no song.
TEST(Midi, PartsAreListedByTheNumbersTheOptionsTake)
{
    TempDir dir;
    const std::string tune = std::string(ZUB_EXAMPLES_DIR) + "/tune.mid";
    // Format 0: a melody on MIDI channel 1 (two notes at once), drums on 10.
    writeBytes(dir.file("zero.mid"), midiFile(0, 4, {cat({on(0, 0, 60), on(0, 0, 64), on(0, 9, 36), off(1, 9, 36),
                                                          off(3, 0, 60), off(0, 0, 64), end()})}));
    writeBytes(dir.file("quoted.mid"), midiFile(1, 4, {cat({trackName("say \"hi\" \\ bye"), on(0, 0, 60), off(4, 0, 60), end()})}));
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string out, err;
    } cases[] = {
        {{tune}, 0, "track 1: Melody, 34 notes, channel 1\ntrack 2: Chords, 24 notes, channels 2-4\n"
                    "track 3: Drums (percussion), 64 notes, channel 5\n", ""},
        {{"--track", "1,3", "--channels", "2", tune}, 0,
         "track 1: Melody, 34 notes, channel 1\ntrack 2: Chords, 24 notes, left out\n"
         "track 3: Drums (percussion), 64 notes, channel 2\n", ""},
        {{dir.file("zero.mid")}, 0, "MIDI channel 1, 2 notes, channels 1-2\nMIDI channel 10: drums (percussion), 1 note, channel 3\n", ""},
        {{"--json", dir.file("zero.mid")}, 0,
         R"({"format":0,"parts":[{"midi_channel":1,"name":"MIDI channel 1","percussion":false,"chosen":true,"notes":2,)"
         R"("first_channel":1,"channels":2},{"midi_channel":10,"name":"drums","percussion":true,"chosen":true,"notes":1,)"
         R"("first_channel":3,"channels":1}]})" "\n", ""},
        {{"--json", dir.file("quoted.mid")}, 0,
         R"({"format":1,"parts":[{"track":1,"name":"say \"hi\" \\ bye","percussion":false,"chosen":true,"notes":1,)"
         R"("first_channel":1,"channels":1}]})" "\n", ""},
        {{"--channel", "2", dir.file("zero.mid")}, 1,
         "MIDI channel 1, 2 notes, left out\nMIDI channel 10: drums (percussion), 1 note, left out\n",
         dir.file("zero.mid") + ": no notes to import\n"},
        {{"--track", "4", tune}, 1, "", tune + ": there is no track 4: the file has 3 tracks\n"},
        {{tune, dir.file("song.sc")}, 1, "", "--parts lists the parts and writes no song: name only the MIDI file\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.out + c.err);
        std::vector<std::string> argv = {programPath("zub_import"), "--parts"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const RunResult r = run(argv);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(fileExists(dir.file("song.sc")));
}

} // namespace
