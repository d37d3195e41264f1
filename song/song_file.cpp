/*
 * Keeps the rules of a song file's contents. One group of functions turns note, flag and resonance
 * bytes into fixed-width text and back, the readers refusing what does not fit; another recognises
 * the head of a file and checks single texts; checkSongFile applies the rules to a whole
 * structure. The checks return the first problem found, or nothing when all is well. Comments are
 * counted in one CommentCount for the whole song, so its limits hold for their sum.
 */
#include "song/song_file.h"

#include <algorithm>
#include <unordered_map>

#include "format/soundcode.h"

namespace {

// The semitones from C of the twelve names, sharps as #: C C# D D# E F F#
// G G# A A# B.
const char *const semitoneNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                       "F#", "G-", "G#", "A-", "A#", "B-"};

// Note n is the semitone n - 1 above A-1, and A is 9 semitones above C:
// n = 12 x octave + semitone from C - 20.
constexpr int noteOffset = 20;

bool isLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

std::string quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

std::optional<SongProblem> problem(std::string what)
{
    return SongProblem{0, std::move(what)};
}

bool isSpaceOrTab(char c)
{
    return c == ' ' || c == '\t';
}

// Counts the comments of a structure against the limits.
class CommentCount {
public:
    explicit CommentCount(const SongLimits &limits) : limits_(limits) {}

    // The comments before a line: comment lines (what says where they
    // stand), counted.
    std::optional<SongProblem> add(const std::string &what, const Comments &comments)
    {
        // Checked before it is counted, so the first bad line is reported rather than a limit.
        if (auto p = checkComments(what, comments))
            return p;
        // The totals run on from call to call and are compared after adding, so a song that
        // exactly reaches a limit passes.
        lines_ += comments.size();
        for (const std::string &line : comments)
            bytes_ += line.size();
        if (lines_ > limits_.commentLines)
            return problem("the song has more than " + std::to_string(limits_.commentLines) + " comment lines");
        if (bytes_ > limits_.commentBytes)
            return problem("the song's comments hold more than " + std::to_string(limits_.commentBytes) + " bytes");
        return std::nullopt;
    }

    // A list of placed comments: each within count (rows or positions) and
    // after the one before it.
    std::optional<SongProblem> add(const std::vector<PlacedComments> &placed, std::uint64_t count,
                                   const std::string &owner, const std::string &place)
    {
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const std::uint32_t at = placed[i].at;
            // Places are kept from 0 and shown from 1. Widening first keeps the largest 32-bit
            // place from being shown as 0.
            const std::string where = place + " " + std::to_string(std::uint64_t{at} + 1) + " of " + owner;
            if (at >= count)
                return problem(where + " has comments, but " + owner + " has " + std::to_string(count) + " " +
                               place + "s");
            // Places must rise strictly, so two entries for the same place are refused; their
            // lines belong in one entry.
            if (i > 0 && at <= placed[i - 1].at)
                return problem(where + " has comments out of order, after those of " + place + " " +
                               std::to_string(std::uint64_t{placed[i - 1].at} + 1));
            if (auto p = add("the comment before " + where, placed[i].lines))
                return p;
        }
        return std::nullopt;
    }

private:
    const SongLimits &limits_;
    std::uint64_t lines_ = 0;
    std::uint64_t bytes_ = 0;
};

} // namespace

// Resizes both lists with the count, since checkSongFile wants one echo and one part per channel.
// Channels that remain keep their values, and new ones get the defaults.
void setChannelCount(SongFile &song, unsigned channels)
{
    song.channels = channels;
    song.echoes.resize(channels);
    song.parts.resize(channels);
}

// A name of only spaces and tabs does not count, so a part with nothing else to say needs no line.
bool hasChannelLine(const ChannelPart &part)
{
    const bool named = std::any_of(part.name.begin(), part.name.end(), [](char c) { return !isSpaceOrTab(c); });
    return part.instrument != 0 || named || !part.comments.empty();
}

// Gives the lowest version that can hold the song: 2 if a channel line or a check is there,
// otherwise 1.
unsigned songFileVersion(const SongFile &song)
{
    const bool channelLines = std::any_of(song.parts.begin(), song.parts.end(), hasChannelLine);
    return channelLines || song.check ? 2 : 1;
}

