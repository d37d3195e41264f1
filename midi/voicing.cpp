/*
 * Turns the notes of a MIDI file into parts and then into notes on a limited number of song
 * channels. gatherNotes builds the parts and one Note per chosen MIDI note, and forEachHeldEnd
 * goes back to the file through Note::source to find where each note ends. The later steps work in
 * song rows on the same vector of notes: shapeDrums and fitPitches settle lengths and pitches,
 * markDoublings compares the settled sounds, keepWithin thins crowded rows with the help of those
 * marks, and assignChannels gives the notes left their channels. Notes are flagged or cut short,
 * not removed, so indices stay valid from step to step.
 */
#include "midi/voicing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <tuple>

#include "midi/text.h"

namespace importing {

namespace {

bool inRange(int pitch)
{
    return pitch >= lowestNote && pitch <= highestNote;
}

// Moves by whole octaves, so the note keeps its name. The result is in range only while lowestNote
// to highestNote covers at least twelve pitches; in a narrower range the second loop could climb
// past the top.
int foldIntoRange(int pitch)
{
    while (pitch > highestNote)
        pitch -= 12;
    while (pitch < lowestNote)
        pitch += 12;
    return pitch;
}

std::string countOf(std::size_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The notes of each part: [first, last) in notes sorted by part.
std::vector<std::pair<std::size_t, std::size_t>> rangesOf(const std::vector<Note> &notes, std::size_t parts)
{
    // A part without notes keeps {0, 0}, an empty range that loops over it pass by.
    std::vector<std::pair<std::size_t, std::size_t>> ranges(parts, {0, 0});
    for (std::size_t i = 0; i < notes.size();) {
        std::size_t j = i;
        while (j < notes.size() && notes[j].part == notes[i].part)
            ++j;
        // Each run of one part overwrites that part's entry, so the notes of a part must stand
        // together; were they split, only the last run would count.
        ranges[notes[i].part] = {i, j};
        i = j;
    }
    return ranges;
}

} // namespace

bool isChosen(const MidiNote &m, const ImportOptions &options)
{
    // An empty set means no filter. The options count tracks and channels from 1 and the notes
    // from 0, hence the + 1: track 0 of the file is chosen by 1.
    if (!options.tracks.empty() && options.tracks.count(m.track + 1) == 0)
        return false;
    if (!options.midiChannels.empty() && options.midiChannels.count(m.channel + 1u) == 0)
        return false;
    // Percussion needs the drums option even where its channel or track is listed.
    return m.channel != percussionChannel || options.drums;
}

// Works in two passes over the file: the first counts notes per slot and makes the parts, the
// second makes the notes. Unchosen notes count too, so a part keeps its number whatever the
// options leave out. A bad octave selector returns before parts or notes are touched.
std::optional<MidiProblem> gatherNotes(const MidiFile &midi, const ImportOptions &options, std::vector<Part> &parts,
                                       std::vector<Note> &notes)
{
    // In format 0 a selector names a MIDI channel from 1 to 16, else a track from 1.
    const bool byChannel = midi.format == 0;
    const std::size_t tracks = midi.trackNames.size();
    for (const auto &[selector, octaves] : options.octaves) {
        if (byChannel && selector > 16)
            return invalidInput("there is no MIDI channel " + std::to_string(selector) + " for --octave");
        if (!byChannel && selector > tracks)
            return invalidInput("there is no track " + std::to_string(selector) + ": the file has " +
                               countOf(tracks, "track", "tracks"));
    }
    // A slot per possible part: a MIDI channel of a format 0 file, else a
    // track's melodic notes and its percussion.
    auto slotOf = [&](const MidiNote &m) -> std::size_t {
        const bool percussion = m.channel == percussionChannel;
        // Track 3, for example, has slot 6 for its melodic notes and slot 7 for its percussion, so
        // odd slots are percussion and s / 2 gives the track back.
        return byChannel ? m.channel : std::size_t{m.track} * 2 + percussion;
    };
    const std::size_t slots = byChannel ? 16 : 2 * tracks;
    std::vector<std::size_t> count(slots, 0), chosen(slots, 0);
    std::size_t total = 0;
    for (const MidiNote &m : midi.notes) {
        const std::size_t s = slotOf(m);
        ++count[s];
        if (isChosen(m, options)) {
            ++chosen[s];
            ++total;
        }
    }
    // The parts' order: tracks in order, each one's melodic part before its
    // percussion; in a format 0 file MIDI channels in order, the percussion
    // last.
    std::vector<std::size_t> order;
    for (std::size_t s = 0; s < slots; ++s)
        if (count[s] > 0 && !(byChannel && s == percussionChannel))
            order.push_back(s);
    if (byChannel && count[percussionChannel] > 0)
        order.push_back(percussionChannel);
    // Slots without notes stay at 0, but they are not looked up: every note's own slot was counted
    // above and so has a part.
    std::vector<std::uint32_t> partOf(slots, 0);
    parts.clear();
    for (std::size_t s : order) {
        Part p;
        p.percussion = byChannel ? s == percussionChannel : s % 2 == 1;
        p.track = byChannel ? 0 : static_cast<std::uint32_t>(s / 2);
        p.midiChannel = byChannel ? static_cast<int>(s) : -1;
        p.selector = byChannel ? static_cast<unsigned>(s) + 1 : p.track + 1;
        // Counts all notes of the part in the file, while chosen says whether at least one of them
        // passes the options.
        p.notes = count[s];
        p.chosen = chosen[s] > 0;
        if (byChannel) {
            p.name = p.percussion ? "drums" : "MIDI channel " + std::to_string(s + 1);
        } else {
            p.name = lineOfText(midi.trackNames[p.track]);
            // A percussion slot is odd, so s - 1 is the melodic slot of the same track. Where both
            // have notes, the melodic part keeps the track's name and the percussion becomes
            // "drums", so the two don't share it.
            const bool alsoMelodic = p.percussion && count[s - 1] > 0;
            if (p.name.empty() || alsoMelodic)
                p.name = p.percussion ? "drums" : "track " + std::to_string(p.track + 1);
        }
        partOf[s] = static_cast<std::uint32_t>(parts.size());
        parts.push_back(std::move(p));
    }
    // The melodic and percussion parts of a track have one selector and get the same octaves here,
    // but only melodic notes use them below.
    std::vector<int> octaves(parts.size(), 0);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto it = options.octaves.find(parts[i].selector);
        octaves[i] = it == options.octaves.end() ? 0 : it->second;
    }

