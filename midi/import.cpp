#include "midi/import.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "common/fail.h"
#include "engine/waveform.h"
#include "format/soundcode.h"
#include "midi/drums.h"

namespace {

constexpr unsigned percussionChannel = 9;  // MIDI channel 10
constexpr int lowestNote = 1, highestNote = 63;
constexpr std::uint32_t defaultMicrosecondsPerQuarter = 500000;  // 120 bpm
constexpr std::uint8_t loudVelocity = 112, softVelocity = 48;

struct Note {
    std::uint64_t startTick, endTick;
    std::uint64_t releaseTick;  // where its key was let go, before the pedal
    double at = 0;              // the onset in rows, unrounded
    std::uint64_t start = 0, end = 0, release = 0;  // rows, end exclusive
    int pitch;
    std::uint8_t velocity;
    std::uint32_t track;
    unsigned part;  // track and MIDI channel, as one number
    std::uint8_t key;
    const DrumPreset *drum;  // its preset, for percussion
    bool percussion;
    bool doubling = false;
    bool dropped = false;
    unsigned channel = 0;
};

bool inRange(int pitch)
{
    return pitch >= lowestNote && pitch <= highestNote;
}

int foldIntoRange(int pitch)
{
    while (pitch > highestNote)
        pitch -= 12;
    while (pitch < lowestNote)
        pitch += 12;
    return pitch;
}

// The notes of the chosen tracks and channels.
std::vector<Note> notesOf(const MidiFile &midi, const ImportOptions &options, ImportReport &report)
{
    std::vector<Note> notes;
    for (const MidiNote &m : midi.notes) {
        if (!options.tracks.empty() && options.tracks.count(m.track + 1) == 0)
            continue;
        if (!options.midiChannels.empty() && options.midiChannels.count(m.channel + 1u) == 0)
            continue;
        const bool percussion = m.channel == percussionChannel;
        if (percussion && !options.drums)
            continue;
        Note n{};
        n.startTick = m.start;
        n.endTick = n.releaseTick = m.end;
        n.velocity = m.velocity;
        n.track = m.track;
        n.part = m.track * 16 + m.channel;
        n.key = m.key;
        report.overlapsResolved += m.overlaps;
        n.percussion = percussion;
        n.drum = percussion ? drumPreset(m.key) : nullptr;
        n.pitch = percussion ? (n.drum ? n.drum->note : foldIntoRange(int{m.key} - 32))
                             : int{m.key} - 32 + options.transpose;
        notes.push_back(n);
    }
    return notes;
}

// A note let go while the sustain pedal of its MIDI channel is down sounds
// on until the pedal goes up, or until its key is struck again in its part.
void holdByPedal(std::vector<Note> &notes, const MidiFile &midi)
{
    if (midi.pedals.empty())
        return;
    std::vector<MidiPedal> pedals = midi.pedals;
    std::stable_sort(pedals.begin(), pedals.end(),
                     [](const MidiPedal &a, const MidiPedal &b) { return a.tick < b.tick; });
    // Per MIDI channel, the ticks where the pedal is down: [down, up).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> down[16];
    bool isDown[16] = {};
    for (const MidiPedal &p : pedals) {
        if (p.down == isDown[p.channel])
            continue;
        isDown[p.channel] = p.down;
        if (p.down)
            down[p.channel].emplace_back(p.tick, UINT64_MAX);
        else
            down[p.channel].back().second = p.tick;
    }
    for (auto &spans : down)
        for (auto &span : spans)
            span.second = std::min(span.second, std::max(midi.endTick, span.first));

    for (Note &n : notes) {
        if (n.percussion)
            continue;
        const auto &spans = down[n.part % 16];
        // The last span that began at or before the release.
        auto it = std::upper_bound(spans.begin(), spans.end(), n.releaseTick,
                                   [](std::uint64_t tick, const auto &span) { return tick < span.first; });
        if (it == spans.begin())
            continue;
        --it;
        if (n.releaseTick < it->second)
            n.endTick = std::max(n.endTick, it->second);
    }
    // A key struck again ends the note it held.
    std::vector<Note *> byKey;
    for (Note &n : notes)
        if (!n.percussion)
            byKey.push_back(&n);
    std::stable_sort(byKey.begin(), byKey.end(), [](const Note *a, const Note *b) {
        return std::tie(a->part, a->key, a->startTick) < std::tie(b->part, b->key, b->startTick);
    });
    for (std::size_t i = 1; i < byKey.size(); ++i) {
        Note &earlier = *byKey[i - 1];
        const Note &later = *byKey[i];
        if (earlier.part == later.part && earlier.key == later.key)
            earlier.endTick = std::min(earlier.endTick, std::max(later.startTick, earlier.releaseTick));
    }
}

using Wide = unsigned __int128;
using SignedWide = __int128;

// Time from the start of the file, through the whole tempo map.
class TempoMap {
public:
    TempoMap(const MidiFile &midi, std::uint64_t musicEnd) : ticksPerQuarter_(midi.ticksPerQuarter)
    {
        std::vector<MidiTempo> tempos = midi.tempos;
        std::stable_sort(tempos.begin(), tempos.end(),
                         [](const MidiTempo &a, const MidiTempo &b) { return a.tick < b.tick; });
        // Sections of one tempo each: of events on one tick the last counts,
        // and an event that keeps the tempo starts no section.
        std::vector<MidiTempo> starts = {{0, defaultMicrosecondsPerQuarter}};
        for (const MidiTempo &t : tempos) {
            if (t.tick == starts.back().tick)
                starts.back().microsecondsPerQuarter = t.microsecondsPerQuarter;
            else
                starts.push_back(t);
            if (starts.size() > 1 &&
                starts.back().microsecondsPerQuarter == starts[starts.size() - 2].microsecondsPerQuarter)
                starts.pop_back();
        }
        for (const MidiTempo &t : starts) {
            const Wide at = sections_.empty() ? 0 : spanFrom(sections_.back(), t.tick);
            sections_.push_back({t.tick, at, t.microsecondsPerQuarter});
            changes_ += t.tick > 0 && t.tick < musicEnd;
        }

        // The tempo in force longest before the music ends; the first of
        // equals.
        std::map<std::uint32_t, double> lasting;
        const double endSeconds = seconds(musicEnd);
        for (std::size_t i = 0; i < sections_.size() && sections_[i].tick <= musicEnd; ++i) {
            const double until = i + 1 < sections_.size() && sections_[i + 1].tick < musicEnd
                                     ? secondsOf(sections_[i + 1].span)
                                     : endSeconds;
            lasting[sections_[i].microsecondsPerQuarter] += until - secondsOf(sections_[i].span);
        }
        main_ = sections_.front().microsecondsPerQuarter;
        double longest = -1;
        for (const Section &s : sections_) {
            const auto it = lasting.find(s.microsecondsPerQuarter);
            if (it != lasting.end() && it->second > longest) {
                longest = it->second;
                main_ = s.microsecondsPerQuarter;
            }
        }
    }

