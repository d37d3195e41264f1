#pragma once

// The channel voice: renders one row of one channel into the mix block.
//
// From the row's note byte and voice byte it works out the period, generates
// a pulse or impulse waveform sample by sample, sends each sample through the
// channel's resonator, limits it to the current amplitude, sends it through
// the channel's echo and adds it into the mix block with 16-bit wrapping.
// counter and lastPeriod carry from row to row; everything else (period,
// decay and glide steps, echo fractions, the amplitude) is worked out afresh
// in every call, as the row's plan.

#include <cstdint>

#include "dsp/delayer.h"
#include "dsp/resonator.h"
#include "dsp/sample.h"
#include "engine/channel_status.h"

struct Channel {
    std::uint16_t counter;      // waveform phase source, wraps at 65536
    std::uint16_t lastPeriod;   // integer period of the previous row's last sample
    std::uint16_t delayLength;  // echo delay in samples
    std::uint8_t feedback;      // echo feedback byte, used as feedback / 255
    std::uint8_t mix;           // echo mix byte, used as mix / 255
    ResonatorOwner resonator;   // created with length resonatorLength
    DelayerOwner delayer;       // created with length delayLength + 1
};

// Every channel's resonator has this length; the gain is the single-precision
// number nearest 0.9.
inline constexpr std::uint32_t resonatorLength = 64;
inline constexpr float resonatorGain = 0.9f;

// A channel with its resonator and its echo for a delay of delayLength
// samples. Ends the program with "out of memory" when the memory cannot be
// had.
void setUpChannel(Channel &channel, std::uint16_t delayLength, std::uint8_t feedback,
                  std::uint8_t mix);

// Everything a row of one channel works with, decoded from its pair and the
// channel's state before the first sample.
struct RowPlan {
    ChannelStatus status;
    unsigned note;
    float volume;       // V: 0 for a rest
    float decayStep;    // 0 without decay
    float glideStep;    // 0 without glide
    float feedback;     // the echo fractions
    float mix;
    std::uint16_t resonatorWindow;  // from the resonance control
};

// Steps 1 and 3 to 8 of a row of n samples.
RowPlan planRow(const Channel &channel, std::uint32_t n, std::uint8_t noteByte,
                std::uint8_t voiceByte, float volume);

// Renders n samples of one channel and, when audible, adds them into mix;
// a channel that is not audible still advances, so that its echo and
// resonator are where they would have been. volume is the channel's
// amplitude (the driver passes 3328 / channels); the voice's integer
// arithmetic holds for volumes below 2^15 in magnitude. With measurePeak
// the status tells the row's peak (for level meters; it costs a little).
ChannelStatus playChannel(Sample *mix, std::uint32_t n, Channel &channel, std::uint8_t noteByte,
                          std::uint8_t voiceByte, float volume, bool audible = true,
                          bool measurePeak = false);

// The same row, one sample at a time through the per-sample blocks, as the
// voice is defined; playChannel gives the same samples and state a stretch
// at a time.
ChannelStatus playChannelPerSample(Sample *mix, std::uint32_t n, Channel &channel,
                                   std::uint8_t noteByte, std::uint8_t voiceByte, float volume,
                                   bool audible = true, bool measurePeak = false);
