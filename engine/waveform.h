#pragma once

// The raw waveforms of a channel: the pitch of a note, and the pulse and
// impulse samples for an integer period P at a phase of its cycle.
//
// A cycle of integer period P is P - 1 samples long. Within it the quotient
// q = P / (phase + 1) runs P, P/2, P/3, ... down to 1. The impulse train is
// a x q kept to 16 bits (loud and irregular at the start of each cycle); the
// pulse is a wherever q lies below half the period, 0 elsewhere.

#include <cstdint>

#include "dsp/sample.h"

// 1.059463 to the power m + 1, the running product rounded to single
// precision after every multiplication.
float chromatic(int m);

// The period of a note in samples: chromatic(64 - note) x 10 in single
// precision. Note 0 (a rest) still has a period.
float notePeriod(unsigned note);

// The cycle length for integer period P: P - 1 samples. A period of 1 would
// make the cycle empty: it is taken as one sample. For a period of 0 q is 0
// at every phase, so its cycle length does not matter either.
constexpr std::int32_t cycleLength(std::uint16_t P)
{
    return P > 1 ? std::int32_t{P} - 1 : 1;
}

// The quotient that drives both waveforms at a phase of the cycle.
constexpr std::int32_t quotient(std::uint16_t P, std::int32_t phase)
{
    return std::int32_t{P} / (phase + 1);
}

// Whether the pulse is up at a phase. q falls as the phase grows, so the
// pulse, once up, stays up to the end of the cycle.
constexpr bool pulseUp(std::uint16_t P, std::int32_t phase)
{
    return P * 0.5 > quotient(P, phase);
}

// One raw sample at a phase of the cycle, with integer amplitude a.
constexpr Sample waveformSample(std::uint16_t P, std::int32_t phase, std::int32_t a, bool impulse)
{
    if (impulse)
        return low16(a * quotient(P, phase));
    return pulseUp(P, phase) ? low16(a) : Sample{0};
}

// One raw sample with the phase taken from the channel's counter.
constexpr Sample waveform(std::uint16_t P, std::uint16_t counter, std::int32_t a, bool impulse)
{
    return waveformSample(P, std::int32_t{counter} % cycleLength(P), a, impulse);
}

// The waveform's phase, counter mod cycleLength(P), stepped along with the
// counter instead of taken anew for every sample. It is derived afresh
// whenever P changes and when the counter wraps at 65536.
struct Oscillator {
    std::uint16_t P;
    std::int32_t cycle;       // cycleLength(P)
    std::int32_t phase;
    std::int32_t pulseStart;  // the first phase at which the pulse is up
};

void tune(Oscillator &osc, std::uint16_t P, std::uint16_t counter);

// The same sample as waveform(osc.P, counter, a, impulse).
inline Sample oscillatorSample(const Oscillator &osc, std::int32_t a, bool impulse)
{
    if (impulse)
        return waveformSample(osc.P, osc.phase, a, true);
    return osc.phase >= osc.pulseStart ? low16(a) : Sample{0};
}

// Follows the counter after its increment: the phase restarts at the end of
// the cycle and where the counter wraps to 0.
inline void advance(Oscillator &osc, std::uint16_t counter)
{
    if (counter == 0 || ++osc.phase == osc.cycle)
        osc.phase = 0;
}
