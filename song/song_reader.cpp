/*
 * Parses the text of a song file line by line into a SongFile and stops at the first fault with
 * its line and reason. The reading loop splits each line into words and hands it to the comment,
 * row or keyword handler, chosen by its first character and by whether the open pattern still
 * lacks rows. Comment lines wait in one list until a later line takes them. Order and pattern
 * lines share one table of names, so the order may name patterns defined further down; such names
 * and the channels' instruments are resolved once the text has ended.
 */
#include "song/song_reader.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>
#include <vector>

#include "format/soundcode.h"

namespace {

using Words = std::vector<std::string_view>;

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

// The words are views into line, so they hold only until that string changes; here that is the
// next call of nextLine.
void split(std::string_view line, Words &words)
{
    words.clear();
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isSpace(line[at]))
            ++at;
        const std::size_t start = at;
        while (at < line.size() && !isSpace(line[at]))
            ++at;
        if (at > start)
            words.push_back(line.substr(start, at - start));
    }
}

// The rest of the line after word (a view into line), without the white
// space around it.
std::string_view restAfter(std::string_view line, std::string_view word)
{
    // The offset is the difference of two data pointers, so word must point into line itself; an
    // equal string stored elsewhere would not do. For "title  My Song " and the word title, at
    // starts at 5, moves to 7, and the result is "My Song".
    std::size_t at = static_cast<std::size_t>(word.data() - line.data()) + word.size();
    while (at < line.size() && isSpace(line[at]))
        ++at;
    std::size_t end = line.size();
    while (end > at && isSpace(line[end - 1]))
        --end;
    return line.substr(at, end - at);
}

// Words of the user's text in a message, cut where they are long.
std::string quoted(std::string_view text)
{
    constexpr std::size_t shown = 40;
    if (text.size() > shown)
        return "\"" + std::string(text.substr(0, shown)) + "...\"";
    return "\"" + std::string(text) + "\"";
}

std::string count(std::uint64_t n)
{
    return std::to_string(n);
}

// Tells a pattern that ends early from a malformed row. A keyword that keywordLine handles but
// this list lacks would, inside a pattern, be reported as a row with the wrong number of fields.
constexpr std::string_view keywords[] = {"title", "author",  "tempo",      "channels", "check",
                                         "echo",  "channel", "instrument", "pattern",  "order"};

bool isKeyword(std::string_view word)
{
    return std::find(std::begin(keywords), std::end(keywords), word) != std::end(keywords);
}

// Serves only to choose a message. A word of a note's shape counts even where noteOfName refuses
// it, so a stray row starting with G-x is still reported as a row.
bool looksLikeNote(std::string_view word)
{
    return word == "..." || noteOfName(word) >= 0 ||
           (word.size() == 3 && word[0] >= 'A' && word[0] <= 'G' && (word[1] == '-' || word[1] == '#'));
}

// One Reader reads one text, as read does not reset the counters and line records. A step that
// finds a fault returns wrong(...), and its callers pass the false up without reading on. The song
// is filled as lines come, so after a failure it holds what was read up to then.
class Reader {
public:
    Reader(ByteSource &in, SongFile &song, SongProblem &problem, const SongLimits &limits)
        : in_(in), song_(song), problem_(problem), limits_(limits)
    {
    }

