// libzub: the C interface of the engine (zub/zub.h). A song keeps its own
// copy of the soundcode, or the song file it read, so that it can start
// again to seek. Every problem becomes the caller's message: the engine's
// problems as they come, and running out of memory as "out of memory"
// (the library has no fail, and nothing in it exits or prints).

#include "zub/zub.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <memory>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/problem.h"
#include "engine/song.h"
#include "format/header.h"
#include "format/soundcode.h"
#include "song/flatten.h"
#include "song/song_file.h"
#include "song/song_reader.h"

namespace {

// An engine's problem on its way out to the C caller.
struct Failure {
    std::string message;
};

} // namespace

struct zub_song {
    std::vector<std::uint8_t> soundcode;  // or the song file:
    std::optional<SongFile> file;
    std::unique_ptr<ByteSource> source;
    std::optional<Song> song;
    std::uint64_t rows = 0;
    std::uint32_t at = 0;     // the next sample of the row in song->mix()
    bool rowHeld = false;     // a row is rendered and not used up
    std::bitset<256> muted;

    // The song from its first row.
    void start()
    {
        song.reset();
        if (file)
            source = std::make_unique<FlatteningSource>(*file);
        else
            source = std::make_unique<MemorySource>(soundcode.data(), soundcode.size());
        RenderOptions options;
        options.muted = muted;
        Result<Song> opened = openSong(*source, nullptr, options);
        if (!opened)
            throw Failure{opened.problem().what};
        song.emplace(std::move(*opened));
        at = 0;
        rowHeld = false;
    }
};

namespace {

void say(const std::string &message, char *error, std::size_t size)
{
    if (error == nullptr || size == 0)
        return;
    const std::size_t n = std::min(message.size(), size - 1);
    std::memcpy(error, message.data(), n);
    error[n] = '\0';
}

// A soundcode file whole: the header complete and no row pair cut (the
// programs render up to such a cut and then stop; a library caller would
// get a song that ends in a failure). The rows it plays.
bool checkSoundcode(const std::vector<std::uint8_t> &bytes, std::uint64_t &rows, std::string &problem)
{
    const Result<soundcode::Header> header = soundcode::readHeader(bytes.data(), bytes.size());
    if (!header) {
        problem = header.problem().what;
        return false;
    }
    const std::uint64_t pairs = (bytes.size() - header->size()) / soundcode::pairSize;
    if ((bytes.size() - header->size()) % soundcode::pairSize != 0) {
        problem = "the file is cut between the note byte and the voice byte of row " +
                  std::to_string(pairs / header->channelCount) + ", channel " +
                  std::to_string(pairs % header->channelCount + 1);
        return false;
    }
    rows = (bytes.size() - header->size()) / soundcode::rowSize(header->channelCount) + 1;
    return true;
}

template <typename F> auto guarded(F f, std::string &problem) -> decltype(f())
{
    try {
        return f();
    } catch (const Failure &failure) {
        problem = failure.message;
    } catch (const std::exception &) {
        // std::bad_alloc, or a container's length_error on the way to it.
        problem = "out of memory";
    }
    return {};
}

} // namespace

// The interface, the only code built visible (zub.map names it too).
#pragma GCC visibility push(default)
extern "C" {

zub_song *zub_open(const void *data, std::size_t size, char *error, std::size_t error_size)
{
    std::string problem;
    zub_song *opened = guarded(
        [&]() -> zub_song * {
            auto song = std::make_unique<zub_song>();
            const auto *bytes = static_cast<const std::uint8_t *>(data);
            // A MIDI file would play as soundcode: a second of noise.
            if (size >= 4 && std::memcmp(bytes, "MThd", 4) == 0) {
                problem = "a MIDI file: import it with zub_import first";
                return nullptr;
            }
            if (size > 0 && looksLikeSongFile(bytes, std::min<std::size_t>(size, 64))) {
                SongFile file;
                SongProblem reading;
                if (!readSongFile(std::string_view(reinterpret_cast<const char *>(bytes), size), file, reading)) {
                    problem = "line " + std::to_string(reading.line) + ": error: " + reading.what;
                    return nullptr;
                }
                song->rows = (flattenedSize(file) - soundcode::headerSize(file.channels)) /
                                 soundcode::rowSize(file.channels) + 1;
                song->file = std::move(file);
            } else {
                song->soundcode.assign(bytes, bytes + size);
                if (!checkSoundcode(song->soundcode, song->rows, problem))
                    return nullptr;
            }
            song->start();
            return song.release();
        },
        problem);
    if (opened == nullptr)
        say(problem, error, error_size);
    return opened;
}

std::size_t zub_render(zub_song *song, std::int16_t *out, std::size_t frames)
{
    std::string problem;
    return guarded(
        [&]() -> std::size_t {
            std::size_t done = 0;
            while (done < frames) {
                if (!song->rowHeld) {
                    if (!nextRow(*song->song))
                        break;
                    song->rowHeld = true;
                    song->at = 0;
                }
                const std::uint32_t row = song->song->samplesPerRow();
                const std::size_t n = std::min<std::size_t>(frames - done, row - song->at);
                std::memcpy(out + done, song->song->mix() + song->at, n * sizeof(std::int16_t));
                done += n;
                song->at += static_cast<std::uint32_t>(n);
                if (song->at == row)
                    song->rowHeld = false;
            }
            return done;
        },
        problem);
}

void zub_close(zub_song *song)
{
    delete song;
}

unsigned zub_channels(const zub_song *song)
{
    return song->song->channelCount();
}

unsigned zub_tempo(const zub_song *song)
{
    return song->song->tempo();
}

std::uint32_t zub_samples_per_row(const zub_song *song)
{
    return song->song->samplesPerRow();
}

std::uint64_t zub_rows(const zub_song *song)
{
    return song->rows;
}

std::uint64_t zub_row(const zub_song *song)
{
    return song->song->rows() - (song->rowHeld ? 1 : 0);
}

std::uint64_t zub_seek(zub_song *song, std::uint64_t row)
{
    std::string problem;
    return guarded(
        [&]() -> std::uint64_t {
            song->start();
            return seekToRow(*song->song, std::min(row, song->rows));
        },
        problem);
}

int zub_mute(zub_song *song, unsigned channel, int muted)
{
    if (channel >= song->song->channelCount())
        return 0;
    song->muted[channel] = muted != 0;
    RenderOptions options = song->song->options();
    options.muted = song->muted;
    setOptions(*song->song, options);
    return 1;
}

const char *zub_version(void)
{
    return ZUB_VERSION;
}

} // extern "C"
#pragma GCC visibility pop
