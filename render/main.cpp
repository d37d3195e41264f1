// zub_render soundcode outfile: renders a soundcode file, exactly as zub_play
// plays it, into an audio file (format by extension) or, for "-", into raw
// signed 16-bit little-endian mono samples on standard output.

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/descriptor.h"
#include "common/fail.h"
#include "engine/song.h"
#include "format/soundcode.h"
#include "render/audio_file.h"
#include "render/progress.h"

namespace {

// The rows that the song will write: every complete row and the row in
// which the file ends. 0 when the file's size is not known.
std::uint64_t rowsInFile(int input, unsigned channels)
{
    struct stat st;
    if (fstat(input, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t header = soundcode::headerSize(channels);
    return size < header ? 0 : (size - header) / (2u * channels) + 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        fail("usage: zub_render soundcode outfile");
    int input = open(argv[1], O_RDONLY);
    if (input < 0)
        fail("unable to open soundcode file");
    const std::string target = argv[2];
    openAudioOutput(target);

    DescriptorSource source(input, "unable to read soundcode file");
    Song song;
    openSong(song, source);
    Progress progress(rowsInFile(input, song.channelCount));
    while (nextRow(song)) {
        writeAudio(song.mixBlock.get(), song.samplesPerRow);
        progress.row(song.rows);
    }
    progress.clear();
    const std::uint64_t rows = song.rows;
    const double seconds =
        static_cast<double>(rows * song.samplesPerRow) / double{soundcode::sampleRate};

    finishAudioOutput();
    close(input);
    std::fprintf(stderr, "%s: %llu rows, %.2f seconds\n",
                 target == "-" ? "standard output" : target.c_str(),
                 static_cast<unsigned long long>(rows), seconds);
    return 0;
}
