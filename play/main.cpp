// zub_play soundcode: plays a soundcode file through /dev/dsp, printing the
// tempo, the channel set-up and one status line per row.

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "common/fail.h"
#include "play/device.h"
#include "play/driver.h"

int main(int argc, char **argv)
{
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
