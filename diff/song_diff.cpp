/*
 * Compares two songs in two passes and words the outcome as text or JSON. The first pass,
 * compareSoundcode, reads both headers and then both bodies in step, a row of each at a time,
 * collecting changed cells, row counts and sample counts in a SongDiff. The second,
 * firstDifferentSample, renders both songs and looks for the sample where they part; it needs
 * sources standing at the first byte again, since the first pass has used them up. The caller
 * stores its result in the SongDiff before diffText or diffJson is called, because both take an
 * empty firstDifferentSample to mean equal samples.
 */
#include "diff/song_diff.h"

#include <algorithm>
#include <cstdio>

#include "engine/song.h"
#include "format/header.h"
#include "format/soundcode.h"

namespace {

// Reads the header of side into shape, through the one header reader.
std::optional<std::string> readHeader(DiffSide &side, SoundcodeShape &shape)
{
    Result<soundcode::Header> header = soundcode::readHeader(side.bytes);
    if (!header)
        return namedProblem(side.name, header.problem());
    shape.tempo = header->tempoByte;
    shape.channels = header->channelCount;
    shape.echoes.resize(header->channelCount);
    for (unsigned c = 0; c < header->channelCount; ++c) {
        ChannelEcho &e = shape.echoes[c];
        e.delay = header->channels[c].delayTime;
        e.feedback = header->channels[c].feedback;
        e.mix = header->channels[c].mix;
    }
    return std::nullopt;
}

// Reads the next row of side into row: a whole row, fewer pairs at the end
// of the file, none past it.
std::optional<std::string> readRow(DiffSide &side, const SoundcodeShape &shape, std::vector<std::uint8_t> &row)
{
    // The caller reuses one vector for all rows, so what the previous row left must go first. A
    // source already at its end then yields an empty row, which compareSoundcode takes as the end
    // of that song.
    row.clear();
    const auto size = static_cast<std::size_t>(soundcode::rowSize(shape.channels));
    std::uint8_t byte;
    while (row.size() < size && side.bytes.next(byte))
        row.push_back(byte);
    // next() returns false at the end and on a failed read alike, so the problem is checked before
    // a short row is taken for the end of the file.
    if (side.bytes.problem())
        return namedProblem(side.name, *side.bytes.problem());
    // Worded as the engine words it.
    if (row.size() % soundcode::pairSize != 0)
        return side.name + ": the file is cut between the note byte and the voice byte of row " +
               std::to_string(shape.rows) + ", channel " + std::to_string(row.size() / soundcode::pairSize + 1);
    return std::nullopt;
}

// The pattern and row of a song file's flattened rows, one after another.
class PatternCursor {
public:
    // The song is borrowed and must outlive the cursor. Null stands for plain soundcode, for which
    // place() and advance() do nothing.
    explicit PatternCursor(const SongFile *song) : song_(song) {}
    void place(CellChange &change) const
    {
        // Past the last pattern the change keeps its empty pattern name, and the output then
        // leaves the pattern out.
        if (song_ == nullptr || position_ >= song_->order.size())
            return;
        change.pattern = song_->patterns[song_->order[position_]].name;
        change.patternRow = row_;
    }
    void advance()
    {
        if (song_ == nullptr || position_ >= song_->order.size())
            return;
        // In a pattern of 16 rows, advancing from row 15 makes row_ 16, so the cursor moves to row
        // 0 of the next entry in the order.
        if (++row_ == song_->patterns[song_->order[position_]].rows) {
            ++position_;
            row_ = 0;
        }
    }

private:
    const SongFile *song_;
    std::size_t position_ = 0;
    unsigned row_ = 0;
};

std::uint32_t samplesPerRow(const SoundcodeShape &shape)
{
    using namespace soundcode;
    // The qualifier matters: this function has the same name and would hide the one in soundcode.
    return soundcode::samplesPerRow(msPer16th(tempoFromByte(shape.tempo)));
}

std::string pairTextAt(const std::vector<std::uint8_t> &row, unsigned channel)
{
    // Channels count from 0 here. Reading at + 1 relies on readRow having refused a row that ends
    // inside a pair.
    const std::size_t at = std::size_t{soundcode::pairSize} * channel;
    return at < row.size() ? pairText(row[at], row[at + 1]) : "end";
}

std::string echoText(const ChannelEcho &e)
{
    return "d" + std::to_string(e.delay) + " f" + std::to_string(e.feedback) + " m" + std::to_string(e.mix);
}

std::string tempoText(std::uint8_t tempo)
{
    return tempo == 0 ? "0 (" + std::to_string(soundcode::defaultTempo) + ")" : std::to_string(tempo);
}

// "3 → 4 (1 to 3 compared)", where the counts differ; the compared ones
// count from first.
std::string countChange(std::uint64_t a, std::uint64_t b, std::uint64_t first)
{
    // Counts 64 and 80 with first 0 give "0 to 63". With nothing in common, first + common - 1
    // would wrap below zero when first is 0, hence the separate wording.
    const std::uint64_t common = std::min(a, b);
    return std::to_string(a) + " → " + std::to_string(b) +
           (common == 0 ? " (none compared)"
                        : " (" + std::to_string(first) + " to " + std::to_string(first + common - 1) + " compared)");
}

std::string secondsText(std::uint64_t sample)
{
    char text[32];
    // No unit is added, because diffJson writes this text as a bare number.
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(sample) / soundcode::sampleRate);
    return text;
}

