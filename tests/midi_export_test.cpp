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
    // Without a count the first row decides, and a song with no rows has one channel. The rows
    // themselves are not checked or padded, so each has to hold one pair per channel.
    if (channels == 0)
        channels = rows.empty() ? 1 : rows[0].size();
    // The count is stored less one, which lets a byte reach 256 channels. Three zero bytes for
    // each channel then complete the header.
    Bytes bytes = {static_cast<std::uint8_t>(tempo), static_cast<std::uint8_t>(channels - 1)};
    for (std::size_t c = 0; c < channels; ++c)
        bytes.insert(bytes.end(), {0, 0, 0});
    for (const auto &row : rows)
        for (const auto &[note, voice] : row)
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(voice)});
    return bytes;
}

MidiFile readBack(const Bytes &file)
{
    MidiFile midi;
    MidiProblem problem;
    EXPECT_TRUE(readMidiFile(file.data(), file.size(), midi, problem)) << problem.what;
    return midi;
}

// The MIDI file of a song.
Bytes toMidi(const Bytes &soundcode, const MidiNames &names = {})
{
    const Result<Bytes> midi = exportMidi(soundcode.data(), soundcode.size(), names);
    EXPECT_TRUE(midi) << midi.problem().what;
    // A failed export gives empty bytes, so the test records the failure and goes on without
    // touching a result that is not there.
    return midi ? *midi : Bytes{};
}

MidiFile exported(const Bytes &soundcode, const MidiNames &names = {})
{
    return readBack(toMidi(soundcode, names));
}

// The notes of a MIDI file: start, end (ticks), track, MIDI channel, key;
// each at velocity 100 but those that start softly, at 40, which soft
// lists.
using Note = std::tuple<std::uint64_t, std::uint64_t, std::uint32_t, int, int>;
// A caller that passes no soft list says that there are no soft notes: one that turns up fails the
// test. The result is sorted by start, end and track, but soft keeps the order of the file.
std::vector<Note> notesOf(const MidiFile &midi, std::vector<Note> *soft = nullptr)
{
    std::vector<Note> notes;
    for (const MidiNote &n : midi.notes) {
        notes.emplace_back(n.start, n.end, n.track, n.channel, n.key);
        if (n.velocity != 100) {
            EXPECT_EQ(n.velocity, 40);
            EXPECT_NE(soft, nullptr);
            if (soft)
                soft->push_back(notes.back());
        }
    }
    std::sort(notes.begin(), notes.end());
    return notes;
}

TEST(MidiExport, AFormatOneFileWithATempoTrackAndATrackPerChannel)
{
    // Tempo 120: rows of 125 ms, a quarter note of 500000 microseconds.
    const Bytes sc = song(120, {{{R | 33, 63}, {0, 0}}, {{33, 63}, {0, 0}}, {{R | 40, 48}, {0, 0}}});
    const Bytes midi = toMidi(sc);
    // After the length of 6 come format 1, three tracks (the tempo track and two channels) and 96
    // ticks to a quarter note, each in two bytes with the high one first.
    EXPECT_EQ(Bytes(midi.begin(), midi.begin() + 14),
              (Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3, 0, 96}));
    const MidiFile read = readBack(midi);
    EXPECT_EQ(read.format, 1u);
    // No names were given, so the tempo track's is empty and the others fall back to their
    // channel's number, from 1.
    EXPECT_EQ(read.trackNames, (std::vector<std::string>{"", "channel 1", "channel 2"}));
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
        // A note that no reset starts is also listed in soft. With rows of 24 ticks, note 10 held
        // for three rows is {0, 72, 1, 0, 42}: track 1, MIDI channel 0, key 10 + 32.
        std::vector<Note> notes, soft;
    } cases[] = {
        {"held rows without a reset are one note", song(120, {{{R | 10, 63}}, {{10, 63}}, {{D | 10, 63}}}),
         {{0, 72, 1, 0, 42}}, {}},
        {"a reset on the same note starts another", song(120, {{{R | 10, 63}}, {{R | 10, 63}}}),
         {{0, 24, 1, 0, 42}, {24, 48, 1, 0, 42}}, {}},
        {"another note without a reset starts another, softly", song(120, {{{R | 10, 63}}, {{12, 63}}}),
         {{0, 24, 1, 0, 42}, {24, 48, 1, 0, 44}}, {{24, 48, 1, 0, 44}}},
        {"after a rest, without a reset", song(120, {{{10, 63}}, {{0, 0}}, {{10, 63}}}),
         {{0, 24, 1, 0, 42}, {48, 72, 1, 0, 42}}, {{0, 24, 1, 0, 42}, {48, 72, 1, 0, 42}}},
        {"a glide is a plain note", song(120, {{{R | 10, 63}}, {{12, G | 63}}, {{12, G | 63}}}),
         {{0, 24, 1, 0, 42}, {24, 72, 1, 0, 44}}, {{24, 72, 1, 0, 44}}},
        {"the row in which the file ends", [] {
             // One full row of two channels, then a pair for channel 1 only. That last row still
             // counts: channel 1 sounds in it from 24 to 48, while channel 2 ends with the row
             // before.
             Bytes b = song(120, {{{R | 10, 63}, {R | 20, 63}}});
             b.insert(b.end(), {R | 10, 63});
             return b;
         }(),
         {{0, 24, 1, 0, 42}, {0, 24, 2, 1, 52}, {24, 48, 1, 0, 42}}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Note> soft;
        EXPECT_EQ(notesOf(exported(c.song), &soft), c.notes);
        // Compared unsorted, which works because the cases with soft notes have a single channel,
        // whose notes are already in order of time.
        EXPECT_EQ(soft, c.soft);
    }
}