    // Ticks times microseconds per quarter note, summed over the sections
    // up to tick: the time exactly, in units of a millionth of a second
    // divided by the ticks per quarter note.
    Wide span(std::uint64_t tick) const
    {
        auto it = std::upper_bound(sections_.begin(), sections_.end(), tick,
                                   [](std::uint64_t t, const Section &s) { return t < s.tick; });
        return spanFrom(*std::prev(it), tick);
    }
    double seconds(std::uint64_t tick) const { return secondsOf(span(tick)); }

    unsigned ticksPerQuarter() const { return ticksPerQuarter_; }
    std::uint32_t mainTempo() const { return main_; }
    std::size_t changes() const { return changes_; }

private:
    struct Section {
        std::uint64_t tick;
        Wide span;  // at its start
        std::uint32_t microsecondsPerQuarter;
    };
    static Wide spanFrom(const Section &s, std::uint64_t tick)
    {
        return s.span + Wide{tick - s.tick} * s.microsecondsPerQuarter;
    }
    double secondsOf(Wide span) const { return static_cast<double>(span) / (1e6 * ticksPerQuarter_); }
    unsigned ticksPerQuarter_;
    std::vector<Section> sections_;
    std::uint32_t main_ = defaultMicrosecondsPerQuarter;
    std::size_t changes_ = 0;
};

// The length of a row at a tempo byte, in milliseconds, as the engine plays it.
double rowMilliseconds(unsigned tempo)
{
    return soundcode::msPer16th(tempo);
}

// The tempo byte whose rows come nearest to a beat of microsecondsPerQuarter
// divided into grid rows; 0 where that needs a tempo above 255 (unless 255
// plays such rows within 1 %: its rows of 58 ms are 16ths at 258 bpm).
unsigned tempoFor(std::uint32_t microsecondsPerQuarter, unsigned grid)
{
    const double ideal = microsecondsPerQuarter / (1000.0 * grid);  // ms per row
    const double nominal = 15000.0 / ideal;
    const double near = std::min(nominal, 255.0);
    const auto low = static_cast<unsigned>(std::max(1.0, std::floor(near) - 2));
    const auto high = static_cast<unsigned>(std::min(255.0, std::ceil(near) + 2));
    unsigned best = 0;
    for (unsigned t = low; t <= high; ++t) {
        const auto key = [&](unsigned x) {
            return std::make_pair(std::fabs(rowMilliseconds(x) - ideal), std::fabs(x - nominal));
        };
        if (best == 0 || key(t) < key(best))
            best = t;
    }
    if (nominal >= 255.5 && std::fabs(rowMilliseconds(best) - ideal) > 0.01 * ideal)
        return 0;
    return best;
}

// Whether a tick lands on a grid of grid steps per beat of the main tempo,
// in real time through the tempo map, within a 96th of such a beat: a step
// is span / (ticks per quarter x main tempo / grid).
bool onGrid(const TempoMap &map, std::uint64_t tick, unsigned grid)
{
    const Wide perBeat = Wide{map.ticksPerQuarter()} * map.mainTempo();
    const Wide rem = map.span(tick) * grid % perBeat;
    const Wide off = std::min(rem, perBeat - rem);
    return off * 96 <= perBeat * grid;
}

struct Timing {
    unsigned tempo, grid;
};

[[noreturn]] void gridTooFine(unsigned grid, std::uint32_t microsecondsPerQuarter)
{
    const auto needed = static_cast<unsigned long>(std::lround(15e6 * grid / microsecondsPerQuarter));
    const std::string message = "--grid " + std::to_string(grid) + " needs a tempo of " + std::to_string(needed) +
                                ", more than 255: choose a smaller grid or set --tempo";
    fail(message.c_str());
}

Timing chooseTiming(const std::vector<Note> &notes, const TempoMap &map, const ImportOptions &options)
{
    const std::uint32_t main = map.mainTempo();
    auto tempoAt = [&](unsigned grid) { return options.tempo != 0 ? options.tempo : tempoFor(main, grid); };
    if (options.grid != 0) {
        const unsigned tempo = tempoAt(options.grid);
        if (tempo == 0)
            gridTooFine(options.grid, main);
        return {tempo, options.grid};
    }
    std::vector<unsigned> candidates;
    for (unsigned grid : {4u, 6u, 8u, 12u})
        if (tempoAt(grid) != 0)
            candidates.push_back(grid);
    // Music too fast for 16ths: eighths, or beats.
    for (unsigned grid : {2u, 1u})
        if (candidates.empty() && tempoAt(grid) != 0)
            candidates.push_back(grid);
    if (candidates.empty())
        return {255, 1};
    unsigned best = candidates.front();
    std::size_t bestOn = 0;
    for (unsigned grid : candidates) {
        std::size_t on = 0;
        for (const Note &n : notes)
            on += onGrid(map, n.startTick, grid);
        if (on * 100 >= notes.size() * 98)
            return {tempoAt(grid), grid};
        if (on > bestOn) {
            bestOn = on;
            best = grid;
        }
    }
    return {tempoAt(best), best};
}

// Where a tick goes. Music time counts grid steps of the main tempo (the
// other sections in proportion), and a note on the grid goes to its step.
// The song's rows, whole milliseconds long, run a little faster or slower
// than those steps: the drift is made up a whole row at a time, each time
// it has grown to a whole row, so the rows stay within a row of the music's
// real time and a piece shorter than one row of drift keeps its grid
// exactly. With a given tempo, time is scaled and nothing drifts. The
// arithmetic is exact: a step is span / (ticks per quarter x main tempo /
// grid).
class RowClock {
public:
    RowClock(const TempoMap &map, Timing timing, bool tempoGiven)
        : map_(map), perStep_(Wide{map.ticksPerQuarter()} * map.mainTempo()), grid_(timing.grid),
          rowMicroseconds_(tempoGiven ? 0 : 1000 * static_cast<std::int64_t>(rowMilliseconds(timing.tempo)))
    {
    }

