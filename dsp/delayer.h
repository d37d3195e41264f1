#pragma once

// Delayer: a ring of past samples with a variable tap, a feedback path and a
// dry/wet mix.
//
// Each call writes slot s = position mod capacity and counts position down,
// so slot (s + k) mod capacity holds what was stored k calls earlier. The
// tap reads length + 1 calls back, before the store overwrites slot s; with
// length + 1 = capacity the tap is slot s itself. What is stored is half of
// the input plus the fed-back tap, clamped to +-32534; the output mixes tap
// and input in double precision, clamped the same way. The caller keeps
// length + 1 at most capacity. The block functions give the same samples
// for a whole block, a piece of calls at a time (dsp/ring.h).
//
// The delay line owns its ring.

#include <cstdint>
#include <memory>

#include "common/problem.h"
#include "dsp/sample.h"
#include "dsp/simd.h"

struct Delayer {
    std::uint32_t position = 0xFFFFFFFF;  // write counter, counts down
    std::unique_ptr<Sample[]> ring;       // capacity stored (already halved) samples
    std::uint32_t capacity = 0;           // requested length + 1
    // The stores of 0 since the last store of anything else, counted up to
    // capacity (a fresh ring counts as all zeros): the ring holds only zeros
    // once it reaches capacity.
    std::uint32_t zeroRun = 0;

    // No ring yet: a delay line to assign one to.
    Delayer() = default;
    // One with a ring of length + 1 slots, or "out of memory".
    static Result<Delayer> create(std::uint32_t length);
};

// Keeps zeroRun after `stored` more stores, of which the last `zeros` were 0.
inline void countStores(Delayer &d, std::uint32_t stored, std::uint32_t zeros)
{
    const std::uint64_t run = zeros == stored ? std::uint64_t{d.zeroRun} + stored : zeros;
    d.zeroRun = static_cast<std::uint32_t>(run < d.capacity ? run : d.capacity);
}

// Both the stored value and the output are clamped to this bound.
inline constexpr double delayClamp = 32534.0;

// The same as out[i] = delay(d, length, feedback, mix, in[i]) (the
// definition, dsp/definition.h) for i = 0 ..
// n - 1, in order. in and out do not overlap, length + 1 lies between 1 and
// the capacity, and feedback and mix between 0 and 1.
void delayBlock(Delayer &d, std::uint16_t length, float feedback, float mix, const Sample *in,
                Sample *out, std::uint32_t n);

// The same as delayBlock with feedback 0 and mix 1, the pure delay of the
// halved input, without the arithmetic that cannot change it: with feedback
// 0 the store is exactly input x 0.5 truncated, with mix 1 the output is
// exactly the tap. The caller passes the halves, halves[i] = in[i] / 2
// truncated toward zero (see halve), so that two lines fed the same input
// halve it once. length + 1 lies between 1 and the capacity.
void pureDelayBlock(Delayer &d, std::uint16_t length, const Sample *halves, Sample *out,
                    std::uint32_t n);

// Whether the ring holds only zeros, at once from the count of zeros stored
// last. Calls with input 0 (and feedback and mix within 0..1) then give 0
// and change nothing but position, which advanceSilently does for n of them
// without making them.
bool holdsOnlyZeros(const Delayer &d);
void advanceSilently(Delayer &d, std::uint32_t n);

// As calls more calls would leave it whose stores repeat its last ones,
// with a period that divides calls (as skipRepeating of a smoothener); its
// count of zeros stays too.
void skipRepeating(Delayer &d, std::uint32_t calls);

// halves[i] = in[i] / 2, truncated toward zero.
void halve(const Sample *in, Sample *halves, std::uint32_t n);

// Each built once per instruction set (dsp/simd.h).
template <Simd>
void delayBlock(Delayer &, std::uint16_t, float, float, const Sample *, Sample *, std::uint32_t);
template <Simd>
void pureDelayBlock(Delayer &, std::uint16_t, const Sample *, Sample *, std::uint32_t);
template <Simd> void halve(const Sample *, Sample *, std::uint32_t);
#define ZUB_DELAYER_BUILD(simd, target)                                                            \
    template <>                                                                                    \
    target void delayBlock<simd>(Delayer &, std::uint16_t, float, float, const Sample *, Sample *, \
                                 std::uint32_t);                                                   \
    template <>                                                                                    \
    target void pureDelayBlock<simd>(Delayer &, std::uint16_t, const Sample *, Sample *,           \
                                     std::uint32_t);                                               \
    template <> target void halve<simd>(const Sample *, Sample *, std::uint32_t);
ZUB_EACH_BUILD(ZUB_DELAYER_BUILD)
#undef ZUB_DELAYER_BUILD
