#include "dump/zub_dump.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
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

// A row byte as the three numbers that make it: two flags and a value,
// right-aligned in two characters. The value has at most six bits, so the
// text is always six characters long; a table holds it for every byte.
constexpr std::size_t fieldsLength = 6;
using FieldsTable = std::array<std::array<char, fieldsLength>, 256>;

FieldsTable fieldsTable(std::uint8_t high, std::uint8_t low, std::uint8_t value)
{
    FieldsTable table{};
    for (unsigned b = 0; b < 256; ++b) {
        std::string text;
        const auto byte = static_cast<std::uint8_t>(b);
        number(text, bit(byte, high));
        text += ' ';
        number(text, bit(byte, low));
        text += ' ';
        number(text, byte & value, 2u);
        std::copy_n(text.begin(), fieldsLength, table[b].begin());
    }
    return table;
}

// A row's line, written straight into a buffer long enough for the
// longest: 256 channels of two fields and their spaces.
class RowLine {
public:
    void fields(const FieldsTable &table, std::uint8_t byte)
    {
        std::memcpy(text_ + length_, table[byte].data(), fieldsLength);
        length_ += fieldsLength;
    }
    void spaces(std::size_t n)
    {
        std::memset(text_ + length_, ' ', n);
        length_ += n;
    }
    // Ends the line and hands it on.
    void end(ByteSink &out)
    {
        text_[length_++] = '\n';
        out.put(reinterpret_cast<const std::uint8_t *>(text_), length_);
        length_ = 0;
    }

private:
    char text_[256 * (2 * fieldsLength + 2 + 3) + 1];
    std::size_t length_ = 0;
};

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
        if (!input.problem())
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
                if (field > 0 && !input.problem())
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
    static const FieldsTable noteFields = fieldsTable(counterResetMask, decayMask, noteMask);
    static const FieldsTable voiceFields = fieldsTable(glideMask, impulseMask, resonanceMask);
    RowLine row;
    // An output that fails ends the dump: the input may never end.
    while (!out.problem()) {
        for (unsigned c = 0; c < channels; ++c) {
            if (!input.next(byte)) {
                if (c > 0 && !input.problem())
                    row.end(out);
                return;
            }
            if (c > 0)
                row.spaces(3);
            row.fields(noteFields, byte);
            if (!input.next(byte)) {
                if (!input.problem())
                    row.end(out);
                return;
            }
            row.spaces(2);
            row.fields(voiceFields, byte);
        }
        row.end(out);
    }
}
