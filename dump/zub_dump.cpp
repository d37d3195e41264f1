#include "dump/zub_dump.h"

#include <cstdint>
#include <string>

#include "format/soundcode.h"

namespace {

unsigned bit(std::uint8_t byte, std::uint8_t mask)
{
    return (byte & mask) != 0 ? 1 : 0;
}

// A number right-aligned in at least width characters.
void number(std::string &line, unsigned value, std::size_t width = 0)
{
    const std::string digits = std::to_string(value);
    if (digits.size() < width)
        line.append(width - digits.size(), ' ');
    line += digits;
}

// Ends the line and hands it on.
void endLine(std::string &line, ByteSink &out)
{
    line.push_back('\n');
    out.put(line);
    line.clear();
}

} // namespace

void dumpSoundcode(ByteSource &input, ByteSink &out)
{
    using namespace soundcode;
    std::uint8_t byte;
    std::string line;

    // The header: tempo and channel count, then one line per channel. A
    // channel count of 256 converts back to the index byte 255.
    if (!input.next(byte))
        return;
    number(line, byte);
    if (!input.next(byte)) {
        endLine(line, out);
        return;
    }
    const unsigned channels = channelCountFromByte(byte);
    line += ' ';
    number(line, channels);
    endLine(line, out);
    for (unsigned c = 0; c < channels; ++c) {
        for (int field = 0; field < 3; ++field) {
            if (!input.next(byte)) {
                if (field > 0)
                    endLine(line, out);
                return;
            }
            if (field > 0)
                line += ' ';
            number(line, byte);
        }
        endLine(line, out);
    }

    // The rows: a note byte prints as reset, decay and note; a voice byte as
    // glide, waveform and resonance. The converter ORs the third number in,
    // so the six numbers give back both bytes exactly.
    for (;;) {
        for (unsigned c = 0; c < channels; ++c) {
            if (!input.next(byte)) {
                if (c > 0)
                    endLine(line, out);
                return;
            }
            if (c > 0)
                line += "   ";
            number(line, bit(byte, counterResetMask));
            line += ' ';
            number(line, bit(byte, decayMask));
            line += ' ';
            number(line, byte & noteMask, 2u);
            if (!input.next(byte)) {
                endLine(line, out);
                return;
            }
            line += "  ";
            number(line, bit(byte, glideMask));
            line += ' ';
            number(line, bit(byte, impulseMask));
            line += ' ';
            number(line, byte & resonanceMask, 2u);
        }
        endLine(line, out);
    }
}
