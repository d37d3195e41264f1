#include "midi/import.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "engine/waveform.h"
#include "format/soundcode.h"
#include "midi/import_notes.h"
#include "midi/timing.h"
#include "midi/voicing.h"
#include "midi/writer.h"

using namespace importing;

namespace {

std::string countOf(std::uint64_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::uint32_t clampedRow(std::uint64_t row)
{
    // Far past maxRows, and far from the end of the type: such a song is
    // refused.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(row, std::uint64_t{1} << 30));
}

std::string tooLong(std::uint64_t rows)
{
    return "the song would be " + std::to_string(rows) + " rows long, more than " + std::to_string(maxRows);
}

} // namespace

double centsOff(int note)
{
    const auto period = static_cast<unsigned>(notePeriod(static_cast<unsigned>(note)));
    const double plays = double{soundcode::sampleRate} / (period > 1 ? period - 1 : 1);
    const double named = 440.0 * std::pow(2.0, (note - 37) / 12.0);
    return 1200.0 * std::log2(plays / named);
}

namespace {

// The overlaps of the chosen tracks and MIDI channels.
std::uint64_t overlapsOf(const MidiFile &midi, const ImportOptions &options)
{
    std::uint64_t overlaps = 0;
    for (std::size_t t = 0; t < midi.overlaps.size(); ++t)
        if (options.tracks.empty() || options.tracks.count(static_cast<unsigned>(t) + 1))
            for (unsigned c = 0; c < 16; ++c)
                if ((options.midiChannels.empty() || options.midiChannels.count(c + 1)) &&
                    (c != percussionChannel || options.drums))
                    overlaps += midi.overlaps[t][c];
    return overlaps;
}

// Every note's rows: its onset, its end as the pedal holds it, and where
// its key was let go.
void placeInTime(std::vector<Note> &notes, const MidiFile &midi, const RowClock &clock)
{
    for (Note &n : notes)
        n.start = clampedRow(clock.row(midi.notes[n.source].start));
    forEachHeldEnd(notes, midi, [&](std::size_t i, std::uint64_t end) {
        Note &n = notes[i];
        n.end = std::max(clampedRow(clock.row(end)), n.start + 1);
        n.release = std::max(clampedRow(clock.row(midi.notes[n.source].end)), n.start + 1);
    });
}

// The figures of the notes placed: the rows, the parts with notes, and in
// tune the mean distance from equal temperament.
void countPlaced(const std::vector<Note> &notes, const std::vector<Part> &parts, bool inTune, Imported &result)
{
    ImportReport &report = result.report;
    report.channels = static_cast<unsigned>(result.channelParts.size());
    for (const auto &on : result.channelParts)
        report.sharedChannels += on.size() > 1;
    for (const ImportedPart &p : result.parts)
        report.parts += p.channels > 0;
    report.notesPlaced = report.notesRead - report.notesDropped;
    double tuning = 0;
    std::size_t tuned = 0;
    for (const Note &n : notes)
        if (!n.dropped) {
            report.rows = std::max<std::uint64_t>(report.rows, n.end);
            if (!n.percussion) {
                tuning += std::fabs(centsOff(n.pitch));
                ++tuned;
            }
            result.firstTrackHasNotes = result.firstTrackHasNotes || parts[n.part].track == 0;
        }
    if (inTune) {
        report.tuned = true;
        report.tuningError = tuned > 0 ? tuning / static_cast<double>(tuned) : 0;
    }
}

} // namespace

bool importMidi(const MidiFile &midi, const ImportOptions &options, Imported &result, MidiProblem &problem)
{
    result = Imported{};
    result.format = midi.format;
    if (!midi.trackNames.empty())
        result.firstTrackName = midi.trackNames.front();
    ImportReport &report = result.report;
    report.tracks = midi.trackNames.size();
    auto refuse = [&problem](std::string what) {
        problem.what = std::move(what);
        return false;
    };
    // A track asked for that the file does not have is named, rather than
    // found to hold no notes.
    if (!options.tracks.empty() && *options.tracks.rbegin() > midi.trackNames.size())
        return refuse("there is no track " + std::to_string(*options.tracks.rbegin()) + ": the file has " +
                      countOf(midi.trackNames.size(), "track", "tracks"));

    // The notes of the chosen parts.
    std::vector<Part> parts;
    std::vector<Note> notes;
    if (auto wrong = gatherNotes(midi, options, parts, notes))
        return refuse(wrong->what);
    for (const Part &p : parts)
        result.parts.push_back({p.name, p.selector, p.percussion, p.chosen, p.notes});
    report.notesRead = notes.size();
    if (notes.empty())
        return refuse("no notes to import");
    report.overlapsResolved = overlapsOf(midi, options);

    // Time: the tempo map to where the music ends, the song's tempo and
    // grid, and every note's rows.
    std::uint64_t musicEnd = 0;
    forEachHeldEnd(notes, midi, [&](std::size_t, std::uint64_t end) { musicEnd = std::max(musicEnd, end); });
    const TempoMap map(midi, musicEnd);
    report.tempoChanges = map.changes();
    Timing timing{};
    if (auto wrong = chooseTiming(notes, midi, map, options, timing))
        return refuse(wrong->what);
    report.tempo = timing.tempo;
    report.grid = timing.grid;
    const RowClock clock(map, timing, options.tempo != 0);
    placeInTime(notes, midi, clock);
    const std::uint64_t fileEnd = clock.row(midi.endTick);

    // Voices: by part, the notes in the order of their ticks.
    std::sort(notes.begin(), notes.end(), [&](const Note &a, const Note &b) {
        return std::make_tuple(a.part, midi.notes[a.source].start, a.source) <
               std::make_tuple(b.part, midi.notes[b.source].start, b.source);
    });
    separateCollisions(notes, midi, clock);
    // A drum stroke keeps to the song: its end is where the file ends, or
    // later where a note moved off a collision sounds past that.
    std::uint64_t songEnd = fileEnd;
    for (const Note &n : notes)
        songEnd = std::max<std::uint64_t>(songEnd, n.percussion ? n.start + 1 : n.end);
    shapeDrums(notes, songEnd);
    fitPitches(notes, options.inTune, report);
    markDoublings(notes);
    keepWithin(notes, options.channels, report);
    result.channelParts = assignChannels(notes, result.parts, options.channels);
    countPlaced(notes, parts, options.inTune, result);

    // The song lasts as long as the file, where its tracks end after the
    // last note within reach.
    if (fileEnd <= maxRows)
        report.rows = std::max(report.rows, fileEnd);
    if (report.rows > maxRows)
        return refuse(tooLong(report.rows));
    report.songSeconds = static_cast<double>(report.rows) * rowMilliseconds(report.tempo) / 1000.0;
    report.musicSeconds = map.seconds(std::max(midi.endTick, musicEnd));
    result.soundcode = writeSoundcode(notes, report.tempo, report.channels, report.rows, options, result.parts);
    return true;
}

bool importMidiFile(ByteSource &in, const ImportOptions &options, Imported &song, MidiProblem &problem)
{
    // A look at the song's length while the file is read: where the notes
    // read so far already reach past maxRows at the coarsest timing the
    // options allow, the rest is not read. Looks grow apart with the
    // tempo events, each of which the look goes through.
    std::size_t nextLook = 0;
    const MidiWatch watch = [&](const MidiFile &soFar, std::uint64_t) -> std::optional<MidiProblem> {
        if (soFar.notes.size() < nextLook)
            return std::nullopt;
        nextLook = soFar.notes.size() + soFar.tempos.size();
        const MidiNote &last = soFar.notes.back();
        if (!isChosen(last, options))
            return std::nullopt;
        if (soFar.notes.size() > UINT32_MAX - watchInterval)
            return invalidInput("more than 4294967295 notes in the MIDI file");
        const std::uint64_t rows = fewestRows(soFar, last.start, options);
        if (rows >= maxRows)
            return invalidInput("the song would be more than " + std::to_string(maxRows) + " rows long");
        return std::nullopt;
    };
    MidiFile midi;
    if (!readMidiFile(in, midi, problem, watch))
        return false;
    return importMidi(midi, options, song, problem);
}

namespace {

// How much longer the song is than the music, in per cent; shown from a
// twentieth of one.
constexpr double lengthShown = 0.05;
double lengthOff(const ImportReport &r)
{
    return r.musicSeconds > 0 ? 100.0 * (r.songSeconds - r.musicSeconds) / r.musicSeconds : 0;
}

} // namespace

std::string describe(const ImportReport &r)
{
    std::string length;
    const double off = lengthOff(r);
    if (std::fabs(off) < lengthShown)
        length = "as long as the music";
    else {
        char figure[32];
        std::snprintf(figure, sizeof figure, "%.1f", std::fabs(off));
        length = std::string(figure) + " % " + (off > 0 ? "longer" : "shorter") + " than the music";
    }
    std::string channels = countOf(r.channels, "channel", "channels");
    if (r.sharedChannels > 0)
        channels += " (" + std::to_string(r.sharedChannels) + " shared by parts)";
    std::string line =
        countOf(r.tracks, "track", "tracks") + ", " + countOf(r.parts, "part", "parts") + ", " +
        countOf(r.notesRead, "note", "notes") + " read, " + std::to_string(r.notesPlaced) + " placed, " +
        std::to_string(r.notesDropped) + " dropped, " + std::to_string(r.notesShifted) + " shifted and " +
        std::to_string(r.notesFolded) + " folded by octaves, " + channels + ", " +
        countOf(r.rows, "row", "rows") + ", tempo " + std::to_string(r.tempo) + ", grid " + std::to_string(r.grid) +
        ", " + length + ", " + countOf(r.overlapsResolved, "overlap", "overlaps") + " resolved, " +
        countOf(r.tempoChanges, "tempo change", "tempo changes") + " followed";
    if (r.tuned)
        line += ", mean tuning error " + std::to_string(std::lround(r.tuningError)) + " cents";
    return line;
}

std::string describeParts(const Imported &song)
{
    std::string lines;
    for (const ImportedPart &p : song.parts) {
        // The name where it says more than the number.
        const std::string number = (song.format == 0 ? "MIDI channel " : "track ") + std::to_string(p.selector);
        lines += number + (p.name != number ? ": " + p.name : "") + (p.percussion ? " (percussion), " : ", ") +
                 countOf(p.notes, "note", "notes") + ", ";
        if (!p.chosen)
            lines += "left out";
        else if (p.channels == 0)
            lines += "no channel";
        else if (p.channels == 1)
            lines += "channel " + std::to_string(p.firstChannel + 1);
        else
            lines += "channels " + std::to_string(p.firstChannel + 1) + "-" +
                     std::to_string(p.firstChannel + p.channels);
        lines += "\n";
    }
    return lines;
}

namespace {

// A name as a JSON string: names are one line of UTF-8 (midi/text.h), so
// only quotes and backslashes need escaping.
std::string jsonString(const std::string &text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

std::string describePartsJson(const Imported &song)
{
    std::string json = "{\"format\":" + std::to_string(song.format) + ",\"parts\":[";
    for (std::size_t i = 0; i < song.parts.size(); ++i) {
        const ImportedPart &p = song.parts[i];
        json += (i > 0 ? ",{\"" : "{\"") + std::string(song.format == 0 ? "midi_channel" : "track") +
                "\":" + std::to_string(p.selector) + ",\"name\":" + jsonString(p.name) +
                ",\"percussion\":" + (p.percussion ? "true" : "false") + ",\"chosen\":" +
                (p.chosen ? "true" : "false") + ",\"notes\":" + std::to_string(p.notes) +
                ",\"first_channel\":" + std::to_string(p.channels > 0 ? p.firstChannel + 1 : 0) +
                ",\"channels\":" + std::to_string(p.channels) + "}";
    }
    return json + "]}";
}

std::string describeJson(const ImportReport &r)
{
    // Every figure of the line, in its order, and the same keys for every
    // import, so that a script need not look for them: the shared channels
    // are 0 where the line leaves them out, the length 0 where it says "as
    // long as the music", and the tuning error null without --in-tune.
    const double off = lengthOff(r);
    char length[32] = "0";
    if (std::fabs(off) >= lengthShown)
        std::snprintf(length, sizeof length, "%.1f", off);
    const std::pair<const char *, std::string> figures[] = {
        {"tracks", std::to_string(r.tracks)},
        {"parts", std::to_string(r.parts)},
        {"notes_read", std::to_string(r.notesRead)},
        {"notes_placed", std::to_string(r.notesPlaced)},
        {"dropped", std::to_string(r.notesDropped)},
        {"shifted", std::to_string(r.notesShifted)},
        {"folded", std::to_string(r.notesFolded)},
        {"channels", std::to_string(r.channels)},
        {"shared_channels", std::to_string(r.sharedChannels)},
        {"rows", std::to_string(r.rows)},
        {"tempo", std::to_string(soundcode::tempoFromByte(static_cast<std::uint8_t>(r.tempo)))},
        {"grid", std::to_string(r.grid)},
        {"length_percent", length},
        {"overlaps_resolved", std::to_string(r.overlapsResolved)},
        {"tempo_changes", std::to_string(r.tempoChanges)},
        {"tuning_error", r.tuned ? std::to_string(std::lround(r.tuningError)) : "null"},
    };
    std::string json;
    for (const auto &[name, value] : figures) {
        json.append(json.empty() ? "{\"" : ",\"");
        json.append(name);
        json.append("\":");
        json.append(value);
    }
    json.append("}");
    return json;
}
