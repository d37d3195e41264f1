#pragma once

// The raw waveforms of a channel: the pitch of a note, and the pulse and
// impulse samples for an integer period P at a phase of its cycle.
//
// A cycle of integer period P is P - 1 samples long. Within it the quotient
// q = P / (phase + 1) runs P, P/2, P/3, ... down to 1. The impulse train is
// a x q kept to 16 bits (loud and irregular at the start of each cycle); the
// pulse is a wherever q lies below half the period, 0 elsewhere.
//
// The definitions (waveformSample, waveform) divide in integers; the voice's
// block path takes the same samples from the pieces below them, which
// divide in single precision, exactly (exactQuotient), and find the pulse's
// start in closed form.

#include <cmath>
#include <cstdint>

#include "dsp/sample.h"
#include "dsp/simd.h"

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

// The block path's waveform: the same samples in single precision, where
// every value is a whole number below 2^16 and so exact, and where a loop
// of them becomes vector code (integer division has no vector form).
// Periods and phases are passed as floats holding those whole numbers.

// dividend / divisor truncated toward zero, through a single-precision
// division, for whole numbers 0 <= dividend and 1 <= divisor, both below
// 2^16. A whole quotient comes out exact. Any other lies at least
// 1 / divisor below the next whole number, while the division's rounding
// error is at most half an ulp, (dividend / divisor + 1) x 2^-24, which is
// smaller as long as dividend + divisor < 2^24: the rounded quotient stays
// below the next whole number and truncates to the exact one.
inline std::int32_t exactQuotient(float dividend, float divisor)
{
    return static_cast<std::int32_t>(dividend / divisor);
}

// The cycle length: |P - 1.5| + 0.5 is P - 1 for P >= 2 and 1 for P = 1,
// as cycleLength gives, and 2 for P = 0, whose samples are 0 at every phase
// whatever its cycle (q is 0, and the pulse would start at phase 2). The
// absolute value is one vector instruction, where a maximum of floats
// would take a comparison and a selection.
inline float cycleLengthOf(float P)
{
    return std::fabs(P - 1.5f) + 0.5f;
}

// exactQuotient as a float: where a vector instruction truncates floats
// (the wider builds of the block functions, WebAssembly), the division's
// quotient is truncated in place, the same whole number as the conversion
// to an integer and back gives.
inline float exactQuotientAsFloat(float dividend, float divisor)
{
#if ZUB_BLOCK_AVX2 || defined(__wasm_simd128__)
    return std::trunc(dividend / divisor);
#else
    return static_cast<float>(exactQuotient(dividend, divisor));
#endif
}

// counter mod the cycle length.
inline float phaseOf(float P, float counter)
{
    const float cycle = cycleLengthOf(P);
    return counter - exactQuotientAsFloat(counter, cycle) * cycle;
}

// The impulse's q = P / (phase + 1) at a phase of the cycle.
inline std::int32_t impulseQuotient(float P, float phase)
{
#if defined(__wasm_simd128__)
    // In WebAssembly, whose conversions from float to integer saturate in
    // several instructions in the engines, the quotient is truncated in
    // place and moved into the low bits of the significand by adding 2^23
    // (exact for a whole number below 2^23): its bits are then 2^23's
    // exponent field plus the quotient.
    const float moved = std::trunc(P / (phase + 1.0f)) + 0x1p23f;
    return static_cast<std::int32_t>(__builtin_bit_cast(std::uint32_t, moved) - 0x4B000000u);
#else
    return exactQuotient(P, phase + 1.0f);
#endif
}

// Whether the pulse is up at a phase of the cycle (pulseUp), in closed
// form: q = P at phase 0 is never below P / 2, q = P / 2 at phase 1 is
// exactly when P is odd, and from phase 2 on q <= P / 3 always is (for
// P > 0). A cycle too short to reach that phase never has the pulse up.
inline bool pulseUpAt(std::int32_t P, float phase)
{
    return phase >= static_cast<float>(2 - (P & 1));
}
