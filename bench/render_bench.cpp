// Rendering speed of the real engine: header reading, the row loop and the
// channel voice, on songs held in memory.
//
//   render_bench [benchmark options]      the table
//   render_bench --write-song FILE        writes the fixed 16-channel song
//                                         that scripts/bench counts
//                                         instructions on
//   render_bench --write-songs DIR        writes every song of the table as
//                                         DIR/NAME.sc ("/" in a name as "-"),
//                                         for the WebAssembly benchmark

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/songs.h"
#include "common/bytes.h"
#include "engine/song.h"

namespace {

const SongShape fixedSong = {16, 40, false, false, false, 0, true};

void renderSong(benchmark::State &state, const SongShape &shape)
{
    const std::vector<std::uint8_t> bytes = makeSong(shape);
    std::uint64_t channelSamples = 0;
    double audioSeconds = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        MemorySource source(bytes.data(), bytes.size());
        Song song = openSong(source);
        while (nextRow(song)) {
            benchmark::DoNotOptimize(song.mix()[0]);
            channelSamples += std::uint64_t{song.samplesPerRow()} * song.channelCount();
            audioSeconds += song.samplesPerRow() / 22000.0;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Rendering time per channel-sample in nanoseconds, and seconds of audio
    // rendered per second.
    state.counters["ns_per_chsample"] = seconds * 1e9 / static_cast<double>(channelSamples);
    state.counters["x_realtime"] = audioSeconds / seconds;
}

// name, shape
const std::pair<const char *, SongShape> shapes[] = {
    {"1ch/pulse/plain/k0", {1, 60, false, false, false, 0, false}},
    {"1ch/impulse/plain/k0", {1, 60, true, false, false, 0, false}},
    {"16ch/mixed", fixedSong},
    {"16ch/pulse/plain/k0", {16, 20, false, false, false, 0, false}},
    {"16ch/pulse/plain/k63", {16, 20, false, false, false, 63, false}},
    {"16ch/impulse/plain/k0", {16, 20, true, false, false, 0, false}},
    {"16ch/pulse/glide/k0", {16, 20, false, true, false, 0, false}},
    {"16ch/pulse/decay/k0", {16, 20, false, false, true, 0, false}},
    {"16ch/impulse/glide+decay/k63", {16, 20, true, true, true, 63, false}},
    {"127ch/mixed", {127, 10, false, false, false, 0, true}},
};

bool writeSong(const std::string &path, const SongShape &shape)
{
    const auto bytes = makeSong(shape);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-song") == 0)
        return writeSong(argv[2], fixedSong) ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "--write-songs") == 0) {
        for (const auto &[name, shape] : shapes) {
            std::string file = name;
            std::replace(file.begin(), file.end(), '/', '-');
            if (!writeSong(std::string(argv[2]) + "/" + file + ".sc", shape))
                return 1;
        }
        return 0;
    }
    for (const auto &[name, shape] : shapes)
        benchmark::RegisterBenchmark(name, renderSong, shape)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
