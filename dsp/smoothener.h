#pragma once

// Smoothener: a moving average over a window whose size may change from one
// call to the next.
//
// Each call writes its input into slot s = position mod capacity and then
// counts position down, so slot (s + k) mod capacity holds the input of k
// calls earlier. sum always holds the newest lastWindow inputs; a call with
// an unchanged window does one subtraction, one addition and one division,
// a window change adds or removes the samples between the old and the new
// window end. The caller keeps the window size n = length + 1 between 1 and
// capacity. smoothenBlock gives the same samples for a whole block, a piece
// of calls at a time (dsp/ring.h), with the running sums formed a vector at
// a time and the division done by multiplication for windows of up to
// fastWindows samples.
//
// The smoothener owns its ring.

#include <cstdint>
#include <memory>

#include "common/problem.h"
#include "dsp/sample.h"
#include "dsp/simd.h"

struct Smoothener {
    std::int32_t sum = 0;                 // the samples inside the window
    std::uint32_t position = 0xFFFFFFFF;  // write counter, counts down
    std::unique_ptr<Sample[]> ring;       // capacity past inputs, never-written slots are 0
    std::uint32_t capacity = 0;           // requested length + 1
    std::uint32_t lastWindow = 0;         // window size of the previous call

    // No ring yet: a smoothener to assign one to.
    Smoothener() = default;
    // One with a ring of length + 1 slots, or "out of memory".
    static Result<Smoothener> create(std::uint32_t length);
};

// The average of the newest length + 1 inputs, this one included, truncated
// toward zero.
Sample smoothen(Smoothener &sm, std::uint16_t length, Sample input);

// The same as out[i] = smoothen(sm, length, in[i]) for i = 0 .. n - 1, in
// order. in and out do not overlap, and the window size length + 1 lies
// between 1 and the capacity. Windows above fastWindows take the per-sample
// path.
void smoothenBlock(Smoothener &sm, std::uint16_t length, const Sample *in, Sample *out,
                   std::uint32_t n);
template <Simd>
void smoothenBlock(Smoothener &, std::uint16_t, const Sample *, Sample *, std::uint32_t);
#define ZUB_SMOOTHENER_BUILD(simd, target)                                                         \
    template <>                                                                                    \
    target void smoothenBlock<simd>(Smoothener &, std::uint16_t, const Sample *, Sample *, std::uint32_t);
ZUB_EACH_BUILD(ZUB_SMOOTHENER_BUILD)
#undef ZUB_SMOOTHENER_BUILD

// Whether the smoothener holds only zeros (its sum and every slot). Calls
// with input 0 then give 0 and change nothing but position and lastWindow,
// which advanceSilently does for n of them without making them: a rest
// costs a silent channel nothing.
bool holdsOnlyZeros(const Smoothener &sm);
void advanceSilently(Smoothener &sm, std::uint16_t length, std::uint32_t n);

// As calls more calls with an unchanged window would leave it whose inputs
// repeat its last ones, with a period that divides calls: its ring holds
// the same inputs then, only at other slots, and its sum stays. The caller
// keeps calls at most the position.
void skipRepeating(Smoothener &sm, std::uint32_t calls);

// The largest window that smoothenBlock divides by multiplication.
inline constexpr std::uint32_t fastWindows = 96;
