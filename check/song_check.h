#pragma once

// The check line of a song file: the SHA-256 of the song's flattening and
// of that flattening's samples (the bytes `zub_render SONG -` writes), as
// they were when the song was stamped. A program that reads a song file
// acts on it:
//
//   the soundcode hash the same, the samples' the same   nothing to say
//   the soundcode hash the same, the samples' not        the engine renders
//       the song otherwise than the one that stamped it: an error at the line
//   the soundcode hash not the same                      the song was edited
//       since: a warning that the line is out of date, and the work goes on
//
// A program that renders the song anyway hashes its samples on the way;
// one that writes before it renders, or renders something else (muted
// channels), checks first with a silent render of its own:
//
//     CheckLine check(song, "song.zubsong");     // the soundcode, at once
//     if (check.warning()) print(*check.warning());
//     while (nextRow(s)) { check.add(s.mix(), s.samplesPerRow()); ... }
//     if (auto error = check.finish()) fail(*error);   // before the output is put in place
//
// Hashing keeps nothing of the song: a song of any length is checked as it
// is rendered.

#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/problem.h"
#include "common/sha256.h"
#include "dsp/sample.h"
#include "song/song_file.h"

// The SHA-256 of samples as raw signed 16-bit little-endian bytes, fed a
// row at a time.
class SampleHash {
public:
    void add(const Sample *samples, std::uint32_t n);
    std::string finish() { return hash_.finish(); }

private:
    Sha256 hash_;
};

// The SHA-256 of a song's flattening.
std::string soundcodeHash(const SongFile &song);
// The SHA-256 of the samples that soundcode renders to, to its end; the
// engine's problem where it stops before.
Result<std::string> samplesHash(ByteSource &soundcode);

// Both hashes of a song: its check line as it stands now (one render).
Result<SongCheck> stampOf(const SongFile &song);

// The check of one song file's line, for the messages that name it
// ("FILE:LINE: ...").
class CheckLine {
public:
    // Compares the soundcode hash at once. song may have no check line (or
    // be none: soundcode has nothing to check), and then nothing is to do.
    CheckLine(const SongFile *song, std::string shownName);
    CheckLine(const CheckLine &) = delete;
    CheckLine &operator=(const CheckLine &) = delete;

    // "FILE:LINE: warning: ...", where the song was edited since its stamp.
    const std::optional<std::string> &warning() const { return warning_; }
    // Whether the samples are to be checked: the line stamps this very
    // soundcode.
    bool wanted() const { return wanted_; }
    // The song's samples in order, a row at a time, where wanted.
    void add(const Sample *samples, std::uint32_t n)
    {
        if (wanted_)
            samples_.add(samples, n);
    }
    // After the last sample: "FILE:LINE: error: this song renders to
    // samples sha256 ..., not the ... it was stamped with" where they
    // differ.
    std::optional<std::string> finish();
    // Renders the song silently for the samples (where wanted) and then
    // finishes: for a program that checks before anything goes out. A
    // render that stops ("out of memory") is said as "FILE: WHAT".
    std::optional<std::string> renderAndFinish();
    // The samples' hash that finish found, where it hashed them.
    const std::optional<std::string> &samples() const { return found_; }

private:
    const SongFile *song_;
    std::string name_;
    std::optional<std::string> warning_;
    bool wanted_ = false;
    SampleHash samples_;
    std::optional<std::string> found_;
};