    // The position in real rows, unrounded.
    double realRow(std::uint64_t tick) const
    {
        const double seconds = map_.seconds(tick);
        return rowMicroseconds_ != 0 ? seconds * 1e6 / static_cast<double>(rowMicroseconds_)
                                     : seconds * 1e6 * grid_ / map_.mainTempo();
    }

    std::uint64_t row(std::uint64_t tick) const
    {
        const Wide span = map_.span(tick);
        // The nearest step, halves rounding up.
        const Wide step = (2 * span * grid_ + perStep_) / (2 * perStep_);
        if (rowMicroseconds_ == 0)
            return clamp(static_cast<SignedWide>(step));
        // Real rows minus steps = span x (main tempo - row x grid) / (ticks
        // per quarter x main tempo x row), made up in whole rows (toward 0).
        const SignedWide gap = static_cast<SignedWide>(map_.mainTempo()) - SignedWide{rowMicroseconds_} * grid_;
        const SignedWide made = static_cast<SignedWide>(span) * gap / (static_cast<SignedWide>(perStep_) * rowMicroseconds_);
        return clamp(static_cast<SignedWide>(step) + made);
    }

private:
    // Far below any overflow; a song that long is refused anyway.
    static std::uint64_t clamp(SignedWide row)
    {
        return row < 0 ? 0 : row > SignedWide{1} << 62 ? std::uint64_t{1} << 62 : static_cast<std::uint64_t>(row);
    }
    const TempoMap &map_;
    Wide perStep_;  // the span of grid steps
    unsigned grid_;
    std::int64_t rowMicroseconds_;  // 0 for a given tempo
};

// Rows for every note: onsets, ends and releases.
void placeInTime(std::vector<Note> &notes, const RowClock &clock)
{
    for (Note &n : notes) {
        n.at = clock.realRow(n.startTick);
        n.start = clock.row(n.startTick);
        n.end = std::max(clock.row(n.endTick), n.start + 1);
        n.release = std::max(clock.row(n.releaseTick), n.start + 1);
    }
}

std::vector<std::vector<Note *>> partsOf(std::vector<Note> &notes)
{
    std::map<unsigned, std::vector<Note *>> parts;
    for (Note &n : notes)
        parts[n.part].push_back(&n);
    std::vector<std::vector<Note *>> all;
    for (auto &[part, members] : parts)
        all.push_back(std::move(members));
    return all;
}

// Where a part's onset lands on the row of its previous onset, it moves to
// the next row if no onset of the part is there and that is within a row
// of its time; else it stays, a chord. The onsets after the first on one
// row all move, together: one that came later never plays before one that
// came earlier.
void separateCollisions(std::vector<std::vector<Note *>> &parts)
{
    for (auto &members : parts) {
        std::stable_sort(members.begin(), members.end(),
                         [](const Note *a, const Note *b) { return a->startTick < b->startTick; });
        // Onset groups: the notes of one tick, with the row each landed on.
        struct Group {
            std::size_t first, last;
            std::uint64_t row;
        };
        std::vector<Group> groups;
        for (std::size_t i = 0; i < members.size(); ++i)
            if (i == 0 || members[i]->startTick != members[i - 1]->startTick)
                groups.push_back({i, i + 1, members[i]->start});
            else
                groups.back().last = i + 1;
        bool movedBefore = false;  // the group before moved off this group's row
        for (std::size_t g = 1; g < groups.size(); ++g) {
            const bool joins = movedBefore;
            movedBefore = false;
            Note &first = *members[groups[g].first];
            const std::uint64_t row = groups[g].row;
            if (groups[g - 1].row != row || first.at < static_cast<double>(row))
                continue;
            if (!joins && g + 1 < groups.size() && groups[g + 1].row == row + 1)
                continue;
            movedBefore = true;
            for (std::size_t i = groups[g].first; i < groups[g].last; ++i) {
                Note &n = *members[i];
                const std::uint64_t length = n.end - n.start;
                n.start = row + 1;
                n.end = n.drum ? n.start + length : std::max(n.end, n.start + 1);
                n.release = std::max(n.release, n.start + 1);
            }
        }
    }
}

// Drum notes last their presets' rows, up to the next stroke of their key.
void shapeDrums(std::vector<std::vector<Note *>> &parts)
{
    for (auto &members : parts) {
        std::vector<Note *> drums;
        for (Note *n : members)
            if (n->percussion) {
                n->end = n->release = n->start + (n->drum ? n->drum->rows : 1);
                drums.push_back(n);
            }
        std::stable_sort(drums.begin(), drums.end(), [](const Note *a, const Note *b) {
            return std::tie(a->key, a->start) < std::tie(b->key, b->start);
        });
        for (std::size_t i = 1; i < drums.size(); ++i)
            if (drums[i - 1]->key == drums[i]->key && drums[i - 1]->start < drums[i]->start)
                drums[i - 1]->end = std::min(drums[i - 1]->end, drums[i]->start);
    }
}

// Each part moves by the whole octaves that bring the most of its notes
// into range (the smallest such move), or in tune by the shift closest to
// equal temperament among those that fit all of them; a note still outside
// is folded by octaves.
void fitPitches(std::vector<std::vector<Note *>> &parts, bool inTune, ImportReport &report)
{
    static constexpr int shifts[] = {0, -1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -6, 6, -7, 7, -8, 8, -9, 9, -10, 10, -11, 11};
    for (auto &members : parts) {
        if (members.front()->percussion)
            continue;
        int best = 0;
        std::size_t bestFit = 0;
        for (int octaves : shifts) {
            std::size_t fit = 0;
            for (const Note *n : members)
                fit += inRange(n->pitch + 12 * octaves);
            if (fit > bestFit) {
                bestFit = fit;
                best = octaves;
            }
        }
        if (inTune && bestFit == members.size()) {
            double bestError = -1;
            for (int octaves : shifts) {
                double error = 0;
                bool fits = true;
                for (const Note *n : members) {
                    const int pitch = n->pitch + 12 * octaves;
                    fits = fits && inRange(pitch);
                    error += fits ? std::fabs(centsOff(pitch)) : 0;
                }
                if (fits && (bestError < 0 || error < bestError)) {
                    bestError = error;
                    best = octaves;
                }
            }
        }
        for (Note *n : members) {
            n->pitch += 12 * best;
            if (best != 0)
                ++report.notesShifted;
            if (!inRange(n->pitch)) {
                ++report.notesFolded;
                n->pitch = foldIntoRange(n->pitch);
            }
        }
    }
}

// Of the notes that start on one row with one sound, all but one are
// doublings: the longest stays, then the loudest, then the first read.
void markDoublings(std::vector<Note> &notes)
{
    std::vector<Note *> order;
    for (Note &n : notes)
        order.push_back(&n);
    auto sound = [](const Note *n) { return std::make_tuple(n->start, n->pitch, n->percussion, n->drum); };
    std::stable_sort(order.begin(), order.end(), [&](const Note *a, const Note *b) {
        if (sound(a) != sound(b))
            return sound(a) < sound(b);
        return std::make_tuple(b->end - b->start, b->velocity) < std::make_tuple(a->end - a->start, a->velocity);
    });
    for (std::size_t i = 1; i < order.size(); ++i)
        order[i]->doubling = sound(order[i]) == sound(order[i - 1]);
}

// Where more notes sound on a row than there are channels, the ones that
// matter least go: doublings, notes held by the pedal, inner voices by
// velocity and length, then the bass, and the top line last.
void keepWithin(std::vector<Note> &notes, unsigned channels, ImportReport &report)
{
    std::vector<Note *> byStart;
    for (Note &n : notes)
        byStart.push_back(&n);
    std::stable_sort(byStart.begin(), byStart.end(),
                     [](const Note *a, const Note *b) { return a->start < b->start; });
    std::vector<Note *> sounding;
    for (std::size_t i = 0; i < byStart.size();) {
        const std::uint64_t row = byStart[i]->start;
        std::erase_if(sounding, [row](const Note *n) { return n->end <= row; });
        for (; i < byStart.size() && byStart[i]->start == row; ++i)
            sounding.push_back(byStart[i]);
        if (sounding.size() <= channels)
            continue;
        // The top line and the bass: the highest and lowest pitched notes
        // (not drums), the one that would go last where two share a pitch.
        auto keepsBetter = [](const Note *a, const Note *b) {
            return std::make_tuple(!a->doubling, a->end - a->start, a->velocity) >
                   std::make_tuple(!b->doubling, b->end - b->start, b->velocity);
        };
        const Note *top = nullptr, *bass = nullptr;
        for (const Note *n : sounding) {
            if (n->percussion)
                continue;
            if (!top || n->pitch > top->pitch || (n->pitch == top->pitch && keepsBetter(n, top)))
                top = n;
            if (!bass || n->pitch < bass->pitch || (n->pitch == bass->pitch && keepsBetter(n, bass)))
                bass = n;
        }
        auto rank = [&](const Note *n) {
            const int line = n == top ? 2 : n == bass ? 1 : 0;
            return std::make_tuple(line, !n->doubling, n->release > row, n->velocity, n->end - n->start,
                                   -static_cast<std::int64_t>(n->start));
        };
        std::stable_sort(sounding.begin(), sounding.end(),
                         [&](const Note *a, const Note *b) { return rank(a) < rank(b); });
        const std::size_t excess = sounding.size() - channels;
        for (std::size_t k = 0; k < excess; ++k) {
            Note *n = sounding[k];
            if (n->start == row) {
                n->dropped = true;
                ++report.notesDropped;
            } else {
                n->end = row;  // cut short where it no longer fits
            }
        }
        sounding.erase(sounding.begin(), sounding.begin() + static_cast<std::ptrdiff_t>(excess));
    }
}

// Channels by the order notes start, higher notes first within a row.
unsigned assignChannels(std::vector<Note> &notes)
{
    std::vector<Note *> order;
    for (Note &n : notes)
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
        std::size_t chosen = lanes.size();
        for (std::size_t c = 0; c < lanes.size(); ++c) {
            if (lanes[c].freeAt > n->start)
                continue;
            if (lanes[c].lastPart == n->part) {
                chosen = c;
                break;
            }
            if (chosen == lanes.size() || lanes[c].freeAt < lanes[chosen].freeAt)
                chosen = c;
        }
        if (chosen == lanes.size())
            lanes.push_back({0, 0});
        n->channel = static_cast<unsigned>(chosen);
        lanes[chosen] = {n->end, n->part};
    }
    return static_cast<unsigned>(std::max<std::size_t>(lanes.size(), 1));
}

