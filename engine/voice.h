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
//
// playChannel renders the samples a stretch at a time through the block
// functions (engine/voice_block.cpp, built once per instruction set), the
// waveform worked out from each sample's own period and counter, the glide's
// and the decay's chains as a thin pass of their own; a rest whose resonator
// and echo hold only zeros only advances them. The per-sample definition it
// is tested against is engine/voice_definition.h.

#include <cmath>
#include <cstdint>
#include <optional>

#include "common/problem.h"
#include "dsp/delayer.h"
#include "dsp/resonator.h"
#include "dsp/sample.h"
#include "dsp/simd.h"
#include "engine/channel_status.h"

struct Channel {
    std::uint16_t counter = 0;      // waveform phase source, wraps at 65536
    std::uint16_t lastPeriod = 0;   // integer period of the previous row's last sample
    std::uint16_t delayLength = 0;  // echo delay in samples
    std::uint8_t feedback = 0;      // echo feedback byte, used as feedback / 255
    std::uint8_t mix = 0;           // echo mix byte, used as mix / 255
    Resonator resonator;            // created with length resonatorLength
    Delayer delayer;                // created with length delayLength + 1
};

// Every channel's resonator has this length; the gain is the single-precision
// number nearest 0.9.
inline constexpr std::uint32_t resonatorLength = 64;
inline constexpr float resonatorGain = 0.9f;
static_assert(resonatorLength + 1 <= fastWindows,
              "the resonator's windows take the smoothener's fast division");

// The voice's conversions from float to integer, all truncating toward
// zero.
inline std::int32_t truncate(float v)
{
    return truncateToInt32(double{v});
}

inline std::uint16_t truncateToU16(float v)
{
    return static_cast<std::uint16_t>(truncate(v));
}

// The amplitude V truncated; the volume is below 2^15 in magnitude, and a
// decay's rounded steps carry V at most as far below 0 as it started above
// (see integerPeriod in engine/voice_block.cpp), so V needs no clamp before
// the conversion.
inline std::int32_t amplitude(float V)
{
#if defined(__wasm_simd128__)
    // In WebAssembly, whose conversions to integers saturate in several
    // instructions in the engines, V is truncated in place and moved into
    // the low bits of the significand by adding 2^23 + 2^22 (exact for a
    // whole number within 2^22 in magnitude, a negative one landing in
    // two's complement there): the bits less that sum's are the amplitude.
    const float moved = std::trunc(V) + 0x1.8p23f;
    return static_cast<std::int32_t>(__builtin_bit_cast(std::uint32_t, moved) - 0x4B400000u);
#else
    return truncateInRange(double{V});
#endif
}

// A channel with its resonator and its echo for a delay of delayLength
// samples; "out of memory" where the memory cannot be had.
std::optional<Problem> setUpChannel(Channel &channel, std::uint16_t delayLength, std::uint8_t feedback,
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

// Every voice begins and ends a row alike. beginRow: steps 1 to 8, the plan,
// with the waveform cycle restarted (2) where the row asks. endRow: step
// 11, lastPeriod from where the period ended, and the row's status with its
// peak.
RowPlan beginRow(Channel &channel, std::uint32_t n, std::uint8_t noteByte, std::uint8_t voiceByte,
                 float volume);
ChannelStatus endRow(Channel &channel, const RowPlan &plan, float period, int peak);

// Step 10 of a planned row through the block functions, n samples added
// into mix where audible, for each instruction set (dsp/simd.h): where the
// period ended, and the largest magnitude added where measurePeak is set.
struct RowEnd {
    float period;
    int peak;
};
template <Simd>
RowEnd renderRow(Sample *mix, std::uint32_t n, Channel &channel, const RowPlan &plan, bool audible,
                 bool measurePeak);
#define ZUB_VOICE_BUILD(simd, target)                                                              \
    template <>                                                                                    \
    target RowEnd renderRow<simd>(Sample *mix, std::uint32_t n, Channel &channel, const RowPlan &plan, \
                                  bool audible, bool measurePeak);
ZUB_EACH_BUILD(ZUB_VOICE_BUILD)
#undef ZUB_VOICE_BUILD

// Renders n samples of one channel and, when audible, adds them into mix;
// a channel that is not audible still advances, so that its echo and
// resonator are where they would have been. volume is the channel's
// amplitude (the driver passes 3328 / channels); the voice's integer
// arithmetic holds for volumes below 2^15 in magnitude. With measurePeak
// the status tells the row's peak (for level meters; it costs a little).
ChannelStatus playChannel(Sample *mix, std::uint32_t n, Channel &channel, std::uint8_t noteByte,
                          std::uint8_t voiceByte, float volume, bool audible = true,
                          bool measurePeak = false);