    notes.clear();
    notes.reserve(total);
    std::uint32_t source = 0;
    for (const MidiNote &m : midi.notes) {
        // Counted before the filter, so that source indexes midi.notes even where notes were
        // skipped.
        const std::uint32_t index = source++;
        if (!isChosen(m, options))
            continue;
        Note n{};
        n.source = index;
        n.part = partOf[slotOf(m)];
        n.velocity = m.velocity;
        n.key = m.key;
        n.percussion = m.channel == percussionChannel;
        n.doubling = false;
        n.dropped = false;
        n.drum = noDrum;
        int pitch;
        if (n.percussion) {
            const DrumPreset *preset = drumPreset(m.key);
            // The index of the preset is its distance from the start of the table, so drumPreset
            // must point into drumPresets().
            if (preset)
                n.drum = static_cast<std::uint8_t>(preset - drumPresets().data());
            // fitPitches passes over percussion, so a drum key without a preset has to be brought
            // into range here.
            pitch = preset ? preset->note : foldIntoRange(int{m.key} - 32);
        } else {
            // Key 60 with no transposition and one octave up gives 60 - 32 + 12 = 40. The result
            // may be out of range until fitPitches has run.
            pitch = int{m.key} - 32 + options.transpose + 12 * octaves[n.part];
        }
        n.pitch = static_cast<std::int16_t>(pitch);
        notes.push_back(n);
    }
    return std::nullopt;
}

// Calls end once for each note, but not in the order of notes: a melodic note waits in a table
// until its key is struck again, the track changes or the notes run out. Pedal events are first
// made into spans per channel, so that each release needs only one search.
void forEachHeldEnd(const std::vector<Note> &notes, const MidiFile &midi,
                    const std::function<void(std::size_t, std::uint64_t)> &end)
{
    // Per MIDI channel, the ticks where the pedal is down: [down, up).
    std::vector<MidiPedal> pedals = midi.pedals;
    // Stable, so that pedal events on one tick keep the file's order and the last of them decides.
    std::stable_sort(pedals.begin(), pedals.end(),
                     [](const MidiPedal &a, const MidiPedal &b) { return a.tick < b.tick; });
    std::array<std::vector<std::pair<std::uint64_t, std::uint64_t>>, 16> down;
    std::array<bool, 16> isDown{};
    for (const MidiPedal &p : pedals) {
        // Repeated downs and ups change nothing. An up without a down before it is skipped as
        // well, so back() below always has a span to close.
        if (p.down == isDown[p.channel])
            continue;
        isDown[p.channel] = p.down;
        if (p.down)
            down[p.channel].emplace_back(p.tick, UINT64_MAX);
        else
            down[p.channel].back().second = p.tick;
    }
    // A pedal that is not lifted holds to the end of the file. The inner max keeps a span from
    // ending before it began: down at 500 with endTick 480 gives the empty span [500, 500).
    for (auto &spans : down)
        for (auto &span : spans)
            span.second = std::min(span.second, std::max(midi.endTick, span.first));
    // With the pedal down in [100, 300), a release at 150 is held to 300, while releases at 90 and
    // at 300 stay as they are. Spans of a channel are in order and don't overlap, so looking at
    // one is enough.
    auto held = [&](std::uint64_t release, unsigned channel) {
        const auto &spans = down[channel];
        // The last span that began at or before the release.
        auto it = std::upper_bound(spans.begin(), spans.end(), release,
                                   [](std::uint64_t tick, const auto &span) { return tick < span.first; });
        if (it == spans.begin())
            return release;
        --it;
        return release < it->second ? std::max(release, it->second) : release;
    };

    // The note sounding in each MIDI channel and key of the track at hand,
    // with its held end and its release, until its key is struck again.
    constexpr std::uint32_t none = UINT32_MAX;
    struct Sounding {
        std::uint32_t note = none;
        std::uint64_t held = 0, release = 0;
    };
    std::vector<Sounding> sounding(16 * 128);
    // The occupied slots, so that flush need not go through all 2048.
    std::vector<std::uint16_t> used;
    auto flush = [&] {
        for (std::uint16_t s : used) {
            end(sounding[s].note, sounding[s].held);
            sounding[s] = Sounding{};
        }
        used.clear();
    };
    std::uint32_t track = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const MidiNote &m = midi.notes[notes[i].source];
        // A strike ends held notes of its own track only, so the table is emptied between tracks.
        // This needs the notes of a track to stand together.
        if (m.track != track) {
            flush();
            track = m.track;
        }
        if (notes[i].percussion) {
            end(i, m.end);
            continue;
        }
        // One slot per channel and key: channel 1, key 60 is slot 188.
        const auto s = static_cast<std::uint16_t>(m.channel * 128 + m.key);
        Sounding &slot = sounding[s];
        // A new strike ends the pedal's hold but not the key's own length. With release 200 and
        // held end 500, a strike at 300 ends the note at 300, and one at 150, before the release,
        // ends it at 200.
        if (slot.note != none)
            end(slot.note, std::min(slot.held, std::max(m.start, slot.release)));
        else
            used.push_back(s);
        slot = {static_cast<std::uint32_t>(i), held(m.end, m.channel), m.end};
    }
    flush();
}

