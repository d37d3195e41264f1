// Rendering speed of the real engine: header reading, the row loop and the
// channel voice, on songs held in memory.
//
//   render_bench [benchmark options]      the table
//   render_bench --write-song FILE        writes the fixed 16-channel song
//                                         that scripts/bench counts
//                                         instructions on

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "bench/songs.h"
#include "play/driver.h"

namespace {

const SongShape fixedSong = {16, 40, false, false, false, 0, true};

int memoryFile(const std::vector<std::uint8_t> &bytes)
{
    int fd = memfd_create("zub-bench", 0);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    return fd;
}

void renderSong(benchmark::State &state, const SongShape &shape)
{
    const int fd = memoryFile(makeSong(shape));
    std::uint64_t channelSamples = 0;
    double audioSeconds = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        lseek(fd, 0, SEEK_SET);
        Song song;
        readHeader(song, fd, nullptr);
        do {
            renderRow(song);
            benchmark::DoNotOptimize(song.mixBlock[0]);
            channelSamples += std::uint64_t{song.samplesPerRow} * song.channelCount;
            audioSeconds += song.samplesPerRow / 22000.0;
        } while (!song.ended);
        releaseSong(song);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    close(fd);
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

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-song") == 0) {
        const auto bytes = makeSong(fixedSong);
        std::FILE *f = std::fopen(argv[2], "wb");
        if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
            return 1;
        return std::fclose(f) == 0 ? 0 : 1;
    }
    for (const auto &[name, shape] : shapes)
        benchmark::RegisterBenchmark(name, renderSong, shape)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
