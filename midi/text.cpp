#include "midi/text.h"

#include <string_view>

#include "midi/smf.h"
#include "song/song_file.h"

namespace {

// The bytes of a name that the reader cut at maxTrackName bytes, without
// the start of a UTF-8 character that the cut left behind at its end.
std::string_view withoutCutCharacter(std::string_view raw)
{
    if (raw.size() < maxTrackName)
        return raw;
    std::size_t lead = raw.size();
    while (lead > 0 && raw.size() - lead < 3 && (static_cast<unsigned char>(raw[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead == 0)
        return raw;
    const auto b = static_cast<unsigned char>(raw[lead - 1]);
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return raw.size() - (lead - 1) < length ? raw.substr(0, lead - 1) : raw;
}

} // namespace

std::string lineOfText(const std::string &name)
{
    std::string text;
    const std::string_view cut = withoutCutCharacter(name);
    const bool utf8 = isUtf8(cut);
    const std::string_view raw = utf8 ? cut : name;
    for (const char ch : raw) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b == 0x7F) {
            text.push_back(' ');
        } else if (b < 0x80 || utf8) {
            text.push_back(ch);
        } else {  // Latin-1
            text.push_back(static_cast<char>(0xC0 | (b >> 6)));
            text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}
