#include "midi/import.h"

#include <algorithm>
#include <deque>
#include <map>
#include <tuple>

#include "common/fail.h"
#include "format/soundcode.h"

namespace {

constexpr unsigned percussionChannel = 9;  // MIDI channel 10
constexpr int lowestNote = 1, highestNote = 63;

struct Note {
    std::uint64_t start, end;  // rows, end exclusive, at least one row long
    int pitch;                 // song note, 1..63 once placed
    std::uint8_t velocity;
    unsigned part;             // track and MIDI channel, as one number
    bool drum;
    bool dropped = false;
    unsigned channel = 0;
};

// A tick to its row of 16th notes, the nearest one (halves round up).
std::uint64_t rowOf(std::uint64_t tick, unsigned ticksPerQuarter)
{
    const unsigned __int128 twice = static_cast<unsigned __int128>(tick) * 8 + ticksPerQuarter;
    return static_cast<std::uint64_t>(twice / (2u * ticksPerQuarter));
}

unsigned bpmOf(std::uint32_t microsecondsPerQuarter)
{
    const std::uint64_t bpm = (120000000ull / microsecondsPerQuarter + 1) / 2;  // rounded
    return static_cast<unsigned>(std::clamp<std::uint64_t>(bpm, 1, 255));
}

// The file's first tempo, and how many times it changes after that.
std::pair<unsigned, std::size_t> tempoOf(const MidiFile &midi)
{
    std::vector<std::pair<std::uint64_t, std::uint32_t>> tempos;
    for (const auto &track : midi.tracks)
        for (const auto &e : track.events)
            if (e.kind == MidiEvent::Kind::tempo)
                tempos.emplace_back(e.tick, e.microsecondsPerQuarter);
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    if (tempos.empty())
        return {120, 0};
    std::size_t changes = 0;
    for (std::size_t i = 1; i < tempos.size(); ++i)
        changes += tempos[i].second != tempos[i - 1].second;
    return {bpmOf(tempos.front().second), changes};
}

// The notes of the chosen tracks and channels: each note-on ends at the
// first note-off of its key and channel that follows (overlapping notes of
// one key end in the order they began), or with its track.
std::vector<Note> notesOf(const MidiFile &midi, const ImportOptions &options)
{
    std::vector<Note> notes;
    for (std::size_t t = 0; t < midi.tracks.size(); ++t) {
        if (!options.tracks.empty() && options.tracks.count(static_cast<unsigned>(t + 1)) == 0)
            continue;
        const MidiTrack &track = midi.tracks[t];
        std::map<std::pair<unsigned, unsigned>, std::deque<const MidiEvent *>> sounding;
        auto add = [&](const MidiEvent &on, std::uint64_t offTick) {
            Note n{};
            n.start = rowOf(on.tick, midi.ticksPerQuarter);
            n.end = std::max(rowOf(offTick, midi.ticksPerQuarter), n.start + 1);
            n.pitch = int{on.key} - 32 + options.transpose;
            n.velocity = on.velocity;
            n.part = static_cast<unsigned>(t) * 16 + on.channel;
            n.drum = on.channel == percussionChannel;
            notes.push_back(n);
        };
        for (const auto &e : track.events) {
            if (e.kind == MidiEvent::Kind::tempo)
                continue;
            if (!options.midiChannels.empty() && options.midiChannels.count(e.channel + 1u) == 0)
                continue;
            if (e.channel == percussionChannel && !options.drums)
                continue;
            auto &queue = sounding[{e.channel, e.key}];
            if (e.kind == MidiEvent::Kind::noteOn) {
                queue.push_back(&e);
            } else if (!queue.empty()) {
                add(*queue.front(), e.tick);
                queue.pop_front();
            }
        }
        for (auto &[key, queue] : sounding)
            for (const MidiEvent *on : queue)
                add(*on, track.endTick);
    }
    return notes;
}

bool inRange(int pitch)
{
    return pitch >= lowestNote && pitch <= highestNote;
}

// Each part moves by the whole octaves that bring the most of its notes
// into range (the smallest such move); a note still outside is folded by
// octaves.
void fitPitches(std::vector<Note> &notes, ImportReport &report)
{
    std::map<unsigned, std::vector<Note *>> parts;
    for (auto &n : notes)
        parts[n.part].push_back(&n);
    for (auto &[part, members] : parts) {
        int best = 0;
        std::size_t bestFit = 0;
        for (int octaves : {0, -1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -6, 6, -7, 7, -8, 8, -9, 9, -10, 10, -11, 11}) {
            std::size_t fit = 0;
            for (const Note *n : members)
                fit += inRange(n->pitch + 12 * octaves);
            if (fit > bestFit) {
                bestFit = fit;
                best = octaves;
            }
        }
        for (Note *n : members) {
            n->pitch += 12 * best;
            if (best != 0)
                ++report.notesShifted;
            if (!inRange(n->pitch)) {
                ++report.notesFolded;
                while (n->pitch > highestNote)
                    n->pitch -= 12;
                while (n->pitch < lowestNote)
                    n->pitch += 12;
            }
        }
    }
}

// Where more notes sound at once than there are channels, the quietest of
// them go: lowest velocity, then shortest, then the one that starts later.
void dropBeyond(std::vector<Note> &notes, unsigned channels, ImportReport &report)
{
    std::vector<Note *> byStart;
    for (auto &n : notes)
        byStart.push_back(&n);
    std::stable_sort(byStart.begin(), byStart.end(),
                     [](const Note *a, const Note *b) { return a->start < b->start; });
    auto quieter = [](const Note *a, const Note *b) {
        return std::make_tuple(a->velocity, a->end - a->start, -static_cast<std::int64_t>(a->start), a) <
               std::make_tuple(b->velocity, b->end - b->start, -static_cast<std::int64_t>(b->start), b);
    };
    std::set<Note *, decltype(quieter)> sounding(quieter);
    for (std::size_t i = 0; i < byStart.size();) {
        const std::uint64_t row = byStart[i]->start;
        for (auto it = sounding.begin(); it != sounding.end();)
            it = (*it)->end <= row ? sounding.erase(it) : std::next(it);
        for (; i < byStart.size() && byStart[i]->start == row; ++i)
            sounding.insert(byStart[i]);
        while (sounding.size() > channels) {
            (*sounding.begin())->dropped = true;
            ++report.notesDropped;
            sounding.erase(sounding.begin());
        }
    }
}

// Channels by the order notes start, higher notes first within a row.
unsigned assignChannels(std::vector<Note> &notes)
{
    std::vector<Note *> order;
    for (auto &n : notes)
        if (!n.dropped)
            order.push_back(&n);
    std::stable_sort(order.begin(), order.end(), [](const Note *a, const Note *b) {
        return a->start != b->start ? a->start < b->start : a->pitch > b->pitch;
    });
    struct Lane {
        std::uint64_t freeAt;
        unsigned lastPart;
    };
    std::vector<Lane> lanes;
    for (Note *n : order) {
        int chosen = -1;
        for (std::size_t c = 0; c < lanes.size(); ++c) {
            if (lanes[c].freeAt > n->start)
                continue;
            const bool samePart = lanes[c].lastPart == n->part;
            if (chosen < 0 || (samePart && lanes[static_cast<std::size_t>(chosen)].lastPart != n->part))
                chosen = static_cast<int>(c);
        }
        if (chosen < 0) {
            chosen = static_cast<int>(lanes.size());
            lanes.push_back({0, 0});
        }
        n->channel = static_cast<unsigned>(chosen);
        lanes[n->channel] = {n->end, n->part};
    }
    return static_cast<unsigned>(std::max<std::size_t>(lanes.size(), 1));
}

} // namespace

