#pragma once

// The ALSA output: ALSA's default playback device, opened for signed 16-bit
// little-endian mono at 22000 samples per second (ALSA resamples where the
// hardware runs at another rate), so that systems with PipeWire or
// PulseAudio play through their ALSA plugins. The library's own messages
// are kept off standard error: a problem is one line naming the device and
// ALSA's reason, for the caller to print.

#include <cstdint>
#include <string>

struct _snd_pcm;

class AlsaDevice {
public:
    // The device everyone's sound goes to.
    static constexpr const char *defaultName = "default";

    AlsaDevice() = default;
    AlsaDevice(const AlsaDevice &) = delete;
    AlsaDevice &operator=(const AlsaDevice &) = delete;
    ~AlsaDevice();

    // Opens and configures the device; false with problem set when it
    // cannot.
    bool open(std::string &problem);
    // Plays the samples, waiting while the device's buffer is full; an
    // underrun is recovered from and the samples still go out whole.
    bool write(const std::int16_t *samples, std::uint32_t count, std::string &problem);
    // Waits until every sample written has been played.
    bool drain(std::string &problem);

private:
    std::string describe(int error) const;

    _snd_pcm *pcm_ = nullptr;
};
