#include "midi/timing.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "format/soundcode.h"

namespace importing {

namespace {

constexpr std::uint32_t defaultMicrosecondsPerQuarter = 500000;  // 120 bpm
using SignedWide = __int128;

// A stretch is played on the song's grid where its steps come within this
// share of a whole number of rows: 2 %.
constexpr unsigned gridTolerance = 50;

double secondsOf(Wide span, unsigned ticksPerQuarter)
{
    return static_cast<double>(span) / (1e6 * ticksPerQuarter);
}

// The tempo byte whose rows come nearest to a beat of microsecondsPerQuarter
// divided into grid rows; 0 where that needs a tempo above 255 (unless 255
// plays such rows within 1 %: its rows of 58 ms are 16ths at 258 bpm). Of
// the bytes that give that row length, the one nearest to it (15000 / row),
// so that a song's own rows lead back to its own tempo byte.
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
    const unsigned row = rowMilliseconds(best);
    const double own = 15000.0 / row;
    unsigned canonical = best;
    for (unsigned t = 1; t <= 255; ++t)
        if (rowMilliseconds(t) == row && std::fabs(t - own) < std::fabs(canonical - own))
            canonical = t;
    return canonical;
}

std::string gridTooFine(unsigned grid, std::uint32_t microsecondsPerQuarter)
{
    const auto needed = static_cast<unsigned long>(std::lround(15e6 * grid / microsecondsPerQuarter));
    return "--grid " + std::to_string(grid) + " needs a tempo of " + std::to_string(needed) +
           ", more than 255: choose a smaller grid or set --tempo";
}

// The coarsest timing the options allow: the grid they give, else the
// smallest that auto could take.
Timing coarsest(std::uint32_t main, const ImportOptions &options)
{
    auto tempoAt = [&](unsigned grid) { return options.tempo != 0 ? options.tempo : tempoFor(main, grid); };
    if (options.grid != 0)
        return {tempoAt(options.grid) != 0 ? tempoAt(options.grid) : 255, options.grid};
    for (unsigned grid : {4u, 2u, 1u})
        if (tempoAt(grid) != 0)
            return {tempoAt(grid), grid};
    return {255, 1};
}

} // namespace

unsigned rowMilliseconds(unsigned tempo)
{
    return soundcode::msPer16th(tempo);
}

TempoMap::TempoMap(const MidiFile &midi, std::uint64_t musicEnd) : ticksPerQuarter_(midi.ticksPerQuarter)
{
    std::vector<MidiTempo> tempos = midi.tempos;
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const MidiTempo &a, const MidiTempo &b) { return a.tick < b.tick; });
    // Stretches of one tempo each: of events on one tick the last counts,
    // and an event that keeps the tempo starts no stretch.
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
        const Wide at = stretches_.empty()
                            ? 0
                            : stretches_.back().span + Wide{t.tick - stretches_.back().tick} *
                                                           stretches_.back().microsecondsPerQuarter;
        stretches_.push_back({t.tick, at, t.microsecondsPerQuarter});
        changes_ += t.tick > 0 && t.tick < musicEnd;
    }

    // The tempo in force longest before the music ends; the first of
    // equals.
    std::map<std::uint32_t, double> lasting;
    const double endSeconds = seconds(musicEnd);
    for (std::size_t i = 0; i < stretches_.size() && stretches_[i].tick <= musicEnd; ++i) {
        const double until = i + 1 < stretches_.size() && stretches_[i + 1].tick < musicEnd
                                 ? secondsOf(stretches_[i + 1].span, ticksPerQuarter_)
                                 : endSeconds;
        lasting[stretches_[i].microsecondsPerQuarter] += until - secondsOf(stretches_[i].span, ticksPerQuarter_);
    }
    main_ = stretches_.front().microsecondsPerQuarter;
    double longest = -1;
    for (const Stretch &s : stretches_) {
        const auto it = lasting.find(s.microsecondsPerQuarter);
        if (it != lasting.end() && it->second > longest) {
            longest = it->second;
            main_ = s.microsecondsPerQuarter;
        }
    }
}

Wide TempoMap::span(std::uint64_t tick) const
{
    auto it = std::upper_bound(stretches_.begin(), stretches_.end(), tick,
                               [](std::uint64_t t, const Stretch &s) { return t < s.tick; });
    const Stretch &s = *std::prev(it);
    return s.span + Wide{tick - s.tick} * s.microsecondsPerQuarter;
}

double TempoMap::seconds(std::uint64_t tick) const
{
    return secondsOf(span(tick), ticksPerQuarter_);
}

// A row is rowNumber / rowDenominator microseconds: the tempo byte's whole
// milliseconds, or for a given tempo a grid step of the main tempo. Places
// count in 1 / (ticks per quarter x rowNumber) rows, so that a tick of a
// stretch at m microseconds per quarter is m x rowDenominator of them, and
// one of a stretch on the grid, at n rows a step, n x grid x rowNumber.
RowClock::RowClock(const TempoMap &map, Timing timing, bool tempoGiven) : grid_(timing.grid)
{
    const Wide rowNumber = tempoGiven ? Wide{map.mainTempo()} : Wide{rowMilliseconds(timing.tempo)} * 1000;
    const Wide rowDenominator = tempoGiven ? timing.grid : 1;
    denominator_ = Wide{map.ticksPerQuarter()} * rowNumber;
    Wide place = 0;
    for (const TempoMap::Stretch &s : map.stretches()) {
        if (!pieces_.empty())
            place += pieces_.back().slope * Wide{s.tick - pieces_.back().tick};
        Wide slope = Wide{s.microsecondsPerQuarter} * rowDenominator;
        if (!tempoGiven) {
            // Its step against whole rows: a beat of it is grid steps.
            const Wide gridRows = Wide{grid_} * rowNumber;  // a beat of one row a step
            const Wide n = (2 * Wide{s.microsecondsPerQuarter} + gridRows) / (2 * gridRows);
            if (n >= 1) {
                const Wide whole = n * gridRows;
                const Wide off = whole > s.microsecondsPerQuarter ? whole - s.microsecondsPerQuarter
                                                                  : s.microsecondsPerQuarter - whole;
                if (off * gridTolerance <= whole) {
                    slope = whole;
                    ++onGridCount_;
                }
            }
        }
        pieces_.push_back({s.tick, place, slope});
    }
}