void shapeDrums(std::vector<Note> &notes, std::uint64_t lastRow)
{
    std::vector<std::uint32_t> drums;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        Note &n = notes[i];
        if (!n.percussion)
            continue;
        const DrumPreset *preset = n.preset();
        // A drum's length in the file is ignored. Later cuts change end alone, so release still
        // tells how long the preset would have lasted.
        n.end = n.release = n.start + (preset ? preset->rows : 1u);
        drums.push_back(static_cast<std::uint32_t>(i));
    }
    // Up to the next stroke of its key in its part.
    std::sort(drums.begin(), drums.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::tie(notes[a].part, notes[a].key, notes[a].start, a) <
               std::tie(notes[b].part, notes[b].key, notes[b].start, b);
    });
    for (std::size_t i = 1; i < drums.size(); ++i) {
        Note &earlier = notes[drums[i - 1]];
        const Note &later = notes[drums[i]];
        // A stroke at row 8 with 6 rows ends at 14, or at 10 if its key is struck again there.
        // Strokes on the same row don't cut each other, which would leave no rows at all.
        if (earlier.part == later.part && earlier.key == later.key && earlier.start < later.start)
            earlier.end = std::min(earlier.end, later.start);
    }
    // A stroke at the song's end keeps to its rows.
    for (std::uint32_t i : drums) {
        Note &n = notes[i];
        // With lastRow 64, a stroke from 62 to 66 ends at 64, and one that starts at 64 still gets
        // its one row.
        const std::uint64_t until = std::max<std::uint64_t>(lastRow, n.start + 1);
        n.end = static_cast<std::uint32_t>(std::min<std::uint64_t>(n.end, until));
    }
}

