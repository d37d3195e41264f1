// zub_play soundcode: plays a soundcode file through /dev/dsp, printing the
// tempo, the channel set-up and one status line per row.

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "common/command_line.h"
#include "common/descriptor.h"
#include "common/fail.h"
#include "engine/song.h"
#include "play/device.h"
#include "play/status_text.h"

namespace {

// "zzb_play" is kept exactly as the player has always printed it: scripts
// may match it.
const ProgramText program = {
    "zub_play", "usage: zzb_play filename",
    "Plays a soundcode file through the sound device /dev/dsp at 22000 Hz,\n"
    "printing the tempo, the channel set-up and one status line per row.\n"
    "\n"
    "  filename     the soundcode file (a file named -h, --help or --version is\n"
    "               played as ./--help and so on)\n"
    "\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"
    "\n"
    "Without /dev/dsp the samples go to standard output and the text to standard\n"
    "error; zub_render writes the same samples into audio files.\n"};

// The whole song: header, then rows until the end of the file, each row's
// block written to the device in one write (continued if the write falls
// short) and its status line ended once the block is out.
void processData(int input, int output, std::FILE *text)
{
    DescriptorSource source(input, "unable to read soundcode file");
    StatusText status(text);
    Song song = openSong(source, &status);
    while (nextRow(song)) {
        if (!writeBlock(output, song.mix(), song.samplesPerRow()))
            fail("unable to write to sound device");
        status.endRow();
    }
    if (std::fflush(text) != 0 || std::ferror(text))
        fail("unable to write standard output");
}

} // namespace

int main(int argc, char **argv)
{
    startProgram();
    if (argc == 2)
        answerStandardOption(program, argv[1]);
    if (argc != 2)
        fail(program.usage);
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