Wide RowClock::place(std::uint64_t tick) const
{
    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), tick,
                               [](std::uint64_t t, const Piece &p) { return t < p.tick; });
    const Piece &p = *std::prev(it);
    return p.place + p.slope * Wide{tick - p.tick};
}

std::uint64_t RowClock::row(std::uint64_t tick) const
{
    const Wide row = (2 * place(tick) + denominator_) / (2 * denominator_);
    // Far below any overflow; a song that long is refused anyway.
    return row > Wide{1} << 62 ? std::uint64_t{1} << 62 : static_cast<std::uint64_t>(row);
}

bool RowClock::onGrid(std::uint64_t tick) const
{
    const Wide rem = place(tick) % denominator_;
    const Wide off = std::min(rem, denominator_ - rem);
    return off * 96 <= Wide{grid_} * denominator_;
}

bool RowClock::roundedUp(std::uint64_t tick) const
{
    return 2 * (place(tick) % denominator_) >= denominator_;
}

std::optional<MidiProblem> chooseTiming(const std::vector<Note> &notes, const MidiFile &midi, const TempoMap &map,
                                        const ImportOptions &options, Timing &timing)
{
    const std::uint32_t main = map.mainTempo();
    const bool given = options.tempo != 0;
    auto tempoAt = [&](unsigned grid) { return given ? options.tempo : tempoFor(main, grid); };
    if (options.grid != 0) {
        const unsigned tempo = tempoAt(options.grid);
        if (tempo == 0)
            return invalidInput(gridTooFine(options.grid, main));
        timing = {tempo, options.grid};
        return std::nullopt;
    }
    std::vector<unsigned> candidates;
    for (unsigned grid : {4u, 6u, 8u, 12u})
        if (tempoAt(grid) != 0)
            candidates.push_back(grid);
    // Music too fast for 16ths: eighths, or beats.
    for (unsigned grid : {2u, 1u})
        if (candidates.empty() && tempoAt(grid) != 0)
            candidates.push_back(grid);
    if (candidates.empty()) {
        timing = {255, 1};
        return std::nullopt;
    }
    unsigned best = candidates.front();
    std::size_t bestOn = 0;
    for (unsigned grid : candidates) {
        const RowClock clock(map, {tempoAt(grid), grid}, given);
        std::size_t on = 0;
        for (const Note &n : notes)
            on += clock.onGrid(midi.notes[n.source].start);
        if (on * 100 >= notes.size() * 98) {
            timing = {tempoAt(grid), grid};
            return std::nullopt;
        }
        if (on > bestOn) {
            bestOn = on;
            best = grid;
        }
    }
    timing = {tempoAt(best), best};
    return std::nullopt;
}

void separateCollisions(std::vector<Note> &notes, const MidiFile &midi, const RowClock &clock)
{
    auto tickOf = [&](const Note &n) { return midi.notes[n.source].start; };
    for (std::size_t from = 0; from < notes.size();) {
        std::size_t to = from;
        while (to < notes.size() && notes[to].part == notes[from].part)
            ++to;
        // Onset groups: the notes of one tick, with the row each landed on.
        struct Group {
            std::size_t first, last;
            std::uint64_t row;
        };
        std::vector<Group> groups;
        for (std::size_t i = from; i < to; ++i)
            if (i == from || tickOf(notes[i]) != tickOf(notes[i - 1]))
                groups.push_back({i, i + 1, notes[i].start});
            else
                groups.back().last = i + 1;
        bool movedBefore = false;  // the group before moved off this group's row
        for (std::size_t g = 1; g < groups.size(); ++g) {
            const bool joins = movedBefore;
            movedBefore = false;
            const std::uint64_t row = groups[g].row;
            if (groups[g - 1].row != row || clock.roundedUp(tickOf(notes[groups[g].first])))
                continue;
            if (!joins && g + 1 < groups.size() && groups[g + 1].row == row + 1)
                continue;
            movedBefore = true;
            for (std::size_t i = groups[g].first; i < groups[g].last; ++i) {
                Note &n = notes[i];
                const std::uint32_t length = n.end - n.start;
                n.start = static_cast<std::uint32_t>(row + 1);
                n.end = n.percussion ? n.start + length : std::max(n.end, n.start + 1);
                n.release = std::max(n.release, n.start + 1);
            }
        }
        from = to;
    }
}

std::uint64_t fewestRows(const MidiFile &soFar, std::uint64_t tick, const ImportOptions &options)
{
    const TempoMap map(soFar, tick);
    return RowClock(map, coarsest(map.mainTempo(), options), options.tempo != 0).row(tick);
}

} // namespace importing