Imported importMidi(const MidiFile &midi, const ImportOptions &options)
{
    Imported result;
    ImportReport &report = result.report;
    report.tracks = midi.tracks.size();
    const auto [fileTempo, changes] = tempoOf(midi);
    report.tempo = options.tempo != 0 ? options.tempo : fileTempo;
    report.tempoChanges = changes;

    std::vector<Note> notes = notesOf(midi, options);
    report.notesRead = notes.size();
    if (notes.empty())
        fail("no notes to import");
    fitPitches(notes, report);
    dropBeyond(notes, options.channels, report);
    report.channels = assignChannels(notes);
    for (const Note &n : notes)
        if (!n.dropped)
            report.rows = std::max(report.rows, n.end);
    report.notesPlaced = report.notesRead - report.notesDropped;
    if (report.rows > maxRows) {
        const std::string message = "the song would be " + std::to_string(report.rows) +
                                    " rows long, more than " + std::to_string(maxRows);
        fail(message.c_str());
    }

    // The header, then every row: a note's first row restarts the waveform,
    // the rows it holds repeat it, and everything else is a rest.
    using namespace soundcode;
    std::vector<std::uint8_t> &song = result.soundcode;
    song.push_back(static_cast<std::uint8_t>(report.tempo));
    song.push_back(static_cast<std::uint8_t>(report.channels - 1));
    for (unsigned c = 0; c < report.channels; ++c)
        song.insert(song.end(), {options.echoDelay, options.echoFeedback, options.echoMix});
    // Within maxRows the song fits any size_t.
    song.resize(static_cast<std::size_t>(pairOffset(report.channels, report.rows, 0)), 0);
    for (const Note &n : notes) {
        if (n.dropped)
            continue;
        const bool impulse = options.impulse || n.drum;
        const bool decay = options.decay || n.drum;
        for (std::uint64_t row = n.start; row < n.end; ++row) {
            const auto at = static_cast<std::size_t>(pairOffset(report.channels, row, n.channel));
            song[at] = static_cast<std::uint8_t>(n.pitch | (row == n.start ? counterResetMask : 0) |
                                                 (decay && row + 1 == n.end ? decayMask : 0));
            song[at + 1] = static_cast<std::uint8_t>((impulse ? impulseMask : 0) | options.resonance);
        }
    }
    return result;
}

std::string describe(const ImportReport &r)
{
    auto count = [](std::size_t n, const char *one, const char *many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    return count(r.tracks, "track", "tracks") + ", " + count(r.notesRead, "note", "notes") +
           " read, " + std::to_string(r.notesPlaced) + " placed, " + std::to_string(r.notesDropped) +
           " dropped, " + std::to_string(r.notesShifted) + " shifted and " +
           std::to_string(r.notesFolded) + " folded by octaves, " +
           count(r.channels, "channel", "channels") + ", " + count(static_cast<std::size_t>(r.rows), "row", "rows") +
           ", tempo " + std::to_string(r.tempo);
}