    bool read()
    {
        song_ = SongFile{};
        if (!nextLine())
            return versionProblem();
        split(line_, words_);
        // The word starts the line, as the programs tell a song file by it.
        if (words_.size() != 2 || words_[0] != "zubsong" || words_[0].data() != line_.data())
            return versionProblem();
        // Only these exact words pass, so "01" is refused. The version later decides whether check
        // and channel lines are allowed.
        if (words_[1] == "1" || words_[1] == "2")
            version_ = static_cast<unsigned>(words_[1][0] - '0');
        else
            return wrong("unsupported song version " + std::string(words_[1].substr(0, 40)));
        while (nextLine()) {
            split(line_, words_);
            // A blank line neither counts as a row nor takes the waiting comments, which go on to
            // the next line that has words.
            if (words_.empty())
                continue;
            // Tested before the choice between row and keyword, so comments may stand between the
            // rows of a pattern. split stores no empty word, so the first character exists.
            if (words_[0][0] == '#') {
                if (!comment())
                    return false;
                continue;
            }
            if (!(rowsLeft_ > 0 ? rowOrEnd() : keywordLine()))
                return false;
        }
        // The loop ends at the end of the text but also on a line too long. atEnd must not run
        // after the latter, since it could replace the recorded problem with one about the end.
        return !failed_ && atEnd();
    }

private:
    // Marks a name that no pattern line has defined yet. With the default limit of 2^20 names, no
    // real index reaches this value.
    static constexpr std::uint32_t undefined = UINT32_MAX;

    // A name used in the order, defined or not (yet).
    struct Slot {
        std::uint32_t pattern = undefined;  // index in song.patterns
        std::size_t line = 0;               // where it was defined, or first named
    };

    ByteSource &in_;
    SongFile &song_;
    SongProblem &problem_;
    const SongLimits limits_;
    std::string line_;
    Words words_;
    std::size_t lineNumber_ = 0;
    // Turns false once a last line without a line feed was read. nextLine then ends without asking
    // the input again, and endLine adds no line.
    bool endsWithLineFeed_ = true;
    bool failed_ = false;

    unsigned version_ = 1;
    // The line on which each was seen, 0 while it was not. Line numbers start at 1, so one value
    // serves as the test for presence and as the place that a message about a second one names.
    std::size_t tempoLine_ = 0, channelsLine_ = 0, titleLine_ = 0, authorLine_ = 0, checkLine_ = 0;
    // Indexed by channel from 0 and empty until the channels line sizes them, which is why echo
    // and channel lines are refused before it.
    std::vector<std::size_t> echoLines_, partLines_;
    // The comment lines read since the last other line: they belong to the
    // line that comes next.
    Comments comments_;
    std::uint64_t commentLines_ = 0, commentBytes_ = 0;
    // Indexed by the instrument number itself, hence one entry more than the highest number.
    std::array<std::size_t, songlimits::instrumentNumber + 1> instrumentLines_{};
    std::unordered_map<std::string, std::uint32_t> slotOf_;
    std::vector<Slot> slots_;
    // Indices into slots_, not into song_.patterns, because a pattern may be named here before it
    // is defined; atEnd translates them.
    std::vector<std::uint32_t> orderSlots_;
    std::uint64_t cells_ = 0;
    unsigned rowsLeft_ = 0;  // the rows that the last pattern begun still needs
    bool justAfterPattern_ = false;

    // Returns false so that a handler can record the problem and leave in one statement. A line of
    // 0 stands for the current one; another is passed where the fault lies elsewhere, such as a
    // channel line whose instrument turns out to be undefined at the end.
    bool wrong(std::string what, std::size_t line = 0)
    {
        problem_.line = line != 0 ? line : lineNumber_;
        problem_.what = std::move(what);
        failed_ = true;
        return false;
    }

    bool versionProblem()
    {
        // A first line that is too long also leads here, and nextLine has then recorded the more
        // exact problem already.
        if (failed_)
            return false;
        // An editor may have put a byte order mark before the first word,
        // where it cannot be seen.
        const bool marked = lineNumber_ == 1 && line_.rfind(byteOrderMark, 0) == 0;
        return wrong(std::string("not a song file: the first line must be \"zubsong 1\" or \"zubsong 2\"") +
                         (marked ? " (this one starts with a byte order mark: save the file as UTF-8 without one)" : ""),
                     std::max<std::size_t>(lineNumber_, 1));
    }

    // The line that messages about the end name: for "a\nb\n" it is 3, the empty place after the
    // last line feed, and for "a\nb" it is 2.
    std::size_t endLine() const { return endsWithLineFeed_ ? lineNumber_ + 1 : lineNumber_; }

