/*
 * Renders a soundcode stream into sample blocks, with one Song carrying the state from step to
 * step. readHeader fills it and allocates its buffers, renderRow takes one note and voice pair per
 * channel, and releaseSong frees what readHeader made. Every row reuses the same mix block, so a
 * block must be written out before the next renderRow call, the order processData keeps.
 */
#include "play/driver.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "common/fail.h"
#include "common/io.h"
#include "format/reader.h"
#include "format/soundcode.h"

namespace {

std::uint8_t headerByte(int input)
{
    std::uint8_t byte;
    if (!nextSoundcodeByte(input, byte))
        fail("unexpected end of file");
    return byte;
}

// The memory comes zeroed, so a new channel starts with counter and lastPeriod at 0, and a glide
// in its first row climbs from period 0.
template <typename T> T *allocate(std::size_t count)
{
    auto *p = static_cast<T *>(std::calloc(count, sizeof(T)));
    if (p == nullptr)
        fail("out of memory");
    return p;
}

} // namespace

void readHeader(Song &song, int input, std::FILE *text)
{
    using namespace soundcode;
    // Pointers from an earlier song are overwritten here without being freed, so releaseSong has
    // to run before a Song is reused.
    song = Song{};
    song.input = input;
    song.text = text;

    song.tempo = tempoFromByte(headerByte(input));
    song.msPer16th = msPer16th(song.tempo);
    if (text != nullptr)
        std::fprintf(text, "tempo: %dbpm -> %dmsec/16th\n", static_cast<int>(song.tempo),
                     static_cast<int>(song.msPer16th));

    song.channelCount = channelCountFromByte(headerByte(input));
    if (text != nullptr)
        std::fprintf(text, "%d channels.\n\n", static_cast<int>(song.channelCount));
    song.channels = allocate<Channel>(song.channelCount);

    for (unsigned i = 0; i < song.channelCount; ++i) {
        Channel &channel = song.channels[i];
        const std::uint8_t d = headerByte(input);
        // The delay byte counts sixteenths, so the tempo must already have been read to turn it
        // into samples.
        channel.delayLength = delayLength(d, song.msPer16th);
        // One slot more than the delay: the echo follows delayLength + 1
        // samples behind.
        channel.delayer = new_delayer(std::uint32_t{channel.delayLength} + 1);
        channel.feedback = headerByte(input);
        channel.mix = headerByte(input);
        if (text != nullptr)
            std::fprintf(text, "channel %d\ndelay time: %d 16th -> %d words\ndelay fb: %d\n"
                               "delay mix: %d\n",
                         static_cast<int>(i), static_cast<int>(d),
                         static_cast<int>(channel.delayLength), static_cast<int>(channel.feedback),
                         static_cast<int>(channel.mix));
        channel.resonator = new_resonator(resonatorLength);
    }

    song.samplesPerRow = samplesPerRow(song.msPer16th);
    song.mixBlock = allocate<Sample>(song.samplesPerRow);
    song.channelVolume = channelVolume(song.channelCount);
}

void renderRow(Song &song)
{
    // playChannel adds to what the block holds, so the previous row has to be cleared first.
    std::memset(song.mixBlock, 0, song.samplesPerRow * sizeof(Sample));
    for (unsigned i = 0; i < song.channelCount; ++i) {
        std::uint8_t note, voice;
        // Once one note byte has met the end, every later read meets it too.
        if (song.ended || !nextSoundcodeByte(song.input, note)) {
            // A file that ends right after a whole row is noticed only by channel 0 of the next
            // one: two whole rows give three blocks, the last one silent.
            song.ended = true;
            continue;
        }
        if (!nextSoundcodeByte(song.input, voice))
            fail("unexpected end of file");
        playChannel(song.mixBlock, song.samplesPerRow, song.channels[i], note, voice,
                    static_cast<float>(song.channelVolume), song.text);
    }
}

void releaseSong(Song &song)
{
    // The resonators and delayers are reached through the channel table, so they are freed before
    // it.
    for (unsigned i = 0; i < song.channelCount; ++i) {
        free_resonator(song.channels[i].resonator);
        free_delayer(song.channels[i].delayer);
    }
    std::free(song.mixBlock);
    std::free(song.channels);
    song.channels = nullptr;
    song.mixBlock = nullptr;
}

bool writeBlock(int output, const Sample *block, std::uint32_t n)
{
    if constexpr (std::endian::native == std::endian::big) {
        for (std::uint32_t i = 0; i < n; ++i) {
            // The unsigned cast keeps the bit pattern: -2 becomes 0xFFFE and goes out as FE, then
            // FF.
            const auto u = static_cast<std::uint16_t>(block[i]);
            const std::uint8_t le[2] = {static_cast<std::uint8_t>(u & 0xFF),
                                        static_cast<std::uint8_t>(u >> 8)};
            if (!writeAll(output, le, 2))
                return false;
        }
        return true;
    }
    return writeAll(output, block, std::size_t{n} * sizeof(Sample));
}

void processData(int input, int output, std::FILE *text)
{
    Song song;
    readHeader(song, input, text);
    do {
        renderRow(song);
        if (!writeBlock(output, song.mixBlock, song.samplesPerRow))
            fail("unable to write to sound device");
        if (text != nullptr)
            std::fputc('\n', text);
    } while (!song.ended);
    releaseSong(song);
}
