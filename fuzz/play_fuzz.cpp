// The engine on arbitrary soundcode bytes: every row it renders a stretch at
// a time must equal the same row rendered one sample at a time as the voice
// is defined. The first row is always rendered, however many channels and
// samples it has; later rows only while the input stays within a budget of
// channel-samples, so that one input stays fast.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/bytes.h"
#include "engine/song.h"
#include "engine/voice_definition.h"
#include "fuzz/fail_throws.h"

namespace {
constexpr std::uint64_t channelSampleBudget = 200000;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    MemorySource blocksInput(data, size), definitionInput(data, size);
    try {
        RenderOptions perSample;
        perSample.voice = playChannelPerSample;
        Song blocks = openSong(blocksInput);
        Song definition = openSong(definitionInput, nullptr, perSample);
        const std::uint64_t perRow = std::uint64_t{blocks.samplesPerRow()} * blocks.channelCount();
        std::uint64_t rendered = 0;
        while (rendered == 0 || rendered + perRow <= channelSampleBudget) {
            const bool more = nextRow(blocks);
            if (nextRow(definition) != more)
                std::abort();
            if (!more)
                break;
            if (std::memcmp(blocks.mix(), definition.mix(),
                            blocks.samplesPerRow() * sizeof(Sample)) != 0)
                std::abort();
            for (unsigned c = 0; c < blocks.channelCount(); ++c) {
                const Channel &a = channelState(blocks, c), &b = channelState(definition, c);
                if (a.counter != b.counter || a.lastPeriod != b.lastPeriod)
                    std::abort();
            }
            rendered += perRow;
        }
    } catch (const Failure &f) {
        if (std::strcmp(f.message, "unexpected end of file") != 0)
            std::abort();
    }
    return 0;
}
