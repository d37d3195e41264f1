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

void textLine(ByteSink &out, const char *keyword, const std::string &text)
{
    const std::string t = trimmed(text);
    if (!t.empty())
        out.put(std::string(keyword) + " " + t + "\n");
}

void cell(std::string &line, const Cell &c)
{
    line += c.hold ? "... .... .." : pairText(c.note, c.voice);
}

} // namespace

void writeSongFile(const SongFile &song, ByteSink &out)
{
    out.put("zubsong 1\n");
    textLine(out, "title", song.title);
    textLine(out, "author", song.author);
    out.put("tempo " + std::to_string(song.tempo) + "\n");
    out.put("channels " + std::to_string(song.channels) + "\n");
    for (unsigned c = 0; c < song.channels; ++c) {
        const ChannelEcho &e = song.echoes[c];
        if (e != ChannelEcho{})
            out.put("echo " + std::to_string(c + 1) + " " + std::to_string(e.delay) + " " +
                    std::to_string(e.feedback) + " " + std::to_string(e.mix) + "\n");
    }
    for (const Instrument &i : song.instruments) {
        using namespace soundcode;
        const auto note = static_cast<std::uint8_t>((i.reset ? counterResetMask : 0) | (i.decay ? decayMask : 0));
        std::string line = "instrument " + std::to_string(i.number) + " " +
                           flagsText(note, i.impulse ? impulseMask : 0) + " " + resonanceText(i.resonance);
        if (const std::string name = trimmed(i.name); !name.empty())
            line += " " + name;
        out.put(line + "\n");
    }

    std::string line;
    for (const Pattern &p : song.patterns) {
        out.put("\npattern " + p.name + " " + std::to_string(p.rows) + "\n");
        for (unsigned r = 0; r < p.rows; ++r) {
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

    // Sixteen names to a line, fewer where long names would make the line
    // longer than a reader takes (a name is short enough to stand alone).
    std::size_t onLine = 0;
    line = "\norder";
    for (std::size_t i = 0; i < song.order.size(); ++i) {
        const std::string &name = song.patterns[song.order[i]].name;
        if (onLine == namesPerOrderLine || (onLine > 0 && line.size() + 1 + name.size() > songlimits::lineBytes)) {
            out.put(line + "\n");
            line = "order";
            onLine = 0;
        }
        line += " " + name;
        ++onLine;
    }
    if (onLine > 0)
        out.put(line + "\n");
}