TEST(MidiExport, DrumPresetsGoToChannelTenWithTheirKeys)
{
    // Keys 36 and 42 must have a preset, as the pointers are followed unchecked.
    const DrumPreset &kick = *drumPreset(36), &hat = *drumPreset(42);
    // The voice byte that a preset's sound has in a soundcode file. A drum is recognised by this
    // byte together with its note, its resets and its decay.
    auto voice = [](const DrumPreset &p) { return (p.impulse ? I : 0) | p.resonance; };
    // Channel 1 plays a whole kick, a reset row and a decaying row, then a hat of one row: 0 to 48
    // and 48 to 72 on MIDI channel 9, which is ten counted from 1. Channel 3 has the kick's first
    // row without its decay, so it comes out as plain key 33.
    const Bytes sc = song(120, {{{R | kick.note, voice(kick)}, {R | 10, 63}, {R | kick.note, voice(kick)}},
                                {{D | kick.note, voice(kick)}, {10, 63}, {R | 1, 63}},
                                {{R | D | hat.note, voice(hat)}, {0, 0}, {0, 0}}});
    // Channel 1 holds only presets; channel 3 a preset's note with another
    // voice, so it is melodic; channel 2 melodic too. A preset's sound that
    // does not decay, or lasts longer, is no drum either.
    // A preset cut short by another preset is no drum, one cut by the
    // song's end or by its own next stroke is.
    const Bytes longer = song(120, {{{R | hat.note, voice(hat)}}, {{D | hat.note, voice(hat)}}});
    const Bytes steady = song(120, {{{R | hat.note, voice(hat)}}});
    // The kick needs two rows and the hat ends it after one. As that makes it no drum, the whole
    // channel is melodic: even the hat, complete in itself, goes out on MIDI channel 0 as its note
    // plus 32.
    const Bytes cutByAnother = song(120, {{{R | D | kick.note, voice(kick)}}, {{R | D | hat.note, voice(hat)}}});
    // Three strokes: row 0, cut by the next; rows 1 and 2, complete; row 3, cut by the end of the
    // song. Hence 0 to 24, 24 to 72 and 72 to 96, all with key 36.
    const Bytes cutByItself = song(120, {{{R | D | kick.note, voice(kick)}}, {{R | kick.note, voice(kick)}},
                                         {{D | kick.note, voice(kick)}}, {{R | D | kick.note, voice(kick)}}});
    const struct {
        const char *name;
        Bytes song;
        std::vector<Note> notes, soft;  // soft: a dark note on a melodic channel
    } cases[] = {
        {"a kick channel, two melodic ones", sc,
         {{0, 24, 3, 1, 33}, {0, 48, 1, 9, 36}, {0, 48, 2, 0, 42}, {24, 48, 3, 1, 33}, {48, 72, 1, 9, 42}},
         {{0, 24, 3, 1, 33}}},
        {"longer than its preset", longer, {{0, 48, 1, 0, hat.note + 32}}, {{0, 48, 1, 0, hat.note + 32}}},
        {"without the decay", steady, {{0, 24, 1, 0, hat.note + 32}}, {{0, 24, 1, 0, hat.note + 32}}},
        {"cut short by another preset", cutByAnother, {{0, 24, 1, 0, 33}, {24, 48, 1, 0, hat.note + 32}},
         {{0, 24, 1, 0, 33}, {24, 48, 1, 0, hat.note + 32}}},
        {"a key outside the presets: a row of the impulse, decaying, goes back to the first key that plays it "
         "(note 30 none plays)",
         song(120, {{{R | D | 7, I | 63}, {R | D | 30, I | 63}}}), {{0, 24, 1, 9, 3}, {0, 24, 2, 0, 62}}, {}},
        {"a dark one of those goes out soft", song(120, {{{R | D | 7, I | 47}}}), {{0, 24, 1, 9, 3}}, {{0, 24, 1, 9, 3}}},
        {"cut short by its own next stroke, and by the song's end", cutByItself,
         {{0, 24, 1, 9, 36}, {24, 72, 1, 9, 36}, {72, 96, 1, 9, 36}}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Note> soft;
        EXPECT_EQ(notesOf(exported(c.song), &soft), c.notes);
        // notesOf lists soft notes in the order of the file, so they are sorted here to compare
        // with the table.
        std::sort(soft.begin(), soft.end());
        EXPECT_EQ(soft, c.soft);
    }
}

// A delta time holds 28 bits, 11184810 rows of 24 ticks: a longer wait (a
// rest of over 19 hours at tempo 120, or one of a song file's long orders)
// is made of several.
TEST(MidiExport, LongRestsFitTheDeltaTimes)
{
    // The first note ends at tick 24, so the wait for the second is 24 x 11184811 = 268435464
    // ticks, just over the 268435455 that fit in one delta time.
    constexpr std::uint64_t last = 11184812;  // 24 x last > 2^28 - 1
    Bytes sc = song(120, {{{R | 10, 63}}});
    // With one channel a row is two bytes, and two zeros are a rest. The last - 1 rests after row
    // 0 put the next note on row `last`, counted from 0.
    sc.resize(sc.size() + 2 * (last - 1), 0);
    sc.insert(sc.end(), {R | 12, 63});
    const MidiFile midi = exported(sc);
    EXPECT_EQ(notesOf(midi), (std::vector<Note>{{0, 24, 1, 0, 42}, {24 * last, 24 * (last + 1), 1, 0, 44}}));
    EXPECT_EQ(midi.endTick, 24 * (last + 1));
}

TEST(MidiExport, MelodicChannelsTakeMidiChannelsInTurnLeavingOutTen)
{
    // Fifteen MIDI channels are left without the tenth, so seventeen song channels go round once
    // and the last two share 0 and 1 with the first two.
    std::vector<std::pair<int, int>> row(17, {R | 10, 63});
    const MidiFile midi = exported(song(120, {row}));
    std::vector<int> channels;
    for (const MidiNote &n : midi.notes)
        channels.push_back(n.channel);
    // Not sorted: all the notes start at tick 0, so the list also relies on the reader giving them
    // track by track.
    EXPECT_EQ(channels, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 0, 1}));
}