void fitPitches(std::vector<Note> &notes, bool inTune, ImportReport &report)
{
    // Smallest moves first, down before up. The comparisons below are strict, so among equal
    // shifts the first one here wins.
    static constexpr int shifts[] = {0, -1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -6, 6, -7, 7, -8, 8, -9, 9, -10, 10, -11, 11};
    for (std::size_t from = 0; from < notes.size();) {
        std::size_t to = from;
        while (to < notes.size() && notes[to].part == notes[from].part)
            ++to;
        const std::size_t size = to - from;
        // The first note speaks for the whole run, as gatherNotes doesn't mix percussion and
        // melodic notes in a part.
        if (notes[from].percussion) {
            from = to;
            continue;
        }
        auto fitting = [&](int octaves) {
            std::size_t fit = 0;
            for (std::size_t i = from; i < to; ++i)
                fit += inRange(notes[i].pitch + 12 * octaves);
            return fit;
        };
        // Stays 0 if no shift brings a single note into range; the notes then only fold.
        int best = 0;
        std::size_t bestFit = 0;
        for (int octaves : shifts) {
            const std::size_t fit = fitting(octaves);
            if (fit > bestFit) {
                bestFit = fit;
                best = octaves;
            }
        }
        if (inTune && bestFit == size) {
            // Of the shifts that fit every note, the one closest to pitch.
            double bestError = -1;
            for (int octaves : shifts) {
                if (fitting(octaves) != size)
                    continue;
                // Absolute values are summed, so that sharp and flat notes don't cancel out. A
                // part that fits as written may still move here if another octave is closer.
                double error = 0;
                for (std::size_t i = from; i < to; ++i)
                    error += std::fabs(centsOff(notes[i].pitch + 12 * octaves));
                if (bestError < 0 || error < bestError) {
                    bestError = error;
                    best = octaves;
                }
            }
        } else if (fitting(0) * 10 >= size * 9) {
            // With 19 of 20 notes in range, 190 >= 180 keeps the part in place and folds the one
            // outside, even if another shift would fit all 20.
            best = 0;  // written pitch, but for the few outside
        }
        for (std::size_t i = from; i < to; ++i) {
            Note &n = notes[i];
            int pitch = n.pitch + 12 * best;
            // Counts every note of a part that moves; a note that must also fold is counted in
            // both totals.
            if (best != 0)
                ++report.notesShifted;
            if (!inRange(pitch)) {
                ++report.notesFolded;
                pitch = foldIntoRange(pitch);
            }
            n.pitch = static_cast<std::int16_t>(pitch);
        }
        from = to;
    }
}

