#include "play/alsa_device.h"

#include <alsa/asoundlib.h>
#include <cstdarg>
#include <cstdio>

#include "format/soundcode.h"

namespace {

// The last message the library would have printed, kept for describe()
// instead of going to standard error.
char lastLibraryMessage[256];

void keepLibraryMessage(const char *, int, const char *, int, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(lastLibraryMessage, sizeof lastLibraryMessage, format, arguments);
    va_end(arguments);
}

// Half a second of buffer: long enough that a busy machine does not break
// up the sound, short enough that the status lines keep up with it.
constexpr unsigned bufferMicroseconds = 500000;

} // namespace

AlsaDevice::~AlsaDevice()
{
    if (pcm_)
        snd_pcm_close(pcm_);
}

std::string AlsaDevice::describe(int error) const
{
    std::string text = std::string("ALSA device ") + defaultName + ": " + snd_strerror(error);
    if (lastLibraryMessage[0])
        text += std::string(" (") + lastLibraryMessage + ")";
    lastLibraryMessage[0] = '\0';
    return text;
}

bool AlsaDevice::open(std::string &problem)
{
    snd_lib_error_set_handler(keepLibraryMessage);
    int error = snd_pcm_open(&pcm_, defaultName, SND_PCM_STREAM_PLAYBACK, 0);
    if (error < 0) {
        pcm_ = nullptr;
        problem = describe(error);
        return false;
    }
    error = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                               soundcode::sampleRate, 1, bufferMicroseconds);
    if (error < 0) {
        problem = describe(error);
        return false;
    }
    return true;
}

bool AlsaDevice::write(const std::int16_t *samples, std::uint32_t count, std::string &problem)
{
    while (count > 0) {
        snd_pcm_sframes_t written = snd_pcm_writei(pcm_, samples, count);
        if (written < 0) {
            // An underrun (the machine was busy) or a suspend: start again
            // where the samples stopped.
            int error = snd_pcm_recover(pcm_, static_cast<int>(written), 1);
            if (error < 0) {
                problem = describe(error);
                return false;
            }
            continue;
        }
        samples += written;
        count -= static_cast<std::uint32_t>(written);
    }
    return true;
}

bool AlsaDevice::drain(std::string &problem)
{
    int error = snd_pcm_drain(pcm_);
    if (error < 0) {
        problem = describe(error);
        return false;
    }
    return true;
}