TEST(MidiExport, TempoFromTheEnginesRowLength)
{
    // A quarter note is four rows, each rounded down to whole milliseconds: tempo 112 gives 60000
    // / 448 = 133 ms, so 532000 microseconds. A tempo event holds 24 bits, at most 16777215. Tempo
    // 4 still fits with 15000000, but tempo 3 would need 20000000, so there the quarter note is a
    // single row of 24 ticks.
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
        // The example scores become soundcode files through the converter program, since
        // exportMidi takes soundcode bytes.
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
    // Four rows of 58 ms are 232000 microseconds, over 258 quarter notes a minute and more than a
    // tempo byte can say. The import still has to arrive at rows of 58 ms.
    songs.emplace_back("tempo 255: 16ths of 58 ms, at 258 bpm", song(255, {{{R | 20, 63}}, {{R | 22, 63}}}));
    // This kick takes two rows, but only one is left. The import must not lengthen the song by a
    // row to fit the rest in, which the count of rows below would show.
    const DrumPreset &kick = *drumPreset(36);
    songs.emplace_back("a kick of two rows on the song's last row keeps to it",
                       song(120, {{{R | 20, 63}}, {{R | D | kick.note, kick.resonance}}}));
    for (const auto &[name, sc] : songs) {
        SCOPED_TRACE(name);
        const Bytes midi = toMidi(sc);
        Imported back;
        MidiProblem problem;
        // Default options: the import has to find the grid and the tempo from the file alone.
        ASSERT_TRUE(importMidi(readBack(midi), ImportOptions{}, back, problem)) << problem.what;
        // What is heard is compared and not the bytes, which may differ for songs that sound the
        // same.
        EXPECT_EQ(heard(back.soundcode), heard(sc));
        EXPECT_EQ(rowsOf(back.soundcode).size(), rowsOf(sc).size());
        EXPECT_EQ(back.report.notesDropped, 0u);
        // The same row length, so the same time.
        EXPECT_EQ(60000 / (4 * back.soundcode[0]), 60000 / (4 * (sc[0] == 0 ? 138 : sc[0])));
    }
}