// Sorting puts equal sounds side by side with the one to keep in front, so each note that equals
// its neighbour before is a doubling. Notes of different parts can double each other. Run it once
// starts, ends and pitches are final, since folding can make two pitches equal.
void markDoublings(std::vector<Note> &notes)
{
    std::vector<std::uint32_t> order(notes.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::uint32_t>(i);
    auto sound = [&](std::uint32_t i) {
        const Note &n = notes[i];
        return std::make_tuple(n.start, n.pitch, n.percussion, n.drum);
    };
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (sound(a) != sound(b))
            return sound(a) < sound(b);
        const Note &x = notes[a], &y = notes[b];
        // x and y are swapped for length and velocity, which puts longer and louder notes first,
        // but not for source, where the lower comes first.
        return std::make_tuple(y.end - y.start, y.velocity, x.source) <
               std::make_tuple(x.end - x.start, x.velocity, y.source);
    });
    for (std::size_t i = 1; i < order.size(); ++i)
        notes[order[i]].doubling = sound(order[i]) == sound(order[i - 1]);
}

// Goes through the rows where notes start, the only ones where the number sounding can grow, and
// carries the notes still sounding from one to the next. Ends must be final but for the cuts made
// here, and markDoublings must have run, as the ranking reads its marks.
void keepWithin(std::vector<Note> &notes, unsigned channels, ImportReport &report)
{
    std::vector<std::uint32_t> byStart(notes.size());
    for (std::size_t i = 0; i < byStart.size(); ++i)
        byStart[i] = static_cast<std::uint32_t>(i);
    std::sort(byStart.begin(), byStart.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::tie(notes[a].start, notes[a].source) < std::tie(notes[b].start, notes[b].source);
    });
    std::vector<std::uint32_t> sounding;
    for (std::size_t i = 0; i < byStart.size();) {
        const std::uint32_t row = notes[byStart[i]].start;
        // end is the first row after the note, so a note ending at 8 frees its channel for one
        // starting at 8.
        std::erase_if(sounding, [&](std::uint32_t n) { return notes[n].end <= row; });
        for (; i < byStart.size() && notes[byStart[i]].start == row; ++i)
            sounding.push_back(byStart[i]);
        if (sounding.size() <= channels)
            continue;
        // The top line and the bass: the highest and lowest pitched notes
        // (not drums), the one that would go last where two share a pitch.
        auto keepsBetter = [&](const Note &a, const Note &b) {
            return std::make_tuple(!a.doubling, a.end - a.start, a.velocity) >
                   std::make_tuple(!b.doubling, b.end - b.start, b.velocity);
        };
        const Note *top = nullptr, *bass = nullptr;
        for (std::uint32_t i2 : sounding) {
            const Note &n = notes[i2];
            if (n.percussion)
                continue;
            if (!top || n.pitch > top->pitch || (n.pitch == top->pitch && keepsBetter(n, *top)))
                top = &n;
            if (!bass || n.pitch < bass->pitch || (n.pitch == bass->pitch && keepsBetter(n, *bass)))
                bass = &n;
        }
        // Lowest rank goes first. After the outer lines come notes that are no doubling, then
        // those whose release is still ahead rather than ones only held on, then louder, longer
        // and earlier ones. Start and source are negated so that the earlier note ranks higher.
        auto rank = [&](std::uint32_t i2) {
            const Note &n = notes[i2];
            const int line = &n == top ? 2 : &n == bass ? 1 : 0;
            return std::make_tuple(line, !n.doubling, n.release > row, n.velocity, n.end - n.start,
                                   -static_cast<std::int64_t>(n.start), -static_cast<std::int64_t>(n.source));
        };
        std::sort(sounding.begin(), sounding.end(), [&](std::uint32_t a, std::uint32_t b) { return rank(a) < rank(b); });
        const std::size_t excess = sounding.size() - channels;
        for (std::size_t k = 0; k < excess; ++k) {
            Note &n = notes[sounding[k]];
            // A note that starts here would have no rows left, so it is dropped and counted. One
            // that began earlier keeps the rows it already has, at least one, and isn't counted.
            if (n.start == row) {
                n.dropped = true;
                ++report.notesDropped;
            } else {
                n.end = row;  // cut short where it no longer fits
            }
        }
        sounding.erase(sounding.begin(), sounding.begin() + static_cast<std::ptrdiff_t>(excess));
    }
}