std::string jsonEcho(const ChannelEcho &e)
{
    return "{\"delay\":" + std::to_string(e.delay) + ",\"feedback\":" + std::to_string(e.feedback) +
           ",\"mix\":" + std::to_string(e.mix) + "}";
}

std::string jsonPair(std::uint64_t a, std::uint64_t b)
{
    return "[" + std::to_string(a) + "," + std::to_string(b) + "]";
}

// Where both songs play a sample, a stream of it: the rows of a song
// rendered one after another.
class Samples {
public:
    explicit Samples(Song song) : song_(std::move(song)) {}
    // Whether there is a sample at at(); renders the next row when needed.
    bool fill()
    {
        // A loop, so that a row without samples is passed over. False means either the end of the
        // song or a failed render; problem() tells which.
        while (left_ == 0) {
            if (!nextRow(song_))
                return false;
            at_ = song_.mix();
            left_ = song_.samplesPerRow();
        }
        return true;
    }
    const Sample *at() const { return at_; }
    std::uint32_t left() const { return left_; }
    void take(std::uint32_t n)
    {
        // n must not exceed left(), or left_ wraps round and fill() no longer asks for the next
        // row.
        at_ += n;
        left_ -= n;
    }
    const std::optional<Problem> &problem() const { return song_.problem(); }

private:
    Song song_;
    const Sample *at_ = nullptr;
    std::uint32_t left_ = 0;
};

} // namespace