TEST(MidiExport, TheTitleAndThePartsNameTheTracks)
{
    const Bytes sc = song(120, {{{R | 10, 63}, {R | 12, 63}, {R | 14, 63}}});
    // The title names the tempo track and the parts name the channels in order. An empty name, or
    // a list that ends early, gives "channel" and the number.
    const struct {
        MidiNames names;
        std::vector<std::string> tracks;
    } cases[] = {
        {{"Night drive", {"Lead", "", "drums"}}, {"Night drive", "Lead", "channel 2", "drums"}},
        {{"", {"Lead"}}, {"", "Lead", "channel 2", "channel 3"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.names.title);
        EXPECT_EQ(exported(sc, c.names).trackNames, c.tracks);
    }
}

// For a song that zub_import made, its export imports into the very same
// song: the bytes, the title, each channel's part.
TEST(MidiExport, AnImportedSongComesBackTheSame)
{
    std::vector<Timed> lead, chords, drums;
    for (std::uint32_t bar = 0; bar < 4; ++bar) {
        const std::uint32_t t = bar * 16;
        // Notes at 0, 2, 4, 6, 10 and 12 of the bar, so there is a rest after the fourth. The
        // third has velocity 30, so that a quiet note makes the round trip too.
        for (std::uint32_t k = 0; k < 6; ++k)
            for (Timed &e : note(t + 2 * k + (k > 3 ? 2 : 0), 2, 0, static_cast<int>(72 + k), k == 2 ? 30 : 100))
                lead.push_back(e);
        // Three keys at once, for which the song needs three channels. Every other bar is two
        // semitones higher.
        for (int key : {57, 60, 64})
            for (Timed &e : note(t, 12, 1, key + static_cast<int>(bar % 2) * 2))
                chords.push_back(e);
        // Key 36 on strokes 0 and 4, key 38 on 2 and 6, and key 42 on the odd ones.
        for (std::uint32_t k = 0; k < 8; ++k)
            for (Timed &e : note(t + 2 * k, 1, 9, k % 4 == 0 ? 36 : k % 4 == 2 ? 38 : 42))
                drums.push_back(e);
        // Falls together with the bar's last key 42, also at 14, so the drums need a second
        // channel.
        for (Timed &e : note(t + 14, 1, 9, 49))
            drums.push_back(e);
    }
    // 535714 microseconds to a quarter note are 112 a minute. The first track holds just the title
    // and the tempo, the way an export lays out its own first track.
    const Bytes band = midiFile(1, 4, {cat({trackName("Harbour"), tempo(0, 535714), end()}),
                                       cat({trackName("Lead"), timed(lead)}), cat({trackName("Pads"), timed(chords)}),
                                       cat({trackName("Kit"), timed(drums)})});
    auto import = [](const Bytes &file) {
        MidiFile midi;
        Imported song;
        MidiProblem problem;
        // The import runs only if the file could be read; whichever step fails leaves its reason
        // in the same problem.
        EXPECT_TRUE(readMidiFile(file.data(), file.size(), midi, problem) && importMidi(midi, {}, song, problem))
            << problem.what;
        return song;
    };
    auto channelNames = [](const Imported &song) {
        std::vector<std::string> names;
        // Named after the first part in a channel's list, so no list may be empty.
        for (const auto &on : song.channelParts)
            names.push_back(song.parts[on.front()].name);
        return names;
    };
    // Through the programs: the song file, its export and its import.
    {
        TempDir dir;
        writeBytes(dir.file("band.mid"), band);
        // Each program reads what the one before wrote, so the order matters and a failure ends
        // the test at once.
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{programPath("zub_import"), dir.file("band.mid"), dir.file("first.zubsong")},
              {programPath("zub_render"), dir.file("first.zubsong"), dir.file("first.mid")},
              {programPath("zub_import"), dir.file("first.mid"), dir.file("again.zubsong")}}) {
            RunResult r = run(args);
            ASSERT_EQ(r.status, 0) << r.err;
        }
        const std::string first = readText(dir.file("first.zubsong"));
        // The whole text of the song file must match, not only its notes.
        EXPECT_EQ(readText(dir.file("again.zubsong")), first);
        EXPECT_NE(first.find("title Harbour\n"), std::string::npos) << first;
        EXPECT_NE(first.find("channel 6 3 Kit\n"), std::string::npos) << first;
    }
    const Imported first = import(band);
    // One channel for the lead, three for the chords and two for the drums.
    ASSERT_EQ(channelNames(first), (std::vector<std::string>{"Lead", "Pads", "Pads", "Pads", "Kit", "Kit"}));
    // The same round trip through the library. Soundcode bytes carry no names, so the title and
    // the parts are handed to the export beside them.
    const Bytes midi = toMidi(first.soundcode, {"Harbour", channelNames(first)});
    const Imported back = import(midi);
    EXPECT_EQ(back.soundcode, first.soundcode);
    EXPECT_EQ(channelNames(back), channelNames(first));
    EXPECT_EQ(back.firstTrackName, "Harbour");
    // The title's track comes back without notes, so its name can be told from that of a part.
    EXPECT_FALSE(back.firstTrackHasNotes);
}