namespace {

// The channels of a group of parts, from 0: in the order notes start,
// higher notes first within a row, a note takes the free channel its own
// part used last, else the one free longest, else a new one; so no more
// channels are used than notes sound at once. Returns how many.
unsigned laneUp(std::vector<Note> &notes, const std::vector<std::pair<std::size_t, std::size_t>> &ranges,
                const std::vector<unsigned> &group)
{
    std::vector<std::uint32_t> order;
    for (unsigned part : group)
        for (std::size_t i = ranges[part].first; i < ranges[part].second; ++i)
            if (!notes[i].dropped)
                order.push_back(static_cast<std::uint32_t>(i));
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const Note &x = notes[a], &y = notes[b];
        // Of notes with one start and pitch the longer comes first, then the lower index, so the
        // same notes always get the same channels.
        return std::make_tuple(x.start, -x.pitch, y.end, a) < std::make_tuple(y.start, -y.pitch, x.end, b);
    });
    struct Lane {
        std::uint32_t freeAt;
        std::uint32_t lastPart;
        std::uint8_t lastKey;
    };
    std::vector<Lane> lanes;
    // A lane index equal to the number of lanes opens a new one; its placeholder values are
    // overwritten at once.
    auto take = [&](Note &n, std::size_t lane) {
        if (lane == lanes.size())
            lanes.push_back({0, 0, 0});
        n.channel = static_cast<std::uint16_t>(lane);
        lanes[lane] = {n.end, n.part, n.key};
    };
    for (std::size_t from = 0; from < order.size();) {
        std::size_t to = from;
        while (to < order.size() && notes[order[to]].start == notes[order[from]].start)
            ++to;
        // First, a drum stroke goes where the one of its key that it cut
        // short ended.
        std::vector<bool> placed(to - from, false);
        for (std::size_t k = from; k < to; ++k) {
            Note &n = notes[order[k]];
            if (!n.percussion)
                continue;
            // The lane must be free exactly from this row, the mark of a stroke that lasted up to
            // this one. This runs before the other notes are placed, since any of them could take
            // that lane.
            for (std::size_t c = 0; c < lanes.size(); ++c)
                if (lanes[c].freeAt == n.start && lanes[c].lastPart == n.part && lanes[c].lastKey == n.key) {
                    take(n, c);
                    placed[k - from] = true;
                    break;
                }
        }
        for (std::size_t k = from; k < to; ++k) {
            if (placed[k - from])
                continue;
            Note &n = notes[order[k]];
            // Stays at the number of lanes if none is free, which makes take open a new one.
            std::size_t chosen = lanes.size();
            for (std::size_t c = 0; c < lanes.size(); ++c) {
                if (lanes[c].freeAt > n.start)
                    continue;
                // A free lane that last held this part ends the search, even if another was free
                // for longer. Without one, the lowest freeAt wins, and the lower lane where two
                // are equal.
                if (lanes[c].lastPart == n.part) {
                    chosen = c;
                    break;
                }
                if (chosen == lanes.size() || lanes[c].freeAt < lanes[chosen].freeAt)
                    chosen = c;
            }
            take(n, chosen);
        }
        from = to;
    }
    return static_cast<unsigned>(lanes.size());
}

} // namespace