    // The next line into line_; false at the end of the text or on a line
    // too long (failed_ set then).
    bool nextLine()
    {
        if (failed_ || !endsWithLineFeed_)
            return false;
        line_.clear();
        std::uint8_t byte;
        bool any = false;
        while (in_.next(byte)) {
            any = true;
            if (byte == '\n') {
                ++lineNumber_;
                // Takes off one carriage return, so that CR LF line ends read like plain line
                // feeds. Left in place, it would stick to the last word, as isSpace does not count
                // it.
                if (!line_.empty() && line_.back() == '\r')
                    line_.pop_back();
                return true;
            }
            // Tested before the byte is added, so exactly 65536 bytes pass and one more ends the
            // reading. line_ therefore stays bounded even if no line feed ever comes. A carriage
            // return before the line feed counts towards the length.
            if (line_.size() == songlimits::lineBytes) {
                ++lineNumber_;
                return wrong("the line is longer than " + count(songlimits::lineBytes) + " bytes");
            }
            line_.push_back(static_cast<char>(byte));
        }
        // The text ended right after a line feed, or was empty. Without this test, one empty line
        // too many would be counted.
        if (!any)
            return false;
        ++lineNumber_;
        endsWithLineFeed_ = false;
        if (!line_.empty() && line_.back() == '\r')
            line_.pop_back();
        return true;
    }

