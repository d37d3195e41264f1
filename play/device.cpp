#include "play/device.h"

#include <cstdio>
#include <fcntl.h>
#include <linux/soundcard.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "common/fail.h"
#include "format/soundcode.h"

int openSoundDevice()
{
    int device = open("/dev/dsp", O_RDWR);
    if (device < 0) {
        std::fprintf(stderr, "open of /dev/dsp failed using stdout for output\n");
        device = STDOUT_FILENO;
    }

    // Each request carries its value in and the device's answer out. The
    // request itself is checked first, then the answer.
    int format = AFMT_S16_LE;
    if (ioctl(device, SNDCTL_DSP_SETFMT, &format) == -1)
        fail("SOUND_PCM_WRITE_BITS ioctl failed");
    if (format != AFMT_S16_LE)
        fail("unable to set sample size");

    int channels = 1;
    if (ioctl(device, SNDCTL_DSP_CHANNELS, &channels) == -1)
        fail("SOUND_PCM_WRITE_CHANNELS ioctl failed");
    if (channels != 1)
        fail("unable to set number of channels");

    // The granted rate is not examined: the song then plays at that rate.
    int rate = static_cast<int>(soundcode::sampleRate);
    // "WRITE_WRITE" is kept exactly as the player has always printed it:
    // scripts may match it.
    if (ioctl(device, SNDCTL_DSP_SPEED, &rate) == -1)
        fail("SOUND_PCM_WRITE_WRITE ioctl failed");

    return device;
}
