// MIDI export: songs written as Standard MIDI Files and read back by our
// reader with exact notes, zub_import of an exported song giving back its
// notes and rows, and zub_render writing FILE.mid.

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "midi/drums.h"
#include "midi/export.h"
#include "midi/import.h"
#include "midi/smf.h"
#include "tests/midi_files.h"
#include "tests/support.h"

namespace {

constexpr int R = 0x80;  // counter reset
constexpr int D = 0x40;  // decay
constexpr int G = 0x80;  // glide
constexpr int I = 0x40;  // impulse

// A soundcode file: tempo, channels, then rows of (note byte, voice byte).
Bytes song(int tempo, const std::vector<std::vector<std::pair<int, int>>> &rows, std::size_t channels = 0)
{
    if (channels == 0)
        channels = rows.empty() ? 1 : rows[0].size();
    Bytes bytes = {static_cast<std::uint8_t>(tempo), static_cast<std::uint8_t>(channels - 1)};
    for (std::size_t c = 0; c < channels; ++c)
        bytes.insert(bytes.end(), {0, 0, 0});
    for (const auto &row : rows)
        for (const auto &[note, voice] : row)
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(voice)});
    return bytes;
}

MidiFile exported(const Bytes &soundcode)
{
    const Bytes midi = exportMidi(soundcode.data(), soundcode.size());
    return readMidiFile(midi.data(), midi.size());
}

// The notes of a MIDI file: start, end (ticks), track, MIDI channel, key.
using Note = std::tuple<std::uint64_t, std::uint64_t, std::uint32_t, int, int>;
std::vector<Note> notesOf(const MidiFile &midi)
{
    std::vector<Note> notes;
    for (const MidiNote &n : midi.notes) {
        EXPECT_EQ(n.velocity, 100);
        notes.emplace_back(n.start, n.end, n.track, n.channel, n.key);
    }
    std::sort(notes.begin(), notes.end());
    return notes;
}

TEST(MidiExport, AFormatOneFileWithATempoTrackAndATrackPerChannel)
{
    // Tempo 120: rows of 125 ms, a quarter note of 500000 microseconds.
    const Bytes sc = song(120, {{{R | 33, 63}, {0, 0}}, {{33, 63}, {0, 0}}, {{R | 40, 0}, {0, 0}}});
    const Bytes midi = exportMidi(sc.data(), sc.size());
    EXPECT_EQ(Bytes(midi.begin(), midi.begin() + 14),
              (Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3, 0, 96}));
    const MidiFile read = readMidiFile(midi.data(), midi.size());
    EXPECT_EQ(read.format, 1u);
    EXPECT_EQ(read.trackNames, (std::vector<std::string>{"tempo", "channel 1", "channel 2"}));
    ASSERT_EQ(read.tempos.size(), 1u);
    EXPECT_EQ(read.tempos[0].tick, 0u);
    EXPECT_EQ(read.tempos[0].microsecondsPerQuarter, 500000u);
    EXPECT_EQ(read.endTick, 3u * 24);
    EXPECT_EQ(notesOf(read), (std::vector<Note>{{0, 48, 1, 0, 65}, {48, 72, 1, 0, 72}}));
}