std::uint8_t resonanceOf(const Note &n, unsigned resonance)
{
    if (n.drum)
        return n.drum->resonance;
    if (n.velocity >= loudVelocity)
        return static_cast<std::uint8_t>(resonance + (64 - resonance) / 2);
    if (n.velocity < softVelocity)
        return static_cast<std::uint8_t>(resonance * 3 / 4);
    return static_cast<std::uint8_t>(resonance);
}

} // namespace

double centsOff(int note)
{
    const auto period = static_cast<unsigned>(notePeriod(static_cast<unsigned>(note)));
    const double plays = double{soundcode::sampleRate} / (period > 1 ? period - 1 : 1);
    const double named = 440.0 * std::pow(2.0, (note - 37) / 12.0);
    return 1200.0 * std::log2(plays / named);
}

Imported importMidi(const MidiFile &midi, const ImportOptions &options)
{
    Imported result;
    ImportReport &report = result.report;
    report.tracks = midi.trackNames.size();
    // A track asked for that the file does not have is named, rather than
    // found to hold no notes.
    if (!options.tracks.empty() && *options.tracks.rbegin() > midi.trackNames.size())
        fail("there is no track " + std::to_string(*options.tracks.rbegin()) + ": the file has " +
             std::to_string(midi.trackNames.size()) + (midi.trackNames.size() == 1 ? " track" : " tracks"));

    std::vector<Note> notes = notesOf(midi, options, report);
    report.notesRead = notes.size();
    if (notes.empty())
        fail("no notes to import");

    holdByPedal(notes, midi);
    std::uint64_t musicEnd = 0;
    for (const Note &n : notes)
        musicEnd = std::max(musicEnd, n.endTick);
    const TempoMap map(midi, musicEnd);
    report.tempoChanges = map.changes();
    const Timing timing = chooseTiming(notes, map, options);
    report.tempo = timing.tempo;
    report.grid = timing.grid;
    placeInTime(notes, RowClock(map, timing, options.tempo != 0));

    auto parts = partsOf(notes);
    separateCollisions(parts);
    shapeDrums(parts);
    fitPitches(parts, options.inTune, report);
    markDoublings(notes);
    keepWithin(notes, options.channels, report);
    report.channels = assignChannels(notes);
    report.notesPlaced = report.notesRead - report.notesDropped;
    double tuning = 0;
    std::size_t tuned = 0;
    for (const Note &n : notes)
        if (!n.dropped) {
            report.rows = std::max(report.rows, n.end);
            if (!n.percussion) {
                tuning += std::fabs(centsOff(n.pitch));
                ++tuned;
            }
        }
    if (options.inTune) {
        report.tuned = true;
        report.tuningError = tuned > 0 ? tuning / static_cast<double>(tuned) : 0;
    }
    // The song lasts as long as the file, where its tracks end after the
    // last note within reach.
    const std::uint64_t fileEnd = RowClock(map, timing, options.tempo != 0).row(midi.endTick);
    if (fileEnd <= maxRows)
        report.rows = std::max(report.rows, fileEnd);
    if (report.rows > maxRows) {
        const std::string message = "the song would be " + std::to_string(report.rows) +
                                    " rows long, more than " + std::to_string(maxRows);
        fail(message.c_str());
    }

    // The header, then every row: a note's first row restarts the waveform,
    // the rows it holds repeat it, and everything else is a rest. Notes are
    // written in the order they start, so a soft note sees the row before
    // it on its channel.
    using namespace soundcode;
    std::vector<std::uint8_t> &song = result.soundcode;
    song.push_back(static_cast<std::uint8_t>(report.tempo));
    song.push_back(static_cast<std::uint8_t>(report.channels - 1));
    for (unsigned c = 0; c < report.channels; ++c)
        song.insert(song.end(), {options.echoDelay, options.echoFeedback, options.echoMix});
    // Within maxRows the song fits any size_t.
    song.resize(static_cast<std::size_t>(pairOffset(report.channels, report.rows, 0)), 0);
    auto at = [&](std::uint64_t row, unsigned channel) {
        return static_cast<std::size_t>(pairOffset(report.channels, row, channel));
    };
    std::vector<const Note *> order;
    for (const Note &n : notes)
        if (!n.dropped)
            order.push_back(&n);
    std::stable_sort(order.begin(), order.end(), [](const Note *a, const Note *b) { return a->start < b->start; });
    // Per track, how often each first row's flags and voice come.
    std::map<std::uint32_t, std::map<std::pair<std::uint8_t, std::uint8_t>, std::size_t>> sounds;
    for (const Note *n : order) {
        const bool impulse = n->drum ? n->drum->impulse : options.impulse || n->percussion;
        const bool decay = options.decay || n->percussion;
        const std::uint8_t voice = static_cast<std::uint8_t>((impulse ? impulseMask : 0) | resonanceOf(*n, options.resonance));
        // A soft note starts without a new attack where its channel moves
        // from another note or a rest; a repeated note keeps its reset.
        const bool sameBefore = n->start > 0 && (song[at(n->start - 1, n->channel)] & noteMask) == n->pitch;
        const bool reset = n->velocity >= softVelocity || sameBefore;
        for (std::uint64_t row = n->start; row < n->end; ++row) {
            const std::size_t i = at(row, n->channel);
            song[i] = static_cast<std::uint8_t>(n->pitch | (row == n->start && reset ? counterResetMask : 0) |
                                                (decay && row + 1 == n->end ? decayMask : 0));
            song[i + 1] = voice;
        }
        const auto flags = static_cast<std::uint8_t>(song[at(n->start, n->channel)] & (counterResetMask | decayMask));
        ++sounds[n->track][{flags, voice}];
    }
    for (const auto &[track, counts] : sounds) {
        auto most = counts.begin();
        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (it->second > most->second)
                most = it;
        result.tracks.push_back({track, midi.trackNames[track], most->first.first, most->first.second});
    }
    if (!midi.trackNames.empty())
        result.firstTrackName = midi.trackNames.front();
    return result;
}

