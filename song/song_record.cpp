/*
 * Turns a SongFile into a flat run of bytes and back. encodeSongRecord pushes each field through a
 * Writer; decodeSongRecord pulls them from a Reader in the same order, and since the bytes carry
 * no field tags, a change to one must be mirrored in the other. The Reader remembers running out
 * of bytes and ByteValues remembers a value out of range, so decoding can run on and settle both
 * at its end. Only a record read whole, with its values in range, reaches checkSongFile.
 */
#include "song/song_record.h"

#include <string>

namespace {

// Collects the record in bytes; the larger pieces are all built from word and text, so the byte
// layout is decided in those two.
class Writer {
public:
    void word(std::uint32_t v)
    {
        // Lowest byte first whatever the host's own order: 0x00010203 goes out as 03 02 01 00.
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    void text(const std::string &t)
    {
        // The count stands in for a terminator, so a text may hold any byte. No padding follows,
        // and later words may therefore start at any offset.
        word(static_cast<std::uint32_t>(t.size()));
        bytes.insert(bytes.end(), t.begin(), t.end());
    }
    void comments(const Comments &lines)
    {
        word(static_cast<std::uint32_t>(lines.size()));
        for (const std::string &line : lines)
            text(line);
    }
    void placed(const std::vector<PlacedComments> &list)
    {
        word(static_cast<std::uint32_t>(list.size()));
        for (const PlacedComments &p : list) {
            word(p.at);
            comments(p.lines);
        }
    }
    std::vector<std::uint8_t> bytes;
};

// Reads front to back; the first read past the end makes it fail for good.
class Reader {
public:
    Reader(const std::uint8_t *bytes, std::size_t size) : at_(bytes), end_(bytes + size) {}
    // Once false it stays false, and hasWords then refuses even a count of 0.
    bool ok() const { return ok_; }
    bool atEnd() const { return at_ == end_; }
    // Whether n more words can be there.
    bool hasWords(std::uint64_t n) const { return ok_ && n <= static_cast<std::uint64_t>(end_ - at_) / 4; }
    std::uint32_t word()
    {
        // With fewer than four bytes left nothing is consumed. The 0 returned is a filler that
        // callers can't tell from a real 0 except through ok().
        if (!hasWords(1)) {
            ok_ = false;
            return 0;
        }
        std::uint32_t v = 0;
        // Put together byte by byte, since texts of any length leave words unaligned.
        for (int shift = 0; shift < 32; shift += 8)
            v |= std::uint32_t{*at_++} << shift;
        return v;
    }
    std::string text()
    {
        const std::uint32_t n = word();
        // ok_ comes first because a failed word() also gives 0, which would pass as an empty text.
        if (!ok_ || n > static_cast<std::size_t>(end_ - at_)) {
            ok_ = false;
            return {};
        }
        std::string t(reinterpret_cast<const char *>(at_), n);
        at_ += n;
        return t;
    }
    // Each count is checked against the words left before anything is made
    // of that size: a line takes a word at least, a placed list two.
    Comments comments()
    {
        const std::uint32_t n = word();
        if (!hasWords(n)) {
            ok_ = false;
            return {};
        }
        Comments lines(n);
        // If a line's text fails, the remaining ones come back empty; the loop is still bounded by
        // the count checked above.
        for (std::string &line : lines)
            line = text();
        return lines;
    }
    std::vector<PlacedComments> placed()
    {
        const std::uint32_t n = word();
        // Widened to 64 bits before doubling, as a count of 0x80000000 would wrap to 0 in 32 bits
        // and pass.
        if (!hasWords(2 * std::uint64_t{n})) {
            ok_ = false;
            return {};
        }
        std::vector<PlacedComments> list(n);
        for (PlacedComments &p : list) {
            p.at = word();
            p.lines = comments();
        }
        return list;
    }

private:
    const std::uint8_t *at_;
    const std::uint8_t *end_;
    bool ok_ = true;
};

// A word that must fit a byte: what is, or (the first time) why not.
class ByteValues {
public:
    explicit ByteValues(SongProblem &problem) : problem_(problem) {}
    std::uint8_t of(std::uint32_t v, const std::string &what)
    {
        // Later bad values leave problem alone, so the message names the first one met.
        if (v > 255 && ok) {
            problem_ = {0, what + " is " + std::to_string(v) + ": out of range (0 to 255)"};
            ok = false;
        }
        // Keeps the low 8 bits, so 300 becomes 44. That value does land in the song, but ok is
        // false by then and decodeSongRecord returns false.
        return static_cast<std::uint8_t>(v);
    }
    bool ok = true;

private:
    SongProblem &problem_;
};

bool cutShort(SongProblem &problem)
{
    // Replaces a range problem noted earlier: a record that ends too soon is reported as such
    // first.
    problem = {0, "bad song record: it is cut short"};
    return false;
}

} // namespace

std::vector<std::uint8_t> encodeSongRecord(const SongFile &song)
{
    Writer w;
    w.word(song.tempo);
    w.word(song.channels);
    w.word(static_cast<std::uint32_t>(song.echoes.size()));
    for (const ChannelEcho &e : song.echoes) {
        w.word(e.delay);
        w.word(e.feedback);
        w.word(e.mix);
        w.comments(e.comments);
    }
    w.word(static_cast<std::uint32_t>(song.parts.size()));
    for (const ChannelPart &p : song.parts) {
        w.word(p.instrument);
        w.text(p.name);
        w.comments(p.comments);
    }
    w.text(song.title);
    w.text(song.author);
    // The flag tells the decoder whether the two texts and the comments follow; without a check
    // nothing else is written for it.
    w.word(song.check ? 1 : 0);
    if (song.check) {
        w.text(song.check->soundcode);
        w.text(song.check->samples);
        w.comments(song.check->comments);
    }
    w.word(static_cast<std::uint32_t>(song.instruments.size()));
    for (const Instrument &i : song.instruments) {
        w.word(i.number);
        w.word(i.reset ? 1 : 0);
        w.word(i.decay ? 1 : 0);
        w.word(i.impulse ? 1 : 0);
        w.word(i.resonance);
        w.text(i.name);
        w.comments(i.comments);
    }
    w.word(static_cast<std::uint32_t>(song.patterns.size()));
    for (const Pattern &p : song.patterns) {
        w.text(p.name);
        w.word(p.rows);
        w.word(static_cast<std::uint32_t>(p.cells.size()));
        // Note 0x12 with voice 0x34 gives 0x1234. Two bytes never exceed 0xFFFF, so no played cell
        // can be mistaken for the hold word, 0xFFFFFFFF.
        for (const Cell &c : p.cells)
            w.word(c.hold ? static_cast<std::uint32_t>(holdWord) : std::uint32_t{c.note} << 8 | c.voice);
        w.comments(p.comments);
        w.placed(p.rowComments);
    }
    w.word(static_cast<std::uint32_t>(song.order.size()));
    for (std::uint32_t index : song.order)
        w.word(index);
    w.placed(song.orderComments);
    // The same five, in the same order, as the list at the end of decodeSongRecord.
    for (const Comments *c : {&song.comments.title, &song.comments.author, &song.comments.tempo,
                              &song.comments.channels, &song.comments.end})
        w.comments(*c);
    // bytes is a member of w and not a local itself, so without the move it would be copied.
    return std::move(w.bytes);
}

bool decodeSongRecord(const std::uint8_t *bytes, std::size_t size, SongFile &song, SongProblem &problem)
{
    Reader r(bytes, size);
    ByteValues byte(problem);
    // Starts from an empty song, so nothing of the caller's earlier one survives. On a false
    // return it may be partly filled.
    song = SongFile{};
    song.tempo = byte.of(r.word(), "tempo");
    song.channels = r.word();
    // Every count is checked against the words left before anything is
    // made of that size.
    const std::uint32_t echoes = r.word();
    // The factor is the fewest words one entry can take: here three values and a comment count.
    // The factors further down are counted likewise, an empty text or list being one word, and
    // must follow any change of layout.
    if (!r.hasWords(4 * std::uint64_t{echoes}))
        return cutShort(problem);
    song.echoes.resize(echoes);
    for (unsigned c = 0; c < echoes; ++c) {
        const std::string channel = " of channel " + std::to_string(c + 1);
        song.echoes[c].delay = byte.of(r.word(), "the echo delay" + channel);
        song.echoes[c].feedback = byte.of(r.word(), "the echo feedback" + channel);
        song.echoes[c].mix = byte.of(r.word(), "the echo mix" + channel);
        song.echoes[c].comments = r.comments();
    }
    const std::uint32_t parts = r.word();
    if (!r.hasWords(3 * std::uint64_t{parts}))
        return cutShort(problem);
    song.parts.resize(parts);
    for (ChannelPart &p : song.parts) {
        p.instrument = r.word();
        p.name = r.text();
        p.comments = r.comments();
    }
    song.title = r.text();
    song.author = r.text();
    const std::uint32_t checked = r.word();
    // Refused at once, unlike a byte out of range, because what comes next in the record depends
    // on this word.
    if (checked > 1) {
        problem = {0, "bad song record: the check is " + std::to_string(checked) + ", neither 0 nor 1"};
        return false;
    }
    if (checked == 1) {
        SongCheck &check = song.check.emplace();
        check.soundcode = r.text();
        check.samples = r.text();
        check.comments = r.comments();
    }
    const std::uint32_t instruments = r.word();
    if (!r.hasWords(7 * std::uint64_t{instruments}))
        return cutShort(problem);
    song.instruments.resize(instruments);
    for (Instrument &i : song.instruments) {
        i.number = r.word();
        // Any word but 0 counts as set; the encoder writes only 0 and 1.
        i.reset = r.word() != 0;
        i.decay = r.word() != 0;
        i.impulse = r.word() != 0;
        i.resonance = byte.of(r.word(), "the resonance of instrument " + std::to_string(i.number));
        i.name = r.text();
        i.comments = r.comments();
    }
    const std::uint32_t patterns = r.word();
    if (!r.hasWords(5 * std::uint64_t{patterns}))
        return cutShort(problem);
    song.patterns.resize(patterns);
    for (Pattern &p : song.patterns) {
        p.name = r.text();
        p.rows = r.word();
        const std::uint32_t cells = r.word();
        // With this many words known to be there, the reads in the cell loop can't run out.
        if (!r.hasWords(cells))
            return cutShort(problem);
        p.cells.resize(cells);
        for (Cell &c : p.cells) {
            const std::uint32_t w = r.word();
            // The cell stays as resize made it.
            if (w == static_cast<std::uint32_t>(holdWord))
                continue;
            if (w > 0xFFFF && byte.ok) {
                // Shown signed, to match the -1 in the message: 0xFFFFFFFE is reported as -2.
                problem = {0, "pattern \"" + p.name + "\": the cell " + std::to_string(static_cast<std::int32_t>(w)) +
                                  " is neither a hold (-1) nor two bytes"};
                // Shares the flag of ByteValues, so the first problem is kept across cells and
                // byte values alike.
                byte.ok = false;
            }
            c = Cell::of(static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w));
        }
        p.comments = r.comments();
        p.rowComments = r.placed();
    }
    const std::uint32_t positions = r.word();
    if (!r.hasWords(positions))
        return cutShort(problem);
    song.order.resize(positions);
    for (std::uint32_t &index : song.order)
        index = r.word();
    song.orderComments = r.placed();
    for (Comments *c : {&song.comments.title, &song.comments.author, &song.comments.tempo, &song.comments.channels,
                        &song.comments.end})
        *c = r.comments();
    // Asked before atEnd, since a failed read can leave bytes unconsumed and would otherwise be
    // reported as bytes after the end.
    if (!r.ok())
        return cutShort(problem);
    if (!r.atEnd()) {
        problem = {0, "bad song record: there are bytes after its end"};
        return false;
    }
    // problem was already filled in where the bad value was read.
    if (!byte.ok)
        return false;
    // Runs last, on a complete structure, and its finding is passed on unchanged.
    if (auto wrong = checkSongFile(song)) {
        problem = *wrong;
        return false;
    }
    return true;
}
