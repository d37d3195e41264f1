#pragma once

// A song file (.zubsong): the song as people edit it, with patterns played
// by an order list, held notes and instruments, in a line-based text that
// flattens to exactly one soundcode file. This header is the structure; its
// neighbours read it from text (song_reader.h), write it as text
// (song_writer.h), flatten it to soundcode (flatten.h) and find one in
// soundcode (find_patterns.h). man/zub-song.5 describes the text.
//
// How a caller edits and flattens: read the text (or find a structure in
// soundcode bytes), change the structure (a cell, a pattern, the order of
// pattern indices), check it when it was changed by hand, then flatten it
// or write it again:
//
//     SongFile song;
//     SongProblem problem;
//     if (!readSongFile(text, song, problem))          // problem.line, problem.what
//         ...;
//     song.patterns[0].cell(0, 2, song.channels) = Cell::of(0x90, 0x3F);
//     song.order.push_back(0);                         // play pattern 0 once more
//     if (auto wrong = checkSongFile(song))            // after edits: still a song?
//         ...;
//     flattenSong(song, soundcodeSink);                // the bytes it stands for
//     writeSongFile(song, textSink);                   // the text again
//
// Instruments, channel parts, the check and comments change no byte of the
// song: instruments are presets for entering notes, a channel's part names
// it and pins its instrument, and all of them are kept so that an editor
// can offer them and write the file back as it was.
//
// Comments: each comment line (# ...) belongs to the line after it, and the
// structure keeps it with that line's part (a header line's, an echo's, a
// channel's, an instrument's, a pattern's, a row's, an order position's);
// those after the last line are kept as the end's. The writer writes each
// one before its line again, so that a file read and written keeps every
// comment where it stood (blank lines are not kept: the writer spaces the
// file itself).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Comment lines as they stand in the file, each one line starting with #
// after any spaces and tabs, in the order they come.
using Comments = std::vector<std::string>;

// The comments before one of a list's lines: a pattern's row, an order
// position (from 0). Lists of them are sorted by at, each at once.
struct PlacedComments {
    std::uint32_t at = 0;
    Comments lines;
    friend bool operator==(const PlacedComments &, const PlacedComments &) = default;
};

// One channel's part of a pattern row: a hold, or the two bytes of the
// soundcode row pair. A hold's bytes are 0, so that equal cells compare
// equal.
struct Cell {
    bool hold = true;
    std::uint8_t note = 0;   // counter reset 0x80 | decay 0x40 | note 0..63
    std::uint8_t voice = 0;  // glide 0x80 | impulse 0x40 | resonance 0..63

    static constexpr Cell held() { return Cell{}; }
    static constexpr Cell of(std::uint8_t note, std::uint8_t voice) { return Cell{false, note, voice}; }
    friend bool operator==(const Cell &, const Cell &) = default;
};

struct ChannelEcho {
    std::uint8_t delay = 0;     // in 16ths
    std::uint8_t feedback = 0;
    std::uint8_t mix = 0;
    Comments comments;
    friend bool operator==(const ChannelEcho &, const ChannelEcho &) = default;
};

// The part a channel plays: an instrument that notes typed in the channel
// take (0 for none: the editor's choice), and a name for its heading.
struct ChannelPart {
    unsigned instrument = 0;  // 0, or the number of an instrument of the song
    std::string name;         // UTF-8, one line; may be empty
    Comments comments;
    friend bool operator==(const ChannelPart &, const ChannelPart &) = default;
};

// The hashes a song was stamped with: the SHA-256 of its flattening and of
// that flattening's samples, each as 64 lower-case hex digits.
struct SongCheck {
    std::string soundcode;
    std::string samples;
    Comments comments;
    // The line the reader found it on, for the messages about it (0 where
    // it was not read); it is not part of the song.
    std::size_t line = 0;
    friend bool operator==(const SongCheck &a, const SongCheck &b)
    {
        return a.soundcode == b.soundcode && a.samples == b.samples && a.comments == b.comments;
    }
};

// The comments of the header lines that have no part of their own to keep
// them, and those after the last line.
struct SongComments {
    Comments title, author, tempo, channels;
    Comments end;
    friend bool operator==(const SongComments &, const SongComments &) = default;
};

// A preset for entering notes: a note typed with it on a hold or a rest gets
// these flags and this resonance.
struct Instrument {
    unsigned number = 1;  // 1..99
    bool reset = false;
    bool decay = false;
    bool impulse = false;
    std::uint8_t resonance = 0;  // 0..63
    std::string name;            // UTF-8, one line
    Comments comments;
    friend bool operator==(const Instrument &, const Instrument &) = default;
};

struct Pattern {
    std::string name;   // letters, digits, _ and -
    unsigned rows = 0;  // 1..65536
    // rows x channels cells, a row after another.
    std::vector<Cell> cells;
    Comments comments;                    // before the pattern line
    std::vector<PlacedComments> rowComments;  // before rows, by row

    Cell &cell(unsigned row, unsigned channel, unsigned channels)
    {
        return cells[std::size_t{row} * channels + channel];
    }
    const Cell &cell(unsigned row, unsigned channel, unsigned channels) const
    {
        return cells[std::size_t{row} * channels + channel];
    }
    friend bool operator==(const Pattern &, const Pattern &) = default;
};