std::string describe(const ImportReport &r)
{
    auto count = [](std::size_t n, const char *one, const char *many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string line =
        count(r.tracks, "track", "tracks") + ", " + count(r.notesRead, "note", "notes") + " read, " +
        std::to_string(r.notesPlaced) + " placed, " + std::to_string(r.notesDropped) + " dropped, " +
        std::to_string(r.notesShifted) + " shifted and " + std::to_string(r.notesFolded) + " folded by octaves, " +
        count(r.channels, "channel", "channels") + ", " + count(static_cast<std::size_t>(r.rows), "row", "rows") +
        ", tempo " + std::to_string(r.tempo) + ", grid " + std::to_string(r.grid) + ", " +
        count(r.overlapsResolved, "overlap", "overlaps") + " resolved, " +
        count(r.tempoChanges, "tempo change", "tempo changes") + " followed";
    if (r.tuned)
        line += ", mean tuning error " + std::to_string(std::lround(r.tuningError)) + " cents";
    return line;
}

std::string describeJson(const ImportReport &r)
{
    const std::pair<const char *, std::uint64_t> figures[] = {
        {"tracks", r.tracks},
        {"notes_read", r.notesRead},
        {"notes_placed", r.notesPlaced},
        {"dropped", r.notesDropped},
        {"shifted", r.notesShifted},
        {"folded", r.notesFolded},
        {"channels", r.channels},
        {"rows", r.rows},
        {"tempo", soundcode::tempoFromByte(static_cast<std::uint8_t>(r.tempo))},
        {"grid", r.grid},
        {"overlaps_resolved", r.overlapsResolved},
        {"tempo_changes", r.tempoChanges},
    };
    std::string json;
    for (const auto &[name, value] : figures) {
        json += json.empty() ? "{\"" : ",\"";
        json += name;
        json += "\":";
        json += std::to_string(value);
    }
    if (r.tuned) {
        json += ",\"tuning_error\":";
        json += std::to_string(std::lround(r.tuningError));
    }
    json += "}";
    return json;
}
