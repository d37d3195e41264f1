// The engine on arbitrary soundcode bytes: every row the block path renders,
// on each instruction set the machine runs (dsp/simd.h), must equal the same
// row rendered one sample at a time as the voice is defined, and leave the
// same state in every channel.
//
// What one input costs is bounded, whatever its header asks for, so that
// the fuzzer runs through many inputs of kilobytes: every row of the input
// is played, but each channel's row only for its first rowLength samples
// (the rest of the mix block stays silent), rowLength being the row's own
// length where the input is short and shrinking as it grows, so that the
// input's channel-rows take at most channelSampleBudget samples in all. A
// slow tempo still makes the song clear a long mix block for every row
// (330000 samples at tempo 1): rows stop once mixSampleBudget such samples
// have been cleared, so such songs play fewer rows.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "dsp/simd.h"
#include "engine/song.h"
#include "engine/testing.h"
#include "engine/voice.h"
#include "engine/voice_definition.h"
#include "format/soundcode.h"

namespace {

constexpr std::uint64_t channelSampleBudget = 8192;
constexpr std::uint64_t mixSampleBudget = 1u << 17;
// After every row the channels' counters, periods, positions, sums and
// windows are compared, and at the end their rings slot by slot, unless
// they hold more than this many samples in all.
constexpr std::uint64_t ringSampleBudget = 1u << 20;

std::uint32_t rowLength = 0;

ChannelStatus shortBlocks(Sample *mix, std::uint32_t n, Channel &channel, std::uint8_t noteByte,
                          std::uint8_t voiceByte, float volume, bool audible, bool measurePeak)
{
    return playChannel(mix, std::min(n, rowLength), channel, noteByte, voiceByte, volume, audible,
                       measurePeak);
}

ChannelStatus shortDefinition(Sample *mix, std::uint32_t n, Channel &channel,
                              std::uint8_t noteByte, std::uint8_t voiceByte, float volume,
                              bool audible, bool measurePeak)
{
    return playChannelPerSample(mix, std::min(n, rowLength), channel, noteByte, voiceByte, volume,
                                audible, measurePeak);
}

template <typename Block> bool sameRing(const Block &a, const Block &b)
{
    return a.capacity == b.capacity &&
           std::equal(a.ring.get(), a.ring.get() + a.capacity, b.ring.get());
}

bool sameSmoothener(const Smoothener &a, const Smoothener &b, bool rings)
{
    return a.sum == b.sum && a.position == b.position && a.lastWindow == b.lastWindow &&
           (!rings || sameRing(a, b));
}

bool sameDelayer(const Delayer &a, const Delayer &b, bool rings)
{
    return a.position == b.position && (!rings || sameRing(a, b));
}

bool sameState(const Channel &a, const Channel &b, bool rings)
{
    return a.counter == b.counter && a.lastPeriod == b.lastPeriod &&
           sameSmoothener(a.resonator.inputSmoothener, b.resonator.inputSmoothener, rings) &&
           sameSmoothener(a.resonator.differenceSmoothener, b.resonator.differenceSmoothener,
                          rings) &&
           sameDelayer(a.resonator.halfDelay, b.resonator.halfDelay, rings) &&
           sameDelayer(a.resonator.fullDelay, b.resonator.fullDelay, rings) &&
           sameDelayer(a.delayer, b.delayer, rings);
}

void check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::vector<Simd> simds;
    for (const Simd simd : everySimd)
        if (simdAvailable(simd))
            simds.push_back(simd);
    MemorySource definitionInput(data, size);
    Result<Song> opened = openSong(definitionInput);
    if (!opened) {
        // The only problem of a header in memory: it is cut.
        check(opened.problem().kind == Problem::Kind::cut);
        return 0;
    }
    Song &definition = *opened;
    useVoice(definition, shortDefinition);
    {
        // The header is whole: one song per instruction set beside it.
        std::vector<MemorySource> inputs(simds.size(), MemorySource(data, size));
        std::vector<Song> blocks;
        for (MemorySource &input : inputs) {
            Result<Song> song = openSong(input);
            check(bool(song));
            blocks.push_back(std::move(*song));
            useVoice(blocks.back(), shortBlocks);
        }

        const unsigned channels = definition.channelCount();
        const std::uint32_t samplesPerRow = definition.samplesPerRow();
        const std::uint64_t rows =
            (size - soundcode::headerSize(channels)) / soundcode::rowSize(channels) + 1;
        rowLength = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
            channelSampleBudget / (rows * channels), 1, samplesPerRow));
        const std::uint64_t rowsToPlay =
            std::max<std::uint64_t>(1, mixSampleBudget / samplesPerRow);

        std::uint64_t ringSamples = 0;
        for (unsigned c = 0; c < channels; ++c)
            ringSamples += channelState(definition, c).delayer.capacity + 4 * (resonatorLength + 1);
        const bool rings = ringSamples <= ringSampleBudget;

        for (std::uint64_t row = 0; row < rowsToPlay; ++row) {
            const bool more = nextRow(definition);
            for (std::size_t k = 0; k < simds.size(); ++k) {
                useSimd(simds[k]);
                check(nextRow(blocks[k]) == more);
                if (more)
                    check(std::memcmp(blocks[k].mix(), definition.mix(),
                                      std::size_t{rowLength} * sizeof(Sample)) == 0);
            }
            if (!more) {
                // A song that stops early stops alike on every path: its
                // pair is cut in two.
                check(!definition.problem() || definition.problem()->kind == Problem::Kind::cut);
                for (const Song &song : blocks)
                    check(bool(song.problem()) == bool(definition.problem()));
                break;
            }
            for (unsigned c = 0; c < channels; ++c)
                for (const Song &song : blocks)
                    check(sameState(channelState(song, c), channelState(definition, c), false));
        }
        for (unsigned c = 0; c < channels; ++c)
            for (const Song &song : blocks)
                check(sameState(channelState(song, c), channelState(definition, c), rings));
    }
    return 0;
}