TEST(MidiExport, ZubRenderWritesAMidFile)
{
    TempDir dir;
    const Bytes sc = song(120, {{{R | 33, 63}}, {{33, 63}}, {{R | 40, 0}}});
    writeBytes(dir.file("song.sc"), sc);
    // The capitals in .MID are on purpose: the ending selects MIDI output whatever its case.
    RunResult r = run({programPath("zub_render"), dir.file("song.sc"), dir.file("song.MID")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Note 33 is held over two rows, so there are two notes. Three rows of 125 ms are 0.375
    // seconds, shown as 0.38.
    EXPECT_EQ(r.err, dir.file("song.MID") + ": 2 notes, 3 rows, 0.38 seconds\n");
    EXPECT_EQ(readBytes(dir.file("song.MID")), toMidi(sc));

    // The table only names its files; cut.sc and head.sc are written further down, before the loop
    // runs. Nothing creates the directory "missing".
    const struct {
        std::vector<std::string> args;
        std::string err;
    } failures[] = {
        {{"--normalize", dir.file("song.sc"), dir.file("loud.mid")},
         "a MIDI file holds the song's notes: --gain, --normalize, --mute, --solo and --stems do not apply\n"},
        {{"--solo", "1", dir.file("song.sc"), dir.file("loud.mid")},
         "a MIDI file holds the song's notes: --gain, --normalize, --mute, --solo and --stems do not apply\n"},
        // A cut song is told where it is cut, as the engine tells it.
        {{dir.file("cut.sc"), dir.file("cut.mid")},
         dir.file("cut.sc") + ": the file is cut between the note byte and the voice byte of row 2, channel 1\n"},
        {{dir.file("head.sc"), dir.file("cut.mid")}, dir.file("head.sc") + ": the file is cut inside its header, after 3 of its 5 bytes\n"},
        {{dir.file("song.sc"), dir.file("missing/song.mid")}, dir.file("missing/song.mid") + ": No such file or directory\n"},
    };
    // Without its last byte, row 2 has a note byte but no voice byte. The three bytes of head.sc
    // are part of the 5 that one channel's header takes.
    writeBytes(dir.file("cut.sc"), Bytes(sc.begin(), sc.end() - 1));
    writeBytes(dir.file("head.sc"), Bytes(sc.begin(), sc.begin() + 3));
    for (const auto &f : failures) {
        SCOPED_TRACE(f.err);
        std::vector<std::string> argv = {programPath("zub_render")};
        argv.insert(argv.end(), f.args.begin(), f.args.end());
        RunResult failed = run(argv);
        EXPECT_EQ(failed.status, 1);
        EXPECT_EQ(failed.err, f.err);
    }
    // A failed run leaves nothing behind: neither loud.mid nor cut.mid is there, not even empty or
    // half written.
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"cut.sc", "head.sc", "song.MID", "song.sc"}));
}

} // namespace
