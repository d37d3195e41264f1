#include "dump/zub_dump.h"

#include <cstdint>

#include "format/reader.h"
#include "format/soundcode.h"

namespace {

int bit(std::uint8_t byte, std::uint8_t mask)
{
    return (byte & mask) != 0 ? 1 : 0;
}

} // namespace

void dumpSoundcode(int input, std::FILE *out)
{
    using namespace soundcode;
    std::uint8_t byte;

    // The header: tempo and channel count, then one line per channel. A
    // channel count of 256 converts back to the index byte 255.
    if (!nextSoundcodeByte(input, byte))
        return;
    std::fprintf(out, "%d", int{byte});
    if (!nextSoundcodeByte(input, byte)) {
        std::fputc('\n', out);
        return;
    }
    const unsigned channels = channelCountFromByte(byte);
    std::fprintf(out, " %u\n", channels);
    for (unsigned c = 0; c < channels; ++c) {
        for (int field = 0; field < 3; ++field) {
            if (!nextSoundcodeByte(input, byte)) {
                if (field > 0)
                    std::fputc('\n', out);
                return;
            }
            std::fprintf(out, field == 0 ? "%d" : " %d", int{byte});
        }
        std::fputc('\n', out);
    }

    // The rows: a note byte prints as reset, decay and note; a voice byte as
    // glide, waveform and resonance. The converter ORs the third number in,
    // so the six numbers give back both bytes exactly.
    for (;;) {
        for (unsigned c = 0; c < channels; ++c) {
            if (!nextSoundcodeByte(input, byte)) {
                if (c > 0)
                    std::fputc('\n', out);
                return;
            }
            std::fprintf(out, "%s%d %d %2d", c == 0 ? "" : "   ", bit(byte, counterResetMask),
                         bit(byte, decayMask), byte & noteMask);
            if (!nextSoundcodeByte(input, byte)) {
                std::fputc('\n', out);
                return;
            }
            std::fprintf(out, "  %d %d %2d", bit(byte, glideMask), bit(byte, impulseMask),
                         byte & resonanceMask);
        }
        std::fputc('\n', out);
    }
}