// Uses laneUp both to measure and to assign: every call overwrites the channels of the notes it is
// given, so only the last run over the final groups counts. keepWithin must have thinned the notes
// to the same cap, or even full sharing may not fit.
std::vector<std::vector<unsigned>> assignChannels(std::vector<Note> &notes, std::vector<ImportedPart> &parts,
                                                  unsigned cap)
{
    const auto ranges = rangesOf(notes, parts.size());
    // The parts with notes left, and how many channels each needs alone.
    std::vector<unsigned> sounding;
    std::vector<std::size_t> placed(parts.size(), 0);
    std::vector<unsigned> alone(parts.size(), 0);
    for (unsigned p = 0; p < parts.size(); ++p) {
        for (std::size_t i = ranges[p].first; i < ranges[p].second; ++i)
            placed[p] += !notes[i].dropped;
        if (placed[p] == 0)
            continue;
        alone[p] = laneUp(notes, ranges, {p});
        sounding.push_back(p);
    }
    // Over the cap, the parts with the fewest notes move to channels they
    // share, as few of them as bring the song within the cap: each part
    // that moves needs no more channels there than it had alone, and with
    // all of them there the notes left never sound more at once than the
    // cap.
    std::vector<unsigned> byNotes = sounding;
    std::sort(byNotes.begin(), byNotes.end(),
              [&](unsigned a, unsigned b) { return std::tie(placed[a], a) < std::tie(placed[b], b); });
    // The k parts with the fewest notes, sorted by number because the binary search below relies
    // on it.
    auto sharing = [&](std::size_t k) {
        std::vector<unsigned> moved(byNotes.begin(), byNotes.begin() + static_cast<std::ptrdiff_t>(k));
        std::sort(moved.begin(), moved.end());
        return moved;
    };
    auto total = [&](std::size_t k) {
        unsigned channels = 0;
        for (std::size_t i = k; i < byNotes.size(); ++i)
            channels += alone[byNotes[i]];
        return channels + (k > 1 ? laneUp(notes, ranges, sharing(k)) : k == 1 ? alone[byNotes[0]] : 0);
    };
    // Bisects for the fewest parts to move: low is a count that is over the cap, high one taken to
    // fit. Say the parts need 2, 3 and 4 channels alone, fewest notes first, and the cap is 8:
    // moving none or one gives 9, moving two gives 4 plus their shared lanes, so 7 if they share
    // 3, and high ends at 2.
    std::size_t low = 0, high = byNotes.size();
    if (total(0) <= cap)
        high = 0;
    while (low + 1 < high) {
        const std::size_t mid = (low + high) / 2;
        (total(mid) <= cap ? high : low) = mid;
    }
    const std::size_t shared = high < 2 ? 0 : high;  // one part alone shares with nobody

    // Groups in the parts' order: each part alone, and the shared ones
    // where the first of them stands.
    std::vector<std::vector<unsigned>> groups;
    const std::vector<unsigned> moved = sharing(shared);
    for (unsigned p : sounding) {
        // Nothing is found in an empty moved, so front() below is read only when it has a part.
        const bool isMoved = std::binary_search(moved.begin(), moved.end(), p);
        if (!isMoved)
            groups.push_back({p});
        else if (p == moved.front())
            groups.push_back(moved);
    }
    std::vector<std::vector<unsigned>> channelParts;
    for (const auto &group : groups) {
        // Lanes count from 0 within the group, and base moves them behind the earlier groups:
        // after a group of 3 lanes, lane 1 becomes channel 4.
        const unsigned lanes = laneUp(notes, ranges, group);
        const auto base = static_cast<unsigned>(channelParts.size());
        channelParts.resize(base + lanes);
        for (unsigned p : group) {
            parts[p].firstChannel = base;
            parts[p].channels = lanes;
            for (std::size_t i = ranges[p].first; i < ranges[p].second; ++i) {
                Note &n = notes[i];
                // laneUp gives dropped notes no channel, so theirs must not be used as an index.
                if (n.dropped)
                    continue;
                n.channel = static_cast<std::uint16_t>(n.channel + base);
                channelParts[n.channel].push_back(p);
            }
        }
    }
    // A part was added once per note; each should stand on a channel once.
    for (auto &on : channelParts) {
        std::sort(on.begin(), on.end());
        on.erase(std::unique(on.begin(), on.end()), on.end());
    }
    // With no notes left there is still one channel, without parts, as writeSoundcode stores the
    // channel count less one.
    if (channelParts.empty())
        channelParts.resize(1);
    return channelParts;
}

} // namespace importing
