#pragma once

// Resonator: the tone-shaping stage of a channel.
//
// It takes the moving average e of the input, subtracts the input delayed by
// about half the length (halved), smooths that difference into g, multiplies
// g by the gain and by e, and adds (1 - gain) of the input delayed by the
// full length (halved). Every call advances all four members by exactly one
// sample, in the order of the steps. The result keeps its low 16 bits; the
// caller limits it afterwards. The caller keeps window and length at most
// the length the resonator was created with, and the gain between 0 and 1
// (the player passes the single-precision 0.9).
//
// The resonator owns its four members, and they their rings: a resonator
// whose creation fails half-way leaves nothing behind.

#include <cstdint>

#include "dsp/delayer.h"
#include "dsp/sample.h"
#include "dsp/simd.h"
#include "dsp/smoothener.h"

struct Resonator {
    Smoothener inputSmoothener;       // average of the input
    Smoothener differenceSmoothener;  // average of (e - half-delayed input)
    Delayer halfDelay;                // the halved input, length / 2 + 1 back
    Delayer fullDelay;                // the halved input, length + 1 back

    // No members' rings yet: a resonator to assign one to.
    Resonator() = default;
    // One whose four members have length + 1 slots each, or "out of
    // memory".
    static Result<Resonator> create(std::uint32_t length);
};

// Steps of the definition that the block function takes too. t = g x gain x e
// is truncated to an integer and then rounded to single precision; above
// 2^24 in magnitude the rounding changes it. With |g| and |e| at most 2^15
// and a gain of at most 1, |g x gain x e| is at most 2^30.
inline float resonatorProduct(Sample g, float gain, Sample e)
{
    return static_cast<float>(truncateInRange(g * double{gain} * e));
}

// The result, full x (1 - gain) + t, kept to 16 bits: with |full| at most
// 2^15 and |t| at most 2^30 the sum stays inside the 32-bit range.
inline Sample resonatorResult(Sample full, float gain, float t)
{
    return low16(truncateInRange(full * (1.0 - double{gain}) + double{t}));
}

// Whether all four members hold only zeros: calls with input 0 then give 0,
// and advanceSilently makes n of them without running the members.
bool holdsOnlyZeros(const Resonator &res);
void advanceSilently(Resonator &res, std::uint16_t window, std::uint32_t n);

// A resonator's input that repeats with a period from some call on makes
// its members' inputs repeat too, and its output: the input smoothener's
// and the delays' from that call on, the difference smoothener's once the
// input average and the half delay have taken in only repeating inputs. So
// from settledCalls(window, length) calls after the input starts repeating,
// each member's ring holds only repeating values (its inputs of the last
// capacity calls, for a resonator created with length resonatorLength
// capacity - 1), and every output repeats.
constexpr std::uint32_t settledCalls(std::uint16_t window, std::uint16_t length, std::uint32_t capacity)
{
    const std::uint32_t windowReach = window;                 // the average takes window + 1 inputs
    const std::uint32_t halfTap = length / 2u + 1u;           // the half delay's tap
    const std::uint32_t differenceFrom = windowReach > halfTap ? windowReach : halfTap;
    return differenceFrom + capacity;
}

// As calls more calls with unchanged window, length and gain would leave it
// whose inputs repeat with a period that divides calls, where it has taken
// at least settledCalls of such inputs: the rings turned, their values and
// the sums as they are. The caller keeps calls at most the position.
void skipRepeating(Resonator &res, std::uint32_t calls);

// The same as out[i] = resonate(res, window, length, gain, in[i]) (the
// definition, dsp/definition.h) for i = 0
// .. n - 1, in order: each member runs over a stretch of the block before
// the next takes it, which changes nothing since the members share no
// state. in and out do not overlap.
void resonateBlock(Resonator &res, std::uint16_t window, std::uint16_t length, float gain,
                   const Sample *in, Sample *out, std::uint32_t n);
template <Simd>
void resonateBlock(Resonator &, std::uint16_t, std::uint16_t, float, const Sample *, Sample *,
                   std::uint32_t);
#define ZUB_RESONATOR_BUILD(simd, target)                                                          \
    template <>                                                                                    \
    target void resonateBlock<simd>(Resonator &, std::uint16_t, std::uint16_t, float, const Sample *, \
                                    Sample *, std::uint32_t);
ZUB_EACH_BUILD(ZUB_RESONATOR_BUILD)
#undef ZUB_RESONATOR_BUILD
