// Rendering speed of the real engine: header reading, the row loop and the
// channel voice, on songs held in memory; and, as the yardstick for the
// 127-channel song, the same song through the per-sample definition of the
// voice.
//
//   render_bench [benchmark options]      the table
//   render_bench --write-songs DIR        writes every song of the table as
//                                         DIR/NAME.sc ("/" in a name as "-",
//                                         so names have no "-" of their own),
//                                         and its header alone as
//                                         DIR/header/NAME.sc, for the
//                                         instruction counts and the
//                                         WebAssembly benchmark
//   render_bench --render FILE [per-sample]
//                                         renders a song file once, for
//                                         counting instructions with
//                                         callgrind

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/songs.h"
#include "common/bytes.h"
#include "engine/song.h"
#include "engine/testing.h"
#include "engine/voice_definition.h"

namespace {

// Renders a song to its end with a voice; the channel-samples rendered.
std::uint64_t render(const std::vector<std::uint8_t> &bytes, Voice voice)
{
    MemorySource source(bytes.data(), bytes.size());
    Result<Song> opened = openSong(source);
    if (!opened)
        return 0;
    Song &song = *opened;
    useVoice(song, voice);
    std::uint64_t channelSamples = 0;
    while (nextRow(song)) {
        benchmark::DoNotOptimize(song.mix()[0]);
        channelSamples += std::uint64_t{song.samplesPerRow()} * song.channelCount();
    }
    return channelSamples;
}

void renderSong(benchmark::State &state, const SongShape &shape, Voice voice)
{
    const std::vector<std::uint8_t> bytes = makeSong(shape);
    std::uint64_t channelSamples = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
        channelSamples += render(bytes, voice);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Rendering time per channel-sample in nanoseconds, and seconds of audio
    // rendered per second.
    const double audioSeconds = static_cast<double>(channelSamples) / shape.channels / 22000.0;
    state.counters["ns_per_chsample"] = seconds * 1e9 / static_cast<double>(channelSamples);
    state.counters["x_realtime"] = audioSeconds / seconds;
}

const SongShape mixed127 = {127, 10, false, false, false, 0, SongShape::mixed};

// name, shape
const std::pair<const char *, SongShape> shapes[] = {
    {"1ch/pulse/plain/k0", {1, 60, false, false, false, 0}},
    {"1ch/impulse/plain/k0", {1, 60, true, false, false, 0}},
    {"16ch/mixed", {16, 40, false, false, false, 0, SongShape::mixed}},
    {"16ch/glide+decay/always", {16, 40, false, false, false, 0, SongShape::moving}},
    {"16ch/rests", {16, 80, false, false, false, 0, SongShape::resting}},
    // A note and then rests, behind echoes of 32 sixteenths (40832 samples)
    // at tempo 255 without feedback: silent after their one pass.
    {"16ch/rests/echo32@255", {16, 200, false, false, false, 0, SongShape::resting, 255, 32, 0, 1}},
    {"16ch/pulse/plain/k0", {16, 20, false, false, false, 0}},
    {"16ch/pulse/plain/k63", {16, 20, false, false, false, 63}},
    {"16ch/impulse/plain/k0", {16, 20, true, false, false, 0}},
    {"16ch/pulse/glide/k0", {16, 20, false, true, false, 0}},
    {"16ch/pulse/decay/k0", {16, 20, false, false, true, 0}},
    {"16ch/impulse/glide+decay/k63", {16, 20, true, true, true, 63}},
    {"127ch/mixed", mixed127},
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
    if (argc == 3 && std::strcmp(argv[1], "--write-songs") == 0) {
        const std::string dir = argv[2];
        if (mkdir((dir + "/header").c_str(), 0777) != 0 && errno != EEXIST)
            return 1;
        for (const auto &[name, shape] : shapes) {
            std::string file = name;
            std::replace(file.begin(), file.end(), '/', '-');
            SongShape header = shape;
            header.rows = 0;
            if (!writeSong(dir + "/" + file + ".sc", shape) ||
                !writeSong(dir + "/header/" + file + ".sc", header))
                return 1;
        }
        return 0;
    }
    // The long 127-channel song of the AVX-512 comparison, and 4000 rows of
    // one channel for counting write calls.
    if (argc == 3 && std::strcmp(argv[1], "--write-long-song") == 0) {
        SongShape longer = mixed127;
        longer.rows = 1000;
        return writeSong(argv[2], longer) ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "--write-rows-song") == 0)
        return writeSong(argv[2], {1, 4000, false, false, false, 5}) ? 0 : 1;
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--render") == 0) {
        std::ifstream in(argv[2], std::ios::binary);
        if (!in)
            return 1;
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        const bool perSample = argc == 4 && std::strcmp(argv[3], "per-sample") == 0;
        render(bytes, perSample ? playChannelPerSample : playChannel);
        return 0;
    }
    for (const auto &[name, shape] : shapes)
        benchmark::RegisterBenchmark(name, renderSong, shape, playChannel)
            ->Unit(benchmark::kMillisecond);
    // A straightforward per-sample rendering of the same definition: what
    // the engine's speed-up is measured against.
    benchmark::RegisterBenchmark("127ch/mixed/per-sample", renderSong, mixed127,
                                 playChannelPerSample)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
