/*
 * Checks a song's stamp by hashing its flattened bytes and the samples they render to. A CheckLine
 * compares the soundcode hash when it is built, and only a match makes it want samples. These come
 * through add, or from renderAndFinish, which renders by itself; finish then compares their hash
 * with the stamped one. The song is held by pointer, so it must outlive the CheckLine.
 */
#include "check/song_check.h"

#include <bit>

#include "engine/song.h"
#include "song/flatten.h"

namespace {

// Hashes what is put on it.
class HashingSink : public ByteSink {
public:
    using ByteSink::put;
    void put(const std::uint8_t *bytes, std::size_t n) override { hash.update(bytes, n); }
    Sha256 hash;
};

} // namespace

void SampleHash::add(const Sample *samples, std::uint32_t n)
{
    // In little-endian memory the samples already lie in the byte order to be hashed, so they go
    // in without a copy.
    if constexpr (std::endian::native == std::endian::little) {
        hash_.update(samples, std::size_t{n} * sizeof(Sample));
    } else {
        std::uint8_t bytes[2 * stretchLength];
        for (std::uint32_t done = 0; done < n;) {
            // At most stretchLength samples at a time, so that the fixed buffer holds them
            // whatever n is.
            const std::uint32_t k = std::min(n - done, stretchLength);
            for (std::uint32_t i = 0; i < k; ++i) {
                const auto v = static_cast<std::uint16_t>(samples[done + i]);
                bytes[2 * i] = static_cast<std::uint8_t>(v);
                bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
            }
            hash_.update(bytes, 2 * std::size_t{k});
            done += k;
        }
    }
}

std::string soundcodeHash(const SongFile &song)
{
    HashingSink sink;
    flattenSong(song, sink);
    return sink.hash.finish();
}

Result<std::string> samplesHash(ByteSource &soundcode)
{
    Result<Song> song = openSong(soundcode);
    if (!song)
        return song.problem();
    SampleHash hash;
    while (nextRow(*song))
        hash.add(song->mix(), song->samplesPerRow());
    // The row loop ends in the same way at the song's end and at a problem, so only this test
    // keeps the hash of a partial render from being returned.
    if (song->problem())
        return *song->problem();
    return hash.finish();
}

Result<SongCheck> stampOf(const SongFile &song)
{
    FlatteningSource flattened(song);
    Result<std::string> samples = samplesHash(flattened);
    if (!samples)
        return samples.problem();
    return SongCheck{soundcodeHash(song), *samples, {}};
}

CheckLine::CheckLine(const SongFile *song, std::string shownName) : song_(song), name_(std::move(shownName))
{
    // With wanted_ left false, the later calls return before they touch song_, which may be null.
    if (song_ == nullptr || !song_->check)
        return;
    const std::string at = name_ + ":" + std::to_string(song_->check->line) + ": ";
    if (soundcodeHash(*song_) != song_->check->soundcode)
        warning_ = at + "warning: the check line is out of date: the song was edited since it was stamped "
                        "(zub_build --stamp renews it)";
    else
        wanted_ = true;
}

std::optional<std::string> CheckLine::finish()
{
    if (!wanted_)
        return std::nullopt;
    // The hash can be finished only once: clearing this makes a second call return nothing and add
    // ignore further samples.
    wanted_ = false;
    found_ = samples_.finish();
    if (*found_ == song_->check->samples)
        return std::nullopt;
    return name_ + ":" + std::to_string(song_->check->line) + ": error: this song renders to samples sha256 " +
           *found_ + ", not the " + song_->check->samples + " it was stamped with";
}

std::optional<std::string> CheckLine::renderAndFinish()
{
    if (!wanted_)
        return std::nullopt;
    FlatteningSource flattened(*song_);
    Result<Song> song = openSong(flattened);
    if (!song)
        return namedProblem(name_, song.problem());
    while (nextRow(*song))
        add(song->mix(), song->samplesPerRow());
    // Looked at before finish, since a render cut short would otherwise be reported as a samples
    // mismatch.
    if (song->problem())
        return namedProblem(name_, *song->problem());
    return finish();
}