// Where notes start and stop.
TEST(MidiExport, NotesStartAtAResetOrANewNote)
{
    const struct {
        const char *name;
        Bytes song;
        std::vector<Note> notes;
    } cases[] = {
        {"held rows without a reset are one note", song(120, {{{R | 10, 63}}, {{10, 63}}, {{D | 10, 63}}}),
         {{0, 72, 1, 0, 42}}},
        {"a reset on the same note starts another", song(120, {{{R | 10, 63}}, {{R | 10, 63}}}),
         {{0, 24, 1, 0, 42}, {24, 48, 1, 0, 42}}},
        {"another note without a reset starts another", song(120, {{{R | 10, 63}}, {{12, 63}}}),
         {{0, 24, 1, 0, 42}, {24, 48, 1, 0, 44}}},
        {"after a rest, without a reset", song(120, {{{10, 63}}, {{0, 0}}, {{10, 63}}}),
         {{0, 24, 1, 0, 42}, {48, 72, 1, 0, 42}}},
        {"a glide is a plain note", song(120, {{{R | 10, 63}}, {{12, G | 63}}, {{12, G | 63}}}),
         {{0, 24, 1, 0, 42}, {24, 72, 1, 0, 44}}},
        {"the row in which the file ends", [] {
             Bytes b = song(120, {{{R | 10, 63}, {R | 20, 63}}});
             b.insert(b.end(), {10, 63});
             return b;
         }(),
         {{0, 24, 2, 1, 52}, {0, 48, 1, 0, 42}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(notesOf(exported(c.song)), c.notes);
    }
}

TEST(MidiExport, DrumPresetsGoToChannelTenWithTheirKeys)
{
    const DrumPreset &kick = *drumPreset(36), &hat = *drumPreset(42);
    auto voice = [](const DrumPreset &p) { return (p.impulse ? I : 0) | p.resonance; };
    const Bytes sc = song(120, {{{R | kick.note, voice(kick)}, {R | 10, 63}, {R | kick.note, voice(kick)}},
                                {{D | kick.note, voice(kick)}, {10, 63}, {R | 1, 63}},
                                {{R | D | hat.note, voice(hat)}, {0, 0}, {0, 0}}});
    // Channel 1 holds only presets; channel 3 a preset's note with another
    // voice, so it is melodic; channel 2 melodic too. A preset's sound that
    // does not decay, or lasts longer, is no drum either.
    const Bytes longer = song(120, {{{R | hat.note, voice(hat)}}, {{D | hat.note, voice(hat)}}});
    const Bytes steady = song(120, {{{R | hat.note, voice(hat)}}});
    EXPECT_EQ(notesOf(exported(longer)), (std::vector<Note>{{0, 48, 1, 0, hat.note + 32}}));
    EXPECT_EQ(notesOf(exported(steady)), (std::vector<Note>{{0, 24, 1, 0, hat.note + 32}}));
    EXPECT_EQ(notesOf(exported(sc)),
              (std::vector<Note>{{0, 24, 3, 1, 33}, {0, 48, 1, 9, 36}, {0, 48, 2, 0, 42}, {24, 48, 3, 1, 33},
                                 {48, 72, 1, 9, 42}}));
}

// A delta time holds 28 bits, 11184810 rows of 24 ticks: a longer wait (a
// rest of over 19 hours at tempo 120, or one of a song file's long orders)
// is made of several.
TEST(MidiExport, LongRestsFitTheDeltaTimes)
{
    constexpr std::uint64_t last = 11184812;  // 24 x last > 2^28 - 1
    Bytes sc = song(120, {{{R | 10, 63}}});
    sc.resize(sc.size() + 2 * (last - 1), 0);
    sc.insert(sc.end(), {R | 12, 63});
    const MidiFile midi = exported(sc);
    EXPECT_EQ(notesOf(midi), (std::vector<Note>{{0, 24, 1, 0, 42}, {24 * last, 24 * (last + 1), 1, 0, 44}}));
    EXPECT_EQ(midi.endTick, 24 * (last + 1));
}

TEST(MidiExport, MelodicChannelsTakeMidiChannelsInTurnLeavingOutTen)
{
    std::vector<std::pair<int, int>> row(17, {R | 10, 63});
    const MidiFile midi = exported(song(120, {row}));
    std::vector<int> channels;
    for (const MidiNote &n : midi.notes)
        channels.push_back(n.channel);
    EXPECT_EQ(channels, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 0, 1}));
}

TEST(MidiExport, TempoFromTheEnginesRowLength)
{
    const struct {
        int tempo;
        unsigned ticksPerQuarter;
        std::uint32_t microseconds;
    } cases[] = {
        {112, 96, 4 * 133000},    // rows of 133 ms, not 133.9
        {0, 96, 4 * 108000},      // 0 is 138
        {255, 96, 4 * 58000},
        {4, 96, 4 * 3750000},
        {3, 24, 5000000},         // a quarter note of four rows would not fit
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tempo);
        const MidiFile midi = exported(song(c.tempo, {{{R | 10, 63}}}));
        EXPECT_EQ(midi.ticksPerQuarter, c.ticksPerQuarter);
        ASSERT_EQ(midi.tempos.size(), 1u);
        EXPECT_EQ(midi.tempos[0].microsecondsPerQuarter, c.microseconds);
    }
}

