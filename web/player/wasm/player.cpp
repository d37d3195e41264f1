// The engine alone as a WebAssembly module, for the embeddable player
// (web/player/src/engine.ts): soundcode in, samples out, a row at a time.
// The host copies a song in with zub_alloc, opens it, and reads each row's
// samples where zub_player_samples points. A problem (a song cut inside its
// header or a row pair, no memory) goes to the host, which throws it and
// drops the instance (web/wasm/host.h).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/bytes.h"
#include "engine/song.h"
#include "web/wasm/host.h"

#define ZUB_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

Song opened(Result<Song> song)
{
    if (!song)
        throwToHost(song.problem().what);
    return std::move(*song);
}

void throwIf(const std::optional<Problem> &problem)
{
    if (problem)
        throwToHost(problem->what);
}

} // namespace

ZUB_EXPORT(zub_alloc) std::uint8_t *zubAlloc(std::size_t n)
{
    return static_cast<std::uint8_t *>(std::malloc(n > 0 ? n : 1));
}

ZUB_EXPORT(zub_free) void zubFree(std::uint8_t *p)
{
    std::free(p);
}

// A song with its own copy of the bytes, so that it can seek back.
struct Player {
    Player(const std::uint8_t *soundcode, std::size_t size)
        : bytes(soundcode, soundcode + size), source(bytes.data(), bytes.size()), song(opened(openSong(source)))
    {
    }
    std::vector<std::uint8_t> bytes;
    MemorySource source;
    Song song;
};

ZUB_EXPORT(zub_player_open) Player *zubPlayerOpen(const std::uint8_t *soundcode, std::size_t size)
{
    return new Player(soundcode, size);
}

ZUB_EXPORT(zub_player_close) void zubPlayerClose(Player *player)
{
    delete player;
}

ZUB_EXPORT(zub_player_tempo) unsigned zubPlayerTempo(const Player *player)
{
    return player->song.tempo();
}

ZUB_EXPORT(zub_player_channels) unsigned zubPlayerChannels(const Player *player)
{
    return player->song.channelCount();
}

ZUB_EXPORT(zub_player_samples_per_row) std::uint32_t zubPlayerSamplesPerRow(const Player *player)
{
    return player->song.samplesPerRow();
}

// The rows rendered so far: the index of the next row.
ZUB_EXPORT(zub_player_row) double zubPlayerRow(const Player *player)
{
    return static_cast<double>(player->song.rows());
}

// Renders the next row into zub_player_samples; 0 once the song has ended.
ZUB_EXPORT(zub_player_next) int zubPlayerNext(Player *player)
{
    if (nextRow(player->song))
        return 1;
    throwIf(player->song.problem());
    return 0;
}

ZUB_EXPORT(zub_player_samples) const Sample *zubPlayerSamples(const Player *player)
{
    return player->song.mix();
}

// Makes row the next row to render, the song rendered again from the top
// up to it (every row depends on the echoes before it); the row reached,
// fewer where the song ends first.
ZUB_EXPORT(zub_player_seek) double zubPlayerSeek(Player *player, double row)
{
    const auto reached = seekToRow(player->song, static_cast<std::uint64_t>(std::clamp(row, 0.0, 9007199254740992.0)));
    throwIf(player->song.problem());
    return static_cast<double>(reached);
}