// Upper-case digits are refused, so a hash has just one spelling.
bool isHashText(std::string_view text)
{
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<SongProblem> checkComments(const std::string &what, const Comments &comments)
{
    for (const std::string &line : comments) {
        const std::size_t first = line.find_first_not_of(" \t");
        // Blanks may stand before the #, but an empty or blank line is refused here. That also
        // means line.back() below has a character to read.
        if (first == std::string::npos || line[first] != '#')
            return problem(what + " does not start with #");
        // A carriage return is refused only as the last character; one inside the line passes.
        if (line.find('\n') != std::string::npos || line.back() == '\r')
            return problem(what + " is more than one line");
        if (line.size() > songlimits::lineBytes)
            return problem(what + " is longer than " + std::to_string(songlimits::lineBytes) + " bytes");
    }
    return std::nullopt;
}

bool looksLikeSongFile(const std::uint8_t *head, std::size_t size)
{
    static constexpr std::string_view word = "zubsong";
    if (size < word.size() || std::string_view(reinterpret_cast<const char *>(head), word.size()) != word)
        return false;
    // The word alone is enough. With more bytes a blank or line break must follow, so "zubsong 1"
    // is recognised and "zubsongs" is not.
    if (size == word.size())
        return true;
    const std::uint8_t after = head[word.size()];
    return after == ' ' || after == '\t' || after == '\n' || after == '\r';
}

// Recognises a song file behind a byte order mark, which looksLikeSongFile alone turns down.
bool looksLikeMarkedSongFile(const std::uint8_t *head, std::size_t size)
{
    const std::size_t n = byteOrderMark.size();
    return size > n && std::string_view(reinterpret_cast<const char *>(head), n) == byteOrderMark &&
           looksLikeSongFile(head + n, size - n);
}

// Tests the ASCII ranges itself, so the locale has no say and letters beyond ASCII are refused.
// The length is left to checkSongFile.
bool isPatternName(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '_' && c != '-')
            return false;
    }
    return true;
}

bool isUtf8(std::string_view text)
{
    // Read as unsigned, since a plain char may be negative from 0x80 up and would miss the ranges
    // below.
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra;
        std::uint32_t code, least;
        // C0 and C1 could only begin overlong forms, and 80 to BF only continue a character, so
        // none of them is accepted as a first byte.
        if (b >= 0xC2 && b < 0xE0) {
            extra = 1, code = b & 0x1F, least = 0x80;
        } else if (b >= 0xE0 && b < 0xF0) {
            extra = 2, code = b & 0x0F, least = 0x800;
        } else if (b >= 0xF0 && b < 0xF5) {
            extra = 3, code = b & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // The character needs extra + 1 bytes; a text that ends inside it is refused before p[i +
        // k] could read past the end.
        if (n - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code = (code << 6) | (p[i + k] & 0x3Fu);
        }
        // least refuses characters written longer than needed, such as E0 80 80, which decodes to
        // 0 where three bytes start at 0x800. Surrogates and codes past the last one are refused
        // as well.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string noteName(unsigned note)
{
    if (note == 0)
        return "---";
    // Note 1 gives 21, which is semitone 9 of octave 1, so A-1; note 4 gives 24, so C-2.
    const unsigned fromC = note + noteOffset;
    return semitoneNames[fromC % 12] + std::to_string(fromC / 12);
}

// The inverse of noteName: 0 is the rest, and -1 means that the text is no note, so callers must
// tell the two apart.
int noteOfName(std::string_view name)
{
    if (name == "---")
        return 0;
    if (name.size() != 3 || name[2] < '0' || name[2] > '9')
        return -1;
    for (int semitone = 0; semitone < 12; ++semitone) {
        if (name.substr(0, 2) != semitoneNames[semitone])
            continue;
        // C-2 gives 24 + 0 - 20 = 4. C-0 gives -20, a well-formed name below the lowest note,
        // which the range test turns into -1.
        const int note = 12 * (name[2] - '0') + semitone - noteOffset;
        return note >= 1 && note <= soundcode::noteMask ? note : -1;
    }
    return -1;
}

std::string flagsText(std::uint8_t note, std::uint8_t voice)
{
    using namespace soundcode;
    // Each flag has a column of its own, and flagsOfText expects the same order.
    std::string text = "....";
    if ((note & counterResetMask) != 0)
        text[0] = 'R';
    if ((note & decayMask) != 0)
        text[1] = 'D';
    if ((voice & glideMask) != 0)
        text[2] = 'G';
    if ((voice & impulseMask) != 0)
        text[3] = 'I';
    return text;
}

// Sets only flag bits, so the caller has to add the note number and resonance. After a false
// return note and voice may be untouched, cleared or partly filled.
bool flagsOfText(std::string_view text, std::uint8_t &note, std::uint8_t &voice)
{
    using namespace soundcode;
    static constexpr char letters[4] = {'R', 'D', 'G', 'I'};
    static constexpr std::uint8_t masks[4] = {counterResetMask, decayMask, glideMask, impulseMask};
    if (text.size() != 4)
        return false;
    note = 0;
    voice = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (text[i] == '.')
            continue;
        // A letter counts only in its own column: "R..I" is read, ".R.." is refused.
        if (text[i] != letters[i])
            return false;
        (i < 2 ? note : voice) |= masks[i];
    }
    return true;
}

std::string resonanceText(unsigned resonance)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    // High digit first, always two of them: 42 gives "2A". Bits above the lowest eight are
    // dropped.
    return {digits[(resonance >> 4) & 0xF], digits[resonance & 0xF]};
}