// zub_import of an exported song gives back its notes and rows.
TEST(MidiExport, ImportGivesBackTheNotesAndRows)
{
    std::vector<std::pair<std::string, Bytes>> songs;
    for (const char *name : {"chord", "decay", "echo", "impulse", "one-note", "pulse", "tune"}) {
        TempDir dir;
        RunResult r = run({programPath("zub_convert"), std::string(ZUB_EXAMPLES_DIR) + "/" + name + ".score",
                           dir.file("song.sc")});
        ASSERT_EQ(r.status, 0) << r.err;
        songs.emplace_back(name, readBytes(dir.file("song.sc")));
    }
    const DrumPreset &snare = *drumPreset(38);
    songs.emplace_back("tempo 112, repeated notes, drums and rests at the end",
                       song(112, {{{R | 20, 63}, {R | D | snare.note, I | snare.resonance}},
                                  {{R | 20, 63}, {0, 0}},
                                  {{20, 63}, {R | D | snare.note, I | snare.resonance}},
                                  {{0, 0}, {0, 0}},
                                  {{0, 0}, {0, 0}}}));
    songs.emplace_back("grid 8 at tempo 240", song(240, {{{R | 20, 63}}, {{R | 22, 63}}, {{R | 24, 63}}}));
    songs.emplace_back("tempo 255: 16ths of 58 ms, at 258 bpm", song(255, {{{R | 20, 63}}, {{R | 22, 63}}}));
    for (const auto &[name, sc] : songs) {
        SCOPED_TRACE(name);
        const Bytes midi = exportMidi(sc.data(), sc.size());
        const Imported back = importMidi(readMidiFile(midi.data(), midi.size()), ImportOptions{});
        EXPECT_EQ(heard(back.soundcode), heard(sc));
        EXPECT_EQ(rowsOf(back.soundcode).size(), rowsOf(sc).size());
        EXPECT_EQ(back.report.notesDropped, 0u);
        // The same row length, so the same time.
        EXPECT_EQ(60000 / (4 * back.soundcode[0]), 60000 / (4 * (sc[0] == 0 ? 138 : sc[0])));
    }
}

TEST(MidiExport, ZubRenderWritesAMidFile)
{
    TempDir dir;
    const Bytes sc = song(120, {{{R | 33, 63}}, {{33, 63}}, {{R | 40, 0}}});
    writeBytes(dir.file("song.sc"), sc);
    RunResult r = run({programPath("zub_render"), dir.file("song.sc"), dir.file("song.MID")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, dir.file("song.MID") + ": 2 notes, 3 rows, 0.38 seconds\n");
    EXPECT_EQ(readBytes(dir.file("song.MID")), exportMidi(sc.data(), sc.size()));

    const struct {
        std::vector<std::string> args;
        std::string err;
    } failures[] = {
        {{"--normalize", dir.file("song.sc"), dir.file("loud.mid")},
         "a MIDI file holds the song's notes: --gain, --normalize, --mute, --solo and --stems do not apply\n"},
        {{"--solo", "1", dir.file("song.sc"), dir.file("loud.mid")},
         "a MIDI file holds the song's notes: --gain, --normalize, --mute, --solo and --stems do not apply\n"},
        {{dir.file("cut.sc"), dir.file("cut.mid")}, "unexpected end of file\n"},
        {{dir.file("song.sc"), dir.file("missing/song.mid")}, dir.file("missing/song.mid") + ": No such file or directory\n"},
    };
    writeBytes(dir.file("cut.sc"), Bytes(sc.begin(), sc.end() - 1));
    for (const auto &f : failures) {
        SCOPED_TRACE(f.err);
        std::vector<std::string> argv = {programPath("zub_render")};
        argv.insert(argv.end(), f.args.begin(), f.args.end());
        RunResult failed = run(argv);
        EXPECT_EQ(failed.status, 1);
        EXPECT_EQ(failed.err, f.err);
    }
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"cut.sc", "song.MID", "song.sc"}));
}

} // namespace
