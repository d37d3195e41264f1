#pragma once

// The channel voice: renders one row of one channel into the mix block.
//
// From the row's note byte and voice byte it works out the period, generates
// a pulse or impulse waveform sample by sample, sends each sample through the
// channel's resonator, limits it to the current amplitude, sends it through
// the channel's echo and adds it into the mix block with 16-bit wrapping.
// counter and lastPeriod carry from row to row; everything else (period,
// decay and glide steps, echo fractions, the amplitude) is worked out afresh
// in every call.

#include <cstdint>
#include <cstdio>

#include "dsp/delayer.h"
#include "dsp/resonator.h"
#include "dsp/sample.h"

struct Channel {
    std::uint16_t counter;      // waveform phase source, wraps at 65536
    std::uint16_t lastPeriod;   // integer period of the previous row's last sample
    std::uint16_t delayLength;  // echo delay in samples
    std::uint8_t feedback;      // echo feedback byte, used as feedback / 255
    std::uint8_t mix;           // echo mix byte, used as mix / 255
    Resonator *resonator;       // created with length 64
    Delayer *delayer;           // created with length delayLength + 1
};

// Every channel's resonator has this length; the gain is the single-precision
// number nearest 0.9.
inline constexpr std::uint32_t resonatorLength = 64;
inline constexpr float resonatorGain = 0.9f;

// 1.059463 to the power m + 1, the running product rounded to single
// precision after every multiplication.
float chromatic(int m);

// The period of a note in samples: chromatic(64 - note) x 10 in single
// precision. Note 0 (a rest) still has a period.
float notePeriod(unsigned note);

// One raw waveform sample for integer period P at phase source counter with
// integer amplitude a. The cycle is P - 1 samples long (1 when P is 1); within
// it q runs P, P/2, P/3, ... The impulse train is a x q kept to 16 bits; the
// pulse is a except where q reaches half the period.
Sample waveform(std::uint16_t P, std::uint16_t counter, std::int32_t a, bool impulse);

// Renders n samples of one channel and adds them into mix. Prints the
// channel's status field on text unless text is null. volume is the
// channel's amplitude (the driver passes 3328 / channels); the voice's
// integer arithmetic holds for volumes below 2^15 in magnitude.
void playChannel(Sample *mix, std::uint32_t n, Channel &channel, std::uint8_t noteByte,
                 std::uint8_t voiceByte, float volume, std::FILE *text);
