#pragma once

// The programs' inputs that may be song files: zub_play, zub_render and
// zub_dump take a song file wherever they take a soundcode file, told apart
// by its first line (looksLikeSongFile), and read the soundcode it
// flattens to. These belong to the programs: a song file that does not
// read ends the program through fail.

#include <optional>
#include <string>

#include "common/descriptor.h"
#include "song/flatten.h"
#include "song/song_file.h"

// The bytes that tell a song file from soundcode: "zubsong" and what
// follows it.
inline constexpr std::size_t songFileSniffLength = 8;

// The soundcode of an input: its own bytes, or the flattening of the song
// file it is. A song file is read whole when this is made, and one that
// does not read ends the program through fail with "NAME:LINE: error: WHAT"
// (NAME as messages show the input's name); any other input gets the word
// of warning where it looks like a score text, and is read as it is.
class SoundcodeInput {
public:
    SoundcodeInput(DescriptorSource &input, const std::string &name);
    SoundcodeInput(const SoundcodeInput &) = delete;
    SoundcodeInput &operator=(const SoundcodeInput &) = delete;

    ByteSource &bytes() { return flattened_ ? static_cast<ByteSource &>(*flattened_) : input_; }
    // The song file, where the input is one.
    const SongFile *song() const { return song_ ? &*song_ : nullptr; }

private:
    DescriptorSource &input_;
    std::optional<SongFile> song_;
    std::optional<FlatteningSource> flattened_;
};

// Reads a song file from input to its end; one that does not read ends the
// program as above, and so does a read that fails ("NAME: REASON").
SongFile readSongInput(ByteSource &input, const std::string &name);