std::optional<std::string> compareSoundcode(DiffSide a, DiffSide b, std::uint64_t maxCells, SongDiff &diff)
{
    diff = SongDiff{};
    if (auto problem = readHeader(a, diff.a))
        return problem;
    if (auto problem = readHeader(b, diff.b))
        return problem;
    // The header decides the starting value; the rows below can only turn it to false.
    diff.same = diff.a.tempo == diff.b.tempo && diff.a.channels == diff.b.channels && diff.a.echoes == diff.b.echoes;
    const unsigned common = std::min(diff.a.channels, diff.b.channels);
    // The cursor follows the first song alone, so patterns are named as that song has them.
    PatternCursor cursor(a.song);
    std::vector<std::uint8_t> rowA, rowB;
    std::uint64_t wholeA = 0, wholeB = 0;  // rows of every pair
    for (;;) {
        if (auto problem = readRow(a, diff.a, rowA))
            return problem;
        if (auto problem = readRow(b, diff.b, rowB))
            return problem;
        if (rowA.empty() && rowB.empty())
            break;
        // Whole rows are compared, so extra channels, a short last row or a row only one song has
        // all count as a difference, even where no cell is reported.
        if (rowA != rowB)
            diff.same = false;
        // Rows past the end of the shorter song show up in the row counts, not as changed cells.
        if (!rowA.empty() && !rowB.empty()) {
            for (unsigned c = 0; c < common; ++c) {
                // Two short rows that both lack this channel give "end" twice and so no change.
                std::string textA = pairTextAt(rowA, c), textB = pairTextAt(rowB, c);
                if (textA == textB)
                    continue;
                // Counting comes before the limit: with maxCells 2, the third change raises
                // changedCells to 3 but is not stored.
                if (++diff.changedCells > maxCells)
                    continue;
                CellChange change;
                // The tally comes after the cells, so rows is still the index of the current row,
                // counted from 0. readRow uses it the same way in its message.
                change.row = diff.a.rows;
                cursor.place(change);
                change.channel = c + 1;
                change.a = std::move(textA);
                change.b = std::move(textB);
                diff.cells.push_back(std::move(change));
            }
        }
        // A short last row counts in rows but not in whole. The + 1 below adds the final row: 64
        // full rows make 65 rendered rows, while 63 full rows and a short one make 64.
        const auto tally = [](const std::vector<std::uint8_t> &row, SoundcodeShape &shape, std::uint64_t &whole) {
            if (row.empty())
                return;
            ++shape.rows;
            if (row.size() == soundcode::rowSize(shape.channels))
                ++whole;
        };
        tally(rowA, diff.a, wholeA);
        tally(rowB, diff.b, wholeB);
        cursor.advance();
    }
    // The song ends with the row in which its file ends.
    diff.a.samples = (wholeA + 1) * samplesPerRow(diff.a);
    diff.b.samples = (wholeB + 1) * samplesPerRow(diff.b);
    return std::nullopt;
}

Result<std::optional<std::uint64_t>> firstDifferentSample(ByteSource &a, ByteSource &b)
{
    Result<Song> songA = openSong(a), songB = openSong(b);
    if (!songA)
        return songA.problem();
    if (!songB)
        return songB.problem();
    Samples first(std::move(*songA)), second(std::move(*songB));
    std::uint64_t index = 0;
    for (;;) {
        // Both are filled before either result is looked at, and problems are checked before the
        // end is: otherwise a render that failed would pass for a shorter song.
        const bool inFirst = first.fill(), inSecond = second.fill();
        for (const Samples *s : {&first, &second})
            if (s->problem())
                return *s->problem();
        if (!inFirst || !inSecond) {
            // Both ending together means no difference. If only one ends, index is the number of
            // samples they share, and so the position of the first one missing.
            if (inFirst == inSecond)
                return std::optional<std::uint64_t>{};
            return std::optional<std::uint64_t>{index};
        }
        // Rows differ in length when the tempos do, so only the stretch both have ready is
        // compared. Rows of 100 and 150 samples are taken in pieces of 100, 50, 50 and 100.
        const std::uint32_t n = std::min(first.left(), second.left());
        const auto [at, _] = std::mismatch(first.at(), first.at() + n, second.at());
        if (at != first.at() + n)
            return std::optional<std::uint64_t>{index + static_cast<std::uint64_t>(at - first.at())};
        index += n;
        first.take(n);
        second.take(n);
    }
}