// Joins the three fields with single spaces: note 1 with the counter reset flag and resonance 42
// reads "A-1 R... 2A".
std::string pairText(std::uint8_t note, std::uint8_t voice)
{
    using namespace soundcode;
    return noteName(note & noteMask) + " " + flagsText(note, voice) + " " + resonanceText(voice & resonanceMask);
}

// Takes lower-case digits too, though resonanceText writes upper case: "2a" gives 2 x 16 + 10 =
// 42.
int resonanceOfText(std::string_view text)
{
    if (text.size() != 2)
        return -1;
    int value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return -1;
        value = value * 16 + digit;
    }
    // Two digits can spell more than the resonance bits hold; such a value is refused, not masked.
    return value <= soundcode::resonanceMask ? value : -1;
}

std::optional<SongProblem> checkSongText(const char *what, std::string_view text)
{
    if (!isUtf8(text))
        return problem(std::string(what) + " is not UTF-8 text");
    for (char c : text)
        if (isLineBreak(c))
            return problem(std::string(what) + " is more than one line");
    // The limit is in bytes, not characters, so text beyond ASCII reaches it sooner.
    if (text.size() > songlimits::textBytes)
        return problem(std::string(what) + " is longer than " + std::to_string(songlimits::textBytes) +
                       " bytes");
    return std::nullopt;
}

