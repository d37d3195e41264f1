/*
 * Peeks at the first bytes of an input to tell a song file from soundcode. A song file is parsed
 * whole and flattened from the parsed structure; anything else is left to be read as it is.
 */
#include "song/song_input.h"

#include <cstdio>

#include "common/fail.h"
#include "common/input.h"
#include "song/song_reader.h"

SoundcodeInput::SoundcodeInput(DescriptorSource &input, const std::string &name) : input_(input)
{
    if (!looksLikeSongFile(input.peek(songFileSniffLength))) {
        if (looksLikeMarkedSongFile(input.peek(byteOrderMark.size() + songFileSniffLength)))
            std::fprintf(stderr,
                         "%s looks like a song file, but a byte order mark comes before \"zubsong\": save "
                         "it as UTF-8 without one (it is read as soundcode)\n",
                         shownInputName(name).c_str());
        else
            warnIfScoreText(input, name);
        return;
    }
    song_ = readSongInput(input, name);
    flattened_.emplace(*song_);
}

SongFile readSongInput(ByteSource &input, const std::string &name)
{
    SongFile song;
    SongProblem problem;
    const bool read = readSongFile(input, song, problem);
    // Comes before the parse result: a read that breaks off looks like an early end of text.
    if (input.problem())
        fail(shownInputName(name), *input.problem());
    if (!read)
        fail(songErrorMessage(shownInputName(name), problem));
    return song;
}