std::string diffText(const SongDiff &d)
{
    if (d.same)
        return "";
    std::string text;
    if (d.a.tempo != d.b.tempo)
        text += "tempo: " + tempoText(d.a.tempo) + " → " + tempoText(d.b.tempo) + "\n";
    if (d.a.channels != d.b.channels)
        text += "channels: " + countChange(d.a.channels, d.b.channels, 1) + "\n";
    // Only channels both songs have are compared; an extra channel's echo is covered by the
    // channels line alone.
    for (unsigned c = 0; c < std::min(d.a.channels, d.b.channels); ++c)
        if (d.a.echoes[c] != d.b.echoes[c])
            text += "channel " + std::to_string(c + 1) + " echo: " + echoText(d.a.echoes[c]) + " → " +
                    echoText(d.b.echoes[c]) + "\n";
    for (const CellChange &change : d.cells) {
        text += "row " + std::to_string(change.row);
        if (!change.pattern.empty())
            text += " (pattern " + change.pattern + ", row " + std::to_string(change.patternRow) + ")";
        text += ", channel " + std::to_string(change.channel) + ": " + change.a + " → " + change.b + "\n";
    }
    // With 62 changes and 50 stored, this reports 12 more; with none stored, it reports all 62.
    if (d.changedCells > d.cells.size())
        text += "and " + std::to_string(d.changedCells - d.cells.size()) + " more changed " +
                (d.changedCells - d.cells.size() == 1 ? "cell" : "cells") + ", " + std::to_string(d.changedCells) +
                " in all\n";
    if (d.a.rows != d.b.rows)
        text += "rows: " + countChange(d.a.rows, d.b.rows, 0) + "\n";
    if (d.firstDifferentSample)
        text += "first sample that differs: " + std::to_string(*d.firstDifferentSample) + " (" +
                secondsText(*d.firstDifferentSample) + " s)\n";
    else
        text += "the samples are the same, though the bytes differ\n";
    return text;
}

std::string diffJson(const SongDiff &d)
{
    // Unlike the text form, the object is written in full even when the songs are the same.
    std::string json = std::string("{\"same\":") + (d.same ? "true" : "false");
    json += ",\"tempo\":" + jsonPair(d.a.tempo, d.b.tempo);
    json += ",\"channels\":" + jsonPair(d.a.channels, d.b.channels);
    json += ",\"rows\":" + jsonPair(d.a.rows, d.b.rows);
    json += ",\"samples\":" + jsonPair(d.a.samples, d.b.samples);
    json += ",\"echoes\":[";
    bool first = true;
    for (unsigned c = 0; c < std::min(d.a.channels, d.b.channels); ++c) {
        if (d.a.echoes[c] == d.b.echoes[c])
            continue;
        json += std::string(first ? "" : ",") + "{\"channel\":" + std::to_string(c + 1) +
                ",\"a\":" + jsonEcho(d.a.echoes[c]) + ",\"b\":" + jsonEcho(d.b.echoes[c]) + "}";
        first = false;
    }
    json += "],\"cells\":[";
    first = true;
    for (const CellChange &change : d.cells) {
        json += std::string(first ? "" : ",") + "{\"row\":" + std::to_string(change.row);
        if (!change.pattern.empty())  // a pattern name needs no escapes
            json += ",\"pattern\":\"" + change.pattern + "\",\"patternRow\":" + std::to_string(change.patternRow);
        json += ",\"channel\":" + std::to_string(change.channel) + ",\"a\":\"" + change.a + "\",\"b\":\"" +
                change.b + "\"}";
        first = false;
    }
    // This is the full count, so it can exceed the length of the cells array.
    json += "],\"changedCells\":" + std::to_string(d.changedCells);
    // For identical soundcode the caller skips rendering, and equal bytes settle the answer.
    const bool sameSamples = d.same || !d.firstDifferentSample;
    json += std::string(",\"sameSamples\":") + (sameSamples ? "true" : "false");
    if (d.firstDifferentSample)
        json += ",\"firstDifferentSample\":" + std::to_string(*d.firstDifferentSample) +
                ",\"firstDifferentSecond\":" + secondsText(*d.firstDifferentSample);
    else
        json += ",\"firstDifferentSample\":null,\"firstDifferentSecond\":null";
    return json + "}\n";
}