    // Takes decimal digits alone, without a sign; leading zeros pass. value is written only on
    // success.
    bool number(std::string_view word, const char *what, unsigned low, unsigned high, unsigned &value)
    {
        const bool digits = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
            return c >= '0' && c <= '9';
        });
        if (!digits)
            return wrong(std::string(what) + " needs a number, not " + quoted(word));
        std::uint64_t v = 0;
        for (char c : word) {
            v = v * 10 + static_cast<unsigned>(c - '0');
            // Stopping here keeps v from overflowing on a long run of digits. With high at 255,
            // "99999999999" gives 9, 99, 999 and stops, which the range test below then refuses.
            if (v > high)
                break;
        }
        if (v < low || v > high)
            return wrong(std::string(what) + " " + std::string(word.substr(0, 40)) + " is out of range (" +
                         count(low) + " to " + count(high) + ")");
        value = static_cast<unsigned>(v);
        return true;
    }

    // Records the current line when it passes, so the next call with the same seenOn fails. A
    // caller may do this before it has checked the rest of the line, since a fault there ends the
    // reading anyway.
    bool once(std::size_t &seenOn, const std::string &what)
    {
        if (seenOn != 0)
            return wrong(what + " is given twice (first on line " + count(seenOn) + ")");
        seenOn = lineNumber_;
        return true;
    }

    // For the channel count this guards the layout of the cells: they are stored as rows times
    // channels, so a count changed after a pattern was read would make its cells be found in the
    // wrong places.
    bool beforePatterns(const char *what)
    {
        if (!song_.patterns.empty())
            return wrong(std::string(what) + " must come before the first pattern");
        return true;
    }

    // A tempo or channels line: once, before the first pattern, one number.
    bool headerNumber(const char *keyword, unsigned low, unsigned high, std::size_t &seenOn, unsigned &value)
    {
        if (!beforePatterns(keyword) || !once(seenOn, keyword))
            return false;
        if (words_.size() != 2)
            return wrong(std::string(keyword) + " takes one number (" + count(low) + " to " + count(high) + ")");
        return number(words_[1], keyword, low, high, value);
    }

    bool text(const char *what, std::string &into, Comments &comments)
    {
        // Taken from the line and not joined from the words, so that runs of spaces inside the
        // text stay as typed.
        const std::string_view rest = restAfter(line_, words_[0]);
        if (auto p = checkSongText(what, rest))
            return wrong(p->what);
        into = rest;
        comments = takeComments();
        return true;
    }

    // A comment line, kept as it stands for the line after it, but for the
    // carriage returns at its end (a line end of CRs before the line feed,
    // which the writer's line ends replace).
    bool comment()
    {
        while (!line_.empty() && line_.back() == '\r')
            line_.pop_back();
        // The count grows by one at a time, so testing for equality before adding is enough to
        // keep it at the limit.
        if (commentLines_ == limits_.commentLines)
            return wrong("the song has more than " + count(limits_.commentLines) + " comment lines");
        commentBytes_ += line_.size();
        if (commentBytes_ > limits_.commentBytes)
            return wrong("the song's comments hold more than " + count(limits_.commentBytes) + " bytes");
        ++commentLines_;
        comments_.push_back(line_);
        return true;
    }

    // The comments read since the last other line, for the line just read.
    Comments takeComments() { return std::exchange(comments_, {}); }

    // Lines that a reader of version 1 does not know.
    bool newInVersion2(const char *keyword)
    {
        if (version_ < 2)
            return wrong(std::string("a ") + keyword + " line needs \"zubsong 2\" as the first line");
        return true;
    }

    bool keywordLine()
    {
        const std::string_view keyword = words_[0];
        // Read and cleared for each line that comes here, so the message about surplus text is
        // given only for the first such line after a pattern's last row. Comments and blank lines
        // do not reach this point and leave the flag standing.
        const bool afterPattern = justAfterPattern_;
        justAfterPattern_ = false;
        const std::size_t arguments = words_.size() - 1;
        unsigned value = 0;

        if (keyword == "title")
            return once(titleLine_, "title") && text("the title", song_.title, song_.comments.title);
        if (keyword == "author")
            return once(authorLine_, "author") && text("the author", song_.author, song_.comments.author);
        if (keyword == "tempo") {
            if (!headerNumber("tempo", 0, 255, tempoLine_, value))
                return false;
            song_.tempo = static_cast<std::uint8_t>(value);
            song_.comments.tempo = takeComments();
            return true;
        }
        if (keyword == "channels") {
            if (!headerNumber("channels", 1, 256, channelsLine_, value))
                return false;
            // Gives song_.echoes and song_.parts one entry per channel. The two line lists must
            // get the same length, since one channel number indexes both a list and its vector.
            setChannelCount(song_, value);
            echoLines_.assign(value, 0);
            partLines_.assign(value, 0);
            song_.comments.channels = takeComments();
            return true;
        }
        if (keyword == "check")
            return check(arguments);
        if (keyword == "echo")
            return echo(arguments);
        if (keyword == "channel")
            return channel(arguments);
        if (keyword == "instrument")
            return instrument(arguments);
        if (keyword == "pattern")
            return pattern(arguments);
        if (keyword == "order")
            return order();
        if (afterPattern)
            return wrong("text after the last of the " + count(song_.patterns.back().rows) + " rows of pattern " +
                         quoted(song_.patterns.back().name));
        if (looksLikeNote(keyword))
            return wrong("a row outside a pattern");
        return wrong("unknown keyword " + quoted(keyword));
    }

    bool echo(std::size_t arguments)
    {
        if (channelsLine_ == 0)
            return wrong("echo needs the channels line before it");
        if (arguments != 4)
            return wrong("echo takes four numbers: channel, delay, feedback, mix");
        unsigned channel, delay, feedback, mix;
        if (!number(words_[1], "echo channel", 1, song_.channels, channel) ||
            !number(words_[2], "echo delay", 0, 255, delay) ||
            !number(words_[3], "echo feedback", 0, 255, feedback) ||
            !number(words_[4], "echo mix", 0, 255, mix))
            return false;
        // Channels count from 1 in the text and from 0 in the vectors. number has limited channel
        // to 1..song_.channels, so channel - 1 is a valid index.
        if (!once(echoLines_[channel - 1], "the echo of channel " + count(channel)))
            return false;
        song_.echoes[channel - 1] = {static_cast<std::uint8_t>(delay), static_cast<std::uint8_t>(feedback),
                                     static_cast<std::uint8_t>(mix), takeComments()};
        return true;
    }

    bool check(std::size_t arguments)
    {
        if (!newInVersion2("check") || !once(checkLine_, "check"))
            return false;
        if (arguments != 2 || !isHashText(words_[1]) || !isHashText(words_[2]))
            return wrong("check takes two SHA-256 hashes of 64 lower-case hex digits: the soundcode's and the "
                         "samples'");
        // Only the form of the hashes was tested; they are stored without being compared with the
        // song.
        song_.check = SongCheck{std::string(words_[1]), std::string(words_[2]), takeComments(), lineNumber_};
        return true;
    }

    // A channel line: its part's instrument, checked at the end (instrument
    // lines may come after it), and its name.
    bool channel(std::size_t arguments)
    {
        if (!newInVersion2("channel"))
            return false;
        if (channelsLine_ == 0)
            return wrong("channel needs the channels line before it");
        // Only a lower bound, because the name is the rest of the line and may be several words.
        if (arguments < 2)
            return wrong("channel takes a channel, an instrument (0 for none) and a name");
        unsigned channel, instrument;
        if (!number(words_[1], "channel", 1, song_.channels, channel) ||
            !number(words_[2], "the channel's instrument", 0, songlimits::instrumentNumber, instrument))
            return false;
        const std::string what = "channel " + count(channel);
        const std::string_view name = restAfter(line_, words_[2]);
        if (auto p = checkSongText(("the name of " + what).c_str(), name))
            return wrong(p->what);
        if (!once(partLines_[channel - 1], "the channel line of " + what))
            return false;
        song_.parts[channel - 1] = {instrument, std::string(name), takeComments()};
        return true;
    }

    bool instrument(std::size_t arguments)
    {
        if (arguments < 3)
            return wrong("instrument takes a number, flags, a resonance and a name");
        Instrument instrument;
        if (!number(words_[1], "instrument", 1, songlimits::instrumentNumber, instrument.number))
            return false;
        // The letters land in two bytes laid out as in a cell: R..I sets 0x80 in note and 0x40 in
        // voice, which become reset and impulse below.
        std::uint8_t note, voice;
        if (!flagsOfText(words_[2], note, voice))
            return wrong("bad flags " + quoted(words_[2]) + " (R or ., D or ., G or ., I or .)");
        const int resonance = resonanceOfText(words_[3]);
        if (resonance < 0)
            return wrong("bad resonance " + quoted(words_[3]) + " (00 to 3F)");
        const std::string_view name = restAfter(line_, words_[3]);
        if (auto p = checkSongText("the instrument's name", name))
            return wrong(p->what);
        if (!once(instrumentLines_[instrument.number], "instrument " + count(instrument.number)))
            return false;
        // The glide letter is allowed and means nothing: a typed note glides
        // only when asked to.
        instrument.reset = (note & soundcode::counterResetMask) != 0;
        instrument.decay = (note & soundcode::decayMask) != 0;
        instrument.impulse = (voice & soundcode::impulseMask) != 0;
        instrument.resonance = static_cast<std::uint8_t>(resonance);
        instrument.name = name;
        instrument.comments = takeComments();
        song_.instruments.push_back(std::move(instrument));
        return true;
    }

    // The slot of a pattern name, made where it is new.
    bool slot(std::string_view name, std::uint32_t &index)
    {
        if (!isPatternName(name) || name.size() > songlimits::textBytes)
            return wrong("bad pattern name " + quoted(name) + ": use letters, digits, _ and -");
        // Offers the next free index with the name. Where the name is already there, try_emplace
        // keeps the old entry, so a name has the same index in order and pattern lines.
        const auto [at, added] = slotOf_.try_emplace(std::string(name), static_cast<std::uint32_t>(slots_.size()));
        if (added) {
            // The name is in slotOf_ by now but has no slot. The two may differ here only because
            // the failure ends the reading.
            if (slots_.size() == limits_.patterns)
                return wrong("the song names more than " + count(limits_.patterns) + " patterns");
            slots_.push_back(Slot{undefined, lineNumber_});
        }
        index = at->second;
        return true;
    }

    bool pattern(std::size_t arguments)
    {
        if (tempoLine_ == 0 || channelsLine_ == 0)
            return wrong(std::string("the ") + (tempoLine_ == 0 ? "tempo" : "channels") +
                         " line must come before the first pattern");
        if (arguments != 2)
            return wrong("pattern takes a name and a row count");
        std::uint32_t index;
        if (!slot(words_[1], index))
            return false;
        // Taken after the call of slot, which may grow slots_ and so move its elements.
        Slot &s = slots_[index];
        // A slot that exists is not yet a duplicate: the order may have made it, and then its
        // pattern is still undefined.
        if (s.pattern != undefined)
            return wrong("pattern " + quoted(words_[1]) + " is given twice (first on line " + count(s.line) + ")");
        unsigned rows;
        if (!number(words_[2], "the row count", 1, songlimits::patternRows, rows))
            return false;
        // The size before the new pattern is added is that pattern's index. The slot's line
        // changes from the first mention to the definition, which is what the message about a
        // second definition names.
        s.pattern = static_cast<std::uint32_t>(song_.patterns.size());
        s.line = lineNumber_;
        Pattern &p = song_.patterns.emplace_back();
        p.name = words_[1];
        p.rows = rows;
        p.comments = takeComments();
        // Room for what is declared only as far as it is likely to come.
        p.cells.reserve(std::size_t{std::min(rows, 256u)} * song_.channels);
        // From here on, lines other than blank ones and comments go to rowOrEnd until this has
        // counted down to 0.
        rowsLeft_ = rows;
        return true;
    }

    bool order()
    {
        // The comments before an order line belong to its first position
        // (an order line without names leaves them to the line after it).
        if (words_.size() > 1 && !comments_.empty())
            song_.orderComments.push_back({static_cast<std::uint32_t>(orderSlots_.size()), takeComments()});
        // Order lines continue one another: after "order A B", a comment before "order C" is
        // placed at position 2. A line that takes comments also adds at least one position, so
        // orderComments stays sorted with each position at most once.
        for (std::size_t i = 1; i < words_.size(); ++i) {
            if (orderSlots_.size() == limits_.positions)
                return wrong("the order has more than " + count(limits_.positions) + " positions");
            std::uint32_t index;
            if (!slot(words_[i], index))
                return false;
            orderSlots_.push_back(index);
        }
        return true;
    }

    // A row of the pattern being read, or a keyword line that comes before
    // its last row.
    bool rowOrEnd()
    {
        if (isKeyword(words_[0]))
            return shortPattern();
        const unsigned channels = song_.channels;
        // The exact count also makes the indices up to 3 * c + 2 below valid for each channel.
        if (words_.size() != 3u * channels)
            return wrong("the row has " + count(words_.size()) + " fields, not " + count(3u * channels) +
                         " (3 for each of " + count(channels) + " channel" + (channels == 1 ? ")" : "s)"));
        if (cells_ + channels > limits_.cells)
            return wrong("the song has more than " + count(limits_.cells) + " cells");
        Pattern &pattern = song_.patterns.back();
        // The rows already read give this row's index from 0: with 64 rows and 60 left, it is row
        // 4.
        if (!comments_.empty())
            pattern.rowComments.push_back({pattern.rows - rowsLeft_, takeComments()});
        for (unsigned c = 0; c < channels; ++c) {
            const std::string_view note = words_[3 * c], flags = words_[3 * c + 1], res = words_[3 * c + 2];
            const std::string where = channels == 1 ? "" : "channel " + count(c + 1) + ": ";
            if (note == "...") {
                // A hold has no bytes that could keep flags or a resonance, so they are refused
                // here and not dropped unseen.
                if (flags != "...." || res != "..")
                    return wrong(where + "a hold is \"... .... ..\", without flags or resonance");
                pattern.cells.push_back(Cell::held());
                continue;
            }
            const int n = noteOfName(note);
            if (n < 0)
                return wrong(where + "bad note " + quoted(note) +
                             " (A-1 to B-6, sharps as C#3; --- a rest, ... a hold)");
            std::uint8_t noteBits, voiceBits;
            if (!flagsOfText(flags, noteBits, voiceBits))
                return wrong(where + "bad flags " + quoted(flags) + " (R or ., D or ., G or ., I or .)");
            const int resonance = resonanceOfText(res);
            if (resonance < 0)
                return wrong(where + "bad resonance " + quoted(res) + " (00 to 3F)");
            // The note and the resonance fill the low six bits and the flags the two above, so the
            // parts do not overlap. "C-3 R..I 28" gives 0x10 | 0x80 = 0x90 and 0x28 | 0x40 = 0x68.
            pattern.cells.push_back(Cell::of(static_cast<std::uint8_t>(noteBits | n),
                                             static_cast<std::uint8_t>(voiceBits | resonance)));
        }
        cells_ += channels;
        // At 0 the pattern is complete, and the next line goes to keywordLine.
        if (--rowsLeft_ == 0)
            justAfterPattern_ = true;
        return true;
    }

    // Reached from a keyword that comes too early and from the end of the text; in both cases rows
    // are still owed, and the difference is the number read.
    bool shortPattern()
    {
        const unsigned read = song_.patterns.back().rows - rowsLeft_;
        return wrong("pattern " + quoted(song_.patterns.back().name) + " ends after " + count(read) + " of its " +
                     count(song_.patterns.back().rows) + " rows");
    }

    bool atEnd()
    {
        // Makes wrong name the end of the text by default. The two checks below that concern an
        // earlier line pass that line themselves.
        lineNumber_ = endLine();
        if (rowsLeft_ > 0)
            return shortPattern();
        if (tempoLine_ == 0)
            return wrong("the song has no tempo line");
        if (channelsLine_ == 0)
            return wrong("the song has no channels line");
        // Done here because instrument lines may follow the channel lines that use them. An entry
        // of 0 in instrumentLines_ means that no line defined that number.
        for (unsigned c = 0; c < song_.channels; ++c) {
            const unsigned instrument = song_.parts[c].instrument;
            if (instrument != 0 && instrumentLines_[instrument] == 0)
                return wrong("channel " + count(c + 1) + " names instrument " + count(instrument) +
                                 ", which is not defined",
                             partLines_[c]);
        }
        song_.comments.end = takeComments();
        song_.order.reserve(orderSlots_.size());
        for (std::uint32_t index : orderSlots_) {
            const Slot &s = slots_[index];
            if (s.pattern == undefined) {
                // A slot does not hold its name, so the map is scanned for the index. This happens
                // once at most, as the reading ends here. The slot's line is still that of the
                // first mention, since no pattern line replaced it.
                const auto name = std::find_if(slotOf_.begin(), slotOf_.end(),
                                               [index](const auto &entry) { return entry.second == index; });
                return wrong("the order names pattern " + quoted(name->first) + ", which is not defined", s.line);
            }
            // Slot numbers follow the first mention and pattern indices the definitions. "order B
            // A" followed by patterns A and B makes slots 0 and 1, which become the pattern
            // indices 1 and 0.
            song_.order.push_back(s.pattern);
        }
        return true;
    }
};

} // namespace

// Only takes bytes until the source gives no more, so a source that fails midway looks like one
// that ended. The caller has to ask the source about a failure, even where this returns true.
bool readSongFile(ByteSource &text, SongFile &song, SongProblem &problem, const SongLimits &limits)
{
    Reader reader(text, song, problem, limits);
    return reader.read();
}

bool readSongFile(std::string_view text, SongFile &song, SongProblem &problem, const SongLimits &limits)
{
    MemorySource source(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
    return readSongFile(source, song, problem, limits);
}

std::string songErrorMessage(const std::string &file, const SongProblem &problem)
{
    return file + ":" + std::to_string(problem.line) + ": error: " + problem.what;
}