struct SongFile {
    std::string title;                    // UTF-8, one line; empty: none
    std::string author;                   // likewise
    std::uint8_t tempo = 0;               // the tempo byte: 0 means 138
    unsigned channels = 1;                // 1..256
    std::vector<ChannelEcho> echoes = std::vector<ChannelEcho>(1);  // one per channel
    std::vector<ChannelPart> parts = std::vector<ChannelPart>(1);   // one per channel
    std::optional<SongCheck> check;       // none: the file has no check line
    std::vector<Instrument> instruments;  // numbers unique, in file order
    std::vector<Pattern> patterns;        // names unique, in file order
    std::vector<std::uint32_t> order;     // the patterns by position, as indices
    std::vector<PlacedComments> orderComments;  // before positions, by position
    SongComments comments;
    friend bool operator==(const SongFile &, const SongFile &) = default;
};

// Sets the channel count, with an echo of 0 0 0 and no part for each new
// channel; those of channels past the count go. Patterns are left alone.
void setChannelCount(SongFile &song, unsigned channels);

// The song file version that song needs: 2 where the writer writes a
// channel or a check line, which readers of version 1 do not know, and 1
// otherwise.
unsigned songFileVersion(const SongFile &song);
// The highest version the reader reads.
inline constexpr unsigned newestSongFileVersion = 2;

// Whether the writer writes a channel line for part: where it has an
// instrument, a name or comments.
bool hasChannelLine(const ChannelPart &part);

// Whether text is a SHA-256 hash as the check line has it: 64 lower-case
// hex digits.
bool isHashText(std::string_view text);

// Where and why a text is not a song file, or a structure not a song. line
// counts from 1; 0 where no line is concerned.
struct SongProblem {
    std::size_t line = 0;
    std::string what;
};

// The bounds of the format: the longest line a reader takes, the longest
// text on one, the most rows of a pattern, the highest instrument number.
namespace songlimits {
inline constexpr std::size_t lineBytes = 65536;
// A title, an author, an instrument's or a pattern's name: a line's worth.
inline constexpr std::size_t textBytes = lineBytes - 64;
inline constexpr unsigned patternRows = 65536;
inline constexpr unsigned instrumentNumber = 99;
} // namespace songlimits

// What the reader, the finder and the check let pile up at most, so that
// hostile input ends with a clear message instead of taking all memory. A
// largest pattern (65536 rows of 256 channels) is a quarter of the cells.
struct SongLimits {
    std::uint64_t cells = std::uint64_t{1} << 26;       // 3 bytes each
    std::size_t patterns = std::size_t{1} << 20;        // also names only used in the order
    std::size_t positions = std::size_t{1} << 24;       // order entries, 4 bytes each
    std::size_t commentLines = std::size_t{1} << 20;    // about 40 bytes each, besides their text
    std::uint64_t commentBytes = std::uint64_t{1} << 26;  // the text of all comment lines
};

// Whether a file's first bytes are a song file's: its first line starts
// with the word zubsong.
bool looksLikeSongFile(const std::uint8_t *head, std::size_t size);
template <typename Bytes> bool looksLikeSongFile(const Bytes &head)
{
    return looksLikeSongFile(head.data(), head.size());
}

// UTF-8's byte order mark, which some editors write before a text's first
// word. A song file has none: with one, its first line is not "zubsong 1".
inline constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Whether a file's first bytes are a song file's but for a byte order mark
// before them.
bool looksLikeMarkedSongFile(const std::uint8_t *head, std::size_t size);
template <typename Bytes> bool looksLikeMarkedSongFile(const Bytes &head)
{
    return looksLikeMarkedSongFile(head.data(), head.size());
}

// Whether name is a pattern name: 1 or more letters, digits, _ and -.
bool isPatternName(std::string_view name);

// What keeps a title, an author or an instrument's name (what names it)
// from standing on a line of a song file, if anything: not UTF-8, a line
// break, too long.
std::optional<SongProblem> checkSongText(const char *what, std::string_view text);

// What keeps a list of comment lines from standing before a line of a song
// file, if anything: a line that does not start with # (after spaces and
// tabs), holds a line feed, ends with a carriage return or is too long.
// what names where the comments stand.
std::optional<SongProblem> checkComments(const std::string &what, const Comments &comments);

// Whether text is UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool isUtf8(std::string_view text);

// The first thing that keeps a structure from being a song file, if any:
// counts and values out of range, cells that do not fill their patterns, a
// hold with bytes, names that are not names or twice there, text that is not
// one line of UTF-8, an order position without its pattern, a channel part
// with an instrument the song does not define, a check whose hashes are not
// hashes, comments that are not comment lines or stand before a row or a
// position that is not there, the limits.
std::optional<SongProblem> checkSongFile(const SongFile &song, const SongLimits &limits = {});

// The cell text of the song file, shared by the reader and the writer.
//
// A note name as the studio shows it: A-1 is note 1, C-3 16, B-6 63, sharps
// as C#3; --- is a rest (note 0). note is 0..63.
std::string noteName(unsigned note);
// The note of a name, or -1 where it is none.
int noteOfName(std::string_view name);
// The four flag letters of a cell or an instrument: R (counter reset) or .,
// D (decay) or ., G (glide) or ., I (impulse) or . .
std::string flagsText(std::uint8_t note, std::uint8_t voice);
// The bits that a flags text sets, the note byte's in note and the voice
// byte's in voice; false where the text is not four such letters.
bool flagsOfText(std::string_view text, std::uint8_t &note, std::uint8_t &voice);
// A resonance as two upper-case hex digits, and back (either case); -1
// where the text is not 00..3F.
std::string resonanceText(unsigned resonance);
int resonanceOfText(std::string_view text);
// The text of a row pair that plays: note, flags and resonance, as
// "C-3 R..I 28".
std::string pairText(std::uint8_t note, std::uint8_t voice);
