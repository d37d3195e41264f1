#include "song/song_writer.h"

#include <string>

#include "format/soundcode.h"

namespace {

constexpr std::size_t namesPerOrderLine = 16;

// A text as the reader gives it back: without the spaces and tabs at its
// ends.
std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void comments(ByteSink &out, const Comments &lines)
{
    for (const std::string &line : lines)
        out.put(line + "\n");
}

// A title or an author: where there is one, or a comment to keep with it.
void textLine(ByteSink &out, const char *keyword, const std::string &text, const Comments &before)
{
    const std::string t = trimmed(text);
    comments(out, before);
    if (!t.empty())
        out.put(std::string(keyword) + " " + t + "\n");
    else if (!before.empty())
        out.put(std::string(keyword) + "\n");
}

// A line with a number and a text at its end, without the space where the
// text is empty.
std::string withText(std::string line, const std::string &text)
{
    if (const std::string t = trimmed(text); !t.empty())
        line += " " + t;
    return line + "\n";
}

void cell(std::string &line, const Cell &c)
{
    line += c.hold ? "... .... .." : pairText(c.note, c.voice);
}

// The comments placed before item at of a list, if any; next walks
// through placed as at grows.
const Comments *placedAt(const std::vector<PlacedComments> &placed, std::size_t &next, std::size_t at)
{
    if (next < placed.size() && placed[next].at == at)
        return &placed[next++].lines;
    return nullptr;
}

void header(const SongFile &song, ByteSink &out)
{
    out.put("zubsong " + std::to_string(songFileVersion(song)) + "\n");
    textLine(out, "title", song.title, song.comments.title);
    textLine(out, "author", song.author, song.comments.author);
    comments(out, song.comments.tempo);
    out.put("tempo " + std::to_string(song.tempo) + "\n");
    comments(out, song.comments.channels);
    out.put("channels " + std::to_string(song.channels) + "\n");
    if (song.check) {
        comments(out, song.check->comments);
        out.put("check " + song.check->soundcode + " " + song.check->samples + "\n");
    }
    for (unsigned c = 0; c < song.channels; ++c) {
        const ChannelEcho &e = song.echoes[c];
        if (e.delay == 0 && e.feedback == 0 && e.mix == 0 && e.comments.empty())
            continue;
        comments(out, e.comments);
        out.put("echo " + std::to_string(c + 1) + " " + std::to_string(e.delay) + " " +
                std::to_string(e.feedback) + " " + std::to_string(e.mix) + "\n");
    }
    for (unsigned c = 0; c < song.channels; ++c) {
        const ChannelPart &part = song.parts[c];
        if (!hasChannelLine(part))
            continue;
        comments(out, part.comments);
        out.put(withText("channel " + std::to_string(c + 1) + " " + std::to_string(part.instrument), part.name));
    }
    for (const Instrument &i : song.instruments) {
        using namespace soundcode;
        const auto note = static_cast<std::uint8_t>((i.reset ? counterResetMask : 0) | (i.decay ? decayMask : 0));
        comments(out, i.comments);
        out.put(withText("instrument " + std::to_string(i.number) + " " +
                             flagsText(note, i.impulse ? impulseMask : 0) + " " + resonanceText(i.resonance),
                         i.name));
    }
}

void patterns(const SongFile &song, ByteSink &out)
{
    std::string line;
    for (const Pattern &p : song.patterns) {
        out.put("\n");
        comments(out, p.comments);
        out.put("pattern " + p.name + " " + std::to_string(p.rows) + "\n");
        std::size_t next = 0;
        for (unsigned r = 0; r < p.rows; ++r) {
            if (const Comments *before = placedAt(p.rowComments, next, r))
                comments(out, *before);
            line.clear();
            for (unsigned c = 0; c < song.channels; ++c) {
                if (c > 0)
                    line += "  ";
                cell(line, p.cell(r, c, song.channels));
            }
            line += '\n';
            out.put(line);
        }
    }
}

// Sixteen names to a line, fewer where long names would make the line
// longer than a reader takes (a name is short enough to stand alone), and a
// new line at each position with comments, after them.
void order(const SongFile &song, ByteSink &out)
{
    if (song.order.empty())
        return;
    out.put("\n");
    std::size_t onLine = 0, next = 0;
    std::string line;
    for (std::size_t i = 0; i < song.order.size(); ++i) {
        const std::string &name = song.patterns[song.order[i]].name;
        const Comments *before = placedAt(song.orderComments, next, i);
        if (i == 0 || before != nullptr || onLine == namesPerOrderLine ||
            line.size() + 1 + name.size() > songlimits::lineBytes) {
            if (i > 0)
                out.put(line + "\n");
            if (before != nullptr)
                comments(out, *before);
            line = "order";
            onLine = 0;
        }
        line += " " + name;
        ++onLine;
    }
    out.put(line + "\n");
}

} // namespace

void writeSongFile(const SongFile &song, ByteSink &out)
{
    header(song, out);
    patterns(song, out);
    order(song, out);
    if (!song.comments.end.empty()) {
        out.put("\n");
        comments(out, song.comments.end);
    }
}
