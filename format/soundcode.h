#pragma once

// The soundcode layout shared by every program.
//
// A soundcode file is a flat byte sequence: a header of 2 + 3N bytes (tempo,
// last channel index, then delay time, feedback and mix for each of the N
// channels) followed by rows until the end of the file. A row holds one
// (note byte, voice byte) pair per channel, in channel order. There is no
// magic number, no length field and no checksum.

#include <cstddef>
#include <cstdint>

namespace soundcode {

// Header offsets.
inline constexpr unsigned tempoOffset = 0;
inline constexpr unsigned lastChannelIndexOffset = 1;
inline constexpr unsigned channelEntrySize = 3;  // delay time, feedback, mix
constexpr unsigned delayTimeOffset(unsigned c) { return 2 + channelEntrySize * c; }
constexpr unsigned feedbackOffset(unsigned c) { return delayTimeOffset(c) + 1; }
constexpr unsigned mixOffset(unsigned c) { return delayTimeOffset(c) + 2; }
constexpr unsigned headerSize(unsigned channels) { return delayTimeOffset(channels); }

// The channel whose entry holds header byte offset (from delayTimeOffset(0)
// on), and which of its three bytes it is: 0 delay time, 1 feedback, 2 mix.
constexpr unsigned entryChannel(std::uint64_t offset)
{
    return static_cast<unsigned>((offset - delayTimeOffset(0)) / channelEntrySize);
}
constexpr unsigned entryField(std::uint64_t offset)
{
    return static_cast<unsigned>((offset - delayTimeOffset(0)) % channelEntrySize);
}

// Rows: a (note byte, voice byte) pair per channel.
inline constexpr unsigned pairSize = 2;
constexpr std::uint64_t rowSize(unsigned channels) { return std::uint64_t{pairSize} * channels; }
// Where the pair of channel c in row r starts, in a song of the given
// number of channels.
constexpr std::uint64_t pairOffset(unsigned channels, std::uint64_t row, unsigned c)
{
    return headerSize(channels) + rowSize(channels) * row + std::uint64_t{pairSize} * c;
}

// Both bytes of a pair hold two flags and a six-bit value.
inline constexpr std::uint8_t highFlagMask = 0x80;
inline constexpr std::uint8_t lowFlagMask = 0x40;
inline constexpr std::uint8_t valueMask = 0x3F;
inline constexpr unsigned largestValue = valueMask;  // 63
// Note byte.
inline constexpr std::uint8_t counterResetMask = highFlagMask;
inline constexpr std::uint8_t decayMask = lowFlagMask;
inline constexpr std::uint8_t noteMask = valueMask;
// Voice byte.
inline constexpr std::uint8_t glideMask = highFlagMask;
inline constexpr std::uint8_t impulseMask = lowFlagMask;
inline constexpr std::uint8_t resonanceMask = valueMask;

inline constexpr unsigned defaultTempo = 138;
inline constexpr unsigned sampleRate = 22000;
inline constexpr unsigned samplesPerMillisecond = 22;
// The amplitude budget that the channels share.
inline constexpr int amplitudeBudget = 3328;

// Tempo byte 0 means the default tempo.
constexpr unsigned tempoFromByte(std::uint8_t byte)
{
    return byte == 0 ? defaultTempo : byte;
}

// The last channel index byte is read as unsigned: 1 to 256 channels.
constexpr unsigned channelCountFromByte(std::uint8_t byte)
{
    return unsigned{byte} + 1;
}

// 60000 / (tempo x 4), integer division, held in 16 bits. tempo is 1..255.
constexpr std::uint16_t msPer16th(unsigned tempo)
{
    return static_cast<std::uint16_t>(60000u / (tempo * 4u));
}

constexpr std::uint32_t samplesPerRow(std::uint16_t msPer16th)
{
    return samplesPerMillisecond * std::uint32_t{msPer16th};
}

// The echo length in samples keeps only the low 16 bits of the product.
inline constexpr std::uint32_t longestDelayLength = 0xFFFF;
constexpr std::uint16_t delayLength(std::uint8_t delayTime, std::uint16_t msPer16th)
{
    return static_cast<std::uint16_t>(std::uint32_t{delayTime} * msPer16th *
                                      samplesPerMillisecond);
}

// Channel volume: the amplitude budget divided among the channels.
constexpr std::int16_t channelVolume(unsigned channels)
{
    return static_cast<std::int16_t>(amplitudeBudget / static_cast<int>(channels));
}

// Resonator length for resonance control k: 64 for k = 0, 63 - k otherwise.
constexpr std::uint16_t resonanceLength(unsigned k)
{
    return static_cast<std::uint16_t>(((63 - static_cast<int>(k)) * 64) / 63);
}

} // namespace soundcode
