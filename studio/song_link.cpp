/*
 * Packs a song into the fragment of an address: the bytes are deflated, then spelled in base64url,
 * behind a prefix that tells a song file from soundcode.
 */
#include "studio/song_link.h"

#include <vector>
#include <zlib.h>

#include "common/fail.h"

std::string toBase64Url(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    // The exact length without padding: 1, 2 and 3 bytes give 2, 3 and 4 digits.
    text.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        text += {digits[v >> 18], digits[v >> 12 & 63], digits[v >> 6 & 63], digits[v & 63]};
    }
    // A byte left over fills one digit and two bits of the next, the rest being zeros: 0xFF
    // becomes "_w".
    if (bytes.size() - i == 1) {
        const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        text += {digits[v >> 18], digits[v >> 12 & 63]};
    } else if (bytes.size() - i == 2) {
        const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8;
        text += {digits[v >> 18], digits[v >> 12 & 63], digits[v >> 6 & 63]};
    }
    return text;
}

namespace {

// Raw deflate (no zlib header), as the page's deflate-raw streams take it.
std::vector<std::uint8_t> deflateRaw(std::span<const std::uint8_t> bytes)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        fail("out of memory");
    // With room for deflateBound bytes the single deflate call can finish; anything but
    // Z_STREAM_END is a failure.
    std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(bytes.size())));
    stream.next_in = const_cast<Bytef *>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // total_out is read while the stream still stands, before deflateEnd.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        fail("out of memory");
    return out;
}

} // namespace

std::string songLinkFragment(std::span<const std::uint8_t> bytes, bool song)
{
    return (song ? "#song=" : "#scz=") + toBase64Url(deflateRaw(bytes));
}
