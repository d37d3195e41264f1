// zub_play soundcode: plays a soundcode file through /dev/dsp, printing the
// tempo, the channel set-up and one status line per row.

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "common/descriptor.h"
#include "common/fail.h"
#include "engine/song.h"
#include "play/device.h"
#include "play/status_text.h"

namespace {

// The whole song: header, then rows until the end of the file, each row's
// block written to the device in one write (continued if the write falls
// short) and its status line ended once the block is out.
void processData(int input, int output, std::FILE *text)
{
    DescriptorSource source(input, "unable to read soundcode file");
    StatusText status(text);
    Song song;
    openSong(song, source, &status);
    while (nextRow(song)) {
        if (!writeBlock(output, song.mixBlock.get(), song.samplesPerRow))
            fail("unable to write to sound device");
        status.endRow();
    }
}

} // namespace

int main(int argc, char **argv)
{
    // "zzb_play" is kept exactly as the player has always printed it:
    // scripts may match it.
    if (argc != 2)
        fail("usage: zzb_play filename");
    // The file is opened before the device, and the device is configured
    // before the first byte of the file is read.
    int input = open(argv[1], O_RDONLY);
    if (input < 0)
        fail("unable to open soundcode file");
    int output = openSoundDevice();
    // When the samples go to standard output the text must not share it.
    std::FILE *text = output == STDOUT_FILENO ? stderr : stdout;

    processData(input, output, text);

    close(output);
    close(input);
    return 0;
}
