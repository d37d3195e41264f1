// The player's header reading and row rendering on arbitrary soundcode
// bytes, with the status text going to a sink. Rows stop once a run has
// rendered a few hundred thousand channel-samples, so that one input stays
// fast.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "fuzz/fail_throws.h"
#include "fuzz/memory_file.h"
#include "play/driver.h"

namespace {
constexpr std::uint64_t channelSampleBudget = 100000;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static std::FILE *sink = std::fopen("/dev/null", "w");
    int in = memoryFile(data, size);
    Song song{};
    try {
        readHeader(song, in, sink);
        std::uint64_t rendered = 0;
        const std::uint64_t perRow = std::uint64_t{song.samplesPerRow} * song.channelCount;
        while (!song.ended && rendered + perRow <= channelSampleBudget) {
            renderRow(song);
            rendered += perRow;
        }
    } catch (const Failure &f) {
        if (std::strcmp(f.message, "unexpected end of file") != 0)
            std::abort();
    }
    releaseSong(song);
    close(in);
    return 0;
}
