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

// A row byte as the three numbers that make it: two flags and a value.
void byteFields(std::string &line, std::uint8_t byte, std::uint8_t high, std::uint8_t low,
                std::uint8_t value)
{
    number(line, bit(byte, high));
    line += ' ';
    number(line, bit(byte, low));
    line += ' ';
    number(line, byte & value, 2u);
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
            byteFields(line, byte, counterResetMask, decayMask, noteMask);
            if (!input.next(byte)) {
                endLine(line, out);
                return;
            }
            line += "  ";
            byteFields(line, byte, glideMask, impulseMask, resonanceMask);
        }
        endLine(line, out);
    }
}