// The order of the checks matters: list sizes come before the loops that index them, instruments
// before the channels that name them, and patterns before the order that plays them.
std::optional<SongProblem> checkSongFile(const SongFile &song, const SongLimits &limits)
{
    using namespace soundcode;
    if (song.channels < 1 || song.channels > 256)
        return problem("channels " + std::to_string(song.channels) + " is out of range (1 to 256)");
    if (song.echoes.size() != song.channels)
        return problem("there are " + std::to_string(song.echoes.size()) + " echoes for " +
                       std::to_string(song.channels) + " channels");
    if (song.parts.size() != song.channels)
        return problem("there are " + std::to_string(song.parts.size()) + " parts for " +
                       std::to_string(song.channels) + " channels");
    if (auto p = checkSongText("the title", song.title))
        return p;
    if (auto p = checkSongText("the author", song.author))
        return p;
    // One counter for the whole song; a second one would start its totals at zero.
    CommentCount comments(limits);
    const std::pair<const char *, const Comments *> headerLines[] = {
        {"the title line", &song.comments.title},
        {"the author line", &song.comments.author},
        {"the tempo line", &song.comments.tempo},
        {"the channels line", &song.comments.channels},
    };
    for (const auto &[line, lines] : headerLines) {
        if (auto p = comments.add(std::string("the comment before ") + line, *lines))
            return p;
    }
    if (auto p = comments.add("the comment at the end", song.comments.end))
        return p;
    if (song.check) {
        if (!isHashText(song.check->soundcode) || !isHashText(song.check->samples))
            return problem("the check's hashes are not both 64 lower-case hex digits");
        if (auto p = comments.add("the comment before the check line", song.check->comments))
            return p;
    }
    for (unsigned c = 0; c < song.channels; ++c) {
        if (auto p = comments.add("the comment before the echo of channel " + std::to_string(c + 1),
                                  song.echoes[c].comments))
            return p;
    }

    // Indexed by instrument number, with slot 0 unused. The range test in the loop must come
    // before numbered is indexed.
    std::vector<bool> numbered(songlimits::instrumentNumber + 1, false);
    for (const Instrument &instrument : song.instruments) {
        const std::string what = "instrument " + std::to_string(instrument.number);
        if (instrument.number < 1 || instrument.number > songlimits::instrumentNumber)
            return problem(what + " is out of range (1 to 99)");
        if (numbered[instrument.number])
            return problem(what + " is there twice");
        numbered[instrument.number] = true;
        if (instrument.resonance > resonanceMask)
            return problem(what + ": resonance " + std::to_string(instrument.resonance) +
                           " is out of range (0 to 63)");
        // The temporary string lasts until the call returns, and a problem holds its own text, so
        // nothing is left pointing at it.
        if (auto p = checkSongText(("the name of " + what).c_str(), instrument.name))
            return p;
        if (auto p = comments.add("the comment before " + what, instrument.comments))
            return p;
    }
    for (unsigned c = 0; c < song.channels; ++c) {
        const ChannelPart &part = song.parts[c];
        const std::string what = "channel " + std::to_string(c + 1);
        // 0 means no instrument. The bound is tested before the lookup, so a number that is too
        // large is never used as an index.
        if (part.instrument != 0 && (part.instrument > songlimits::instrumentNumber || !numbered[part.instrument]))
            return problem(what + " names instrument " + std::to_string(part.instrument) + ", which is not defined");
        if (auto p = checkSongText(("the name of " + what).c_str(), part.name))
            return p;
        if (auto p = comments.add("the comment before the channel line of " + what, part.comments))
            return p;
    }

    if (song.patterns.size() > limits.patterns)
        return problem("the song has more than " + std::to_string(limits.patterns) + " patterns");
    // The keys are views of the patterns' own names, which stay put while the song is checked.
    std::unordered_map<std::string_view, std::size_t> names;
    std::uint64_t cells = 0;
    for (const Pattern &pattern : song.patterns) {
        // The message shows at most 64 bytes of the name, since a refused name may be of any
        // length.
        if (!isPatternName(pattern.name) || pattern.name.size() > songlimits::textBytes)
            return problem("bad pattern name " + quoted(pattern.name.substr(0, 64)) +
                           ": use letters, digits, _ and -");
        if (!names.emplace(pattern.name, names.size()).second)
            return problem("pattern " + quoted(pattern.name) + " is there twice");
        if (pattern.rows < 1 || pattern.rows > songlimits::patternRows)
            return problem("pattern " + quoted(pattern.name) + " has " + std::to_string(pattern.rows) +
                           " rows: give 1 to 65536");
        // cell() finds a cell by row, column and channel count, so the list must be exactly rows x
        // channels long.
        if (pattern.cells.size() != std::size_t{pattern.rows} * song.channels)
            return problem("pattern " + quoted(pattern.name) + " has " + std::to_string(pattern.cells.size()) +
                           " cells, not " + std::to_string(pattern.rows) + " rows of " +
                           std::to_string(song.channels));
        // Flattening ignores the bytes of a hold, so any value here would be lost without a word.
        for (const Cell &cell : pattern.cells)
            if (cell.hold && (cell.note != 0 || cell.voice != 0))
                return problem("pattern " + quoted(pattern.name) + " has a hold with bytes");
        cells += pattern.cells.size();
        // Tested after each pattern, so the check stops at the first one that passes the limit.
        if (cells > limits.cells)
            return problem("the song has more than " + std::to_string(limits.cells) + " cells");
        const std::string what = "pattern " + quoted(pattern.name);
        if (auto p = comments.add("the comment before " + what, pattern.comments))
            return p;
        if (auto p = comments.add(pattern.rowComments, pattern.rows, what, "row"))
            return p;
    }

    if (song.order.size() > limits.positions)
        return problem("the order has more than " + std::to_string(limits.positions) + " positions");
    // Flattening looks patterns up by these indices without testing them, so a bad one has to be
    // caught here. An empty order is allowed.
    for (std::size_t position = 0; position < song.order.size(); ++position)
        if (song.order[position] >= song.patterns.size())
            return problem("order position " + std::to_string(position + 1) + " names pattern " +
                           std::to_string(song.order[position]) + " of " +
                           std::to_string(song.patterns.size()));
    // Each place must lie below the order's size, so an empty order can have no comments of its
    // own.
    if (auto p = comments.add(song.orderComments, song.order.size(), "the order", "position"))
        return p;
    return std::nullopt;
}
