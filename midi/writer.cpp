#include "midi/writer.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>

#include "format/soundcode.h"

namespace importing {

namespace {

constexpr std::uint8_t loudVelocity = 112, softVelocity = 48;

} // namespace

std::uint8_t resonanceOf(const Note &n, unsigned resonance)
{
    if (const DrumPreset *preset = n.preset())
        return preset->resonance;
    if (n.velocity >= loudVelocity)
        return static_cast<std::uint8_t>(resonance + (64 - resonance) / 2);
    if (n.velocity < softVelocity)
        return static_cast<std::uint8_t>(resonance * 3 / 4);
    return static_cast<std::uint8_t>(resonance);
}

std::vector<std::uint8_t> writeSoundcode(const std::vector<Note> &notes, unsigned tempo, unsigned channels,
                                         std::uint64_t rows, const ImportOptions &options,
                                         std::vector<ImportedPart> &parts)
{
    using namespace soundcode;
    std::vector<std::uint8_t> song;
    song.push_back(static_cast<std::uint8_t>(tempo));
    song.push_back(static_cast<std::uint8_t>(channels - 1));
    for (unsigned c = 0; c < channels; ++c)
        song.insert(song.end(), {options.echoDelay, options.echoFeedback, options.echoMix});
    // Within maxRows the song fits any size_t.
    song.resize(static_cast<std::size_t>(pairOffset(channels, rows, 0)), 0);
    auto at = [&](std::uint64_t row, unsigned channel) {
        return static_cast<std::size_t>(pairOffset(channels, row, channel));
    };
    // In the order notes start, so that a soft note sees the row before it
    // on its channel.
    std::vector<std::uint32_t> order;
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (!notes[i].dropped)
            order.push_back(static_cast<std::uint32_t>(i));
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::tie(notes[a].start, a) < std::tie(notes[b].start, b);
    });
    // Per name of a part (parts of one name are one instrument), how often
    // each first row's flags and voice come.
    std::map<std::string, std::size_t> names;
    std::vector<std::size_t> nameOf(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p)
        nameOf[p] = names.emplace(parts[p].name, names.size()).first->second;
    std::vector<std::map<std::pair<std::uint8_t, std::uint8_t>, std::size_t>> sounds(names.size());
    for (std::uint32_t i : order) {
        const Note &n = notes[i];
        const DrumPreset *preset = n.preset();
        const bool impulse = preset ? preset->impulse : options.impulse || n.percussion;
        const bool decay = options.decay || n.percussion;
        const auto voice = static_cast<std::uint8_t>((impulse ? impulseMask : 0) | resonanceOf(n, options.resonance));
        // A soft note starts without a new attack where its channel moves
        // from another note or a rest; a repeated note keeps its reset.
        const bool sameBefore = n.start > 0 && (song[at(n.start - 1, n.channel)] & noteMask) == n.pitch;
        const bool reset = n.velocity >= softVelocity || sameBefore;
        for (std::uint64_t row = n.start; row < n.end; ++row) {
            const std::size_t p = at(row, n.channel);
            song[p] = static_cast<std::uint8_t>(n.pitch | (row == n.start && reset ? counterResetMask : 0) |
                                                (decay && row + 1 == n.end ? decayMask : 0));
            song[p + 1] = voice;
        }
        const auto flags = static_cast<std::uint8_t>(song[at(n.start, n.channel)] & (counterResetMask | decayMask));
        ++sounds[nameOf[n.part]][{flags, voice}];
    }
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const auto &counts = sounds[nameOf[p]];
        if (counts.empty())
            continue;
        auto most = counts.begin();
        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (it->second > most->second)
                most = it;
        parts[p].noteFlags = most->first.first;
        parts[p].voice = most->first.second;
    }
    return song;
}

} // namespace importing
