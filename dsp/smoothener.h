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
// of calls at a time (dsp/ring.h), with the running sums formed four at a
// time and the division done by multiplication for windows of up to
// fastWindows samples.
//
// The smoothener owns its ring: release it with free_smoothener, or hold it
// in a SmoothenerOwner.

#include <cstdint>
#include <memory>

#include "dsp/sample.h"

struct Smoothener {
    std::int32_t sum;         // the samples inside the window
    std::uint32_t position;   // write counter, starts at 0xFFFFFFFF, counts down
    Sample *ring;             // capacity past inputs, never-written slots are 0
    std::uint32_t capacity;   // requested length + 1
    std::uint32_t lastWindow; // window size of the previous call
};

// A smoothener whose ring has length + 1 slots. Ends the program with
// "out of memory" when the memory cannot be had.
Smoothener *new_smoothener(std::uint32_t length);

// The average of the newest length + 1 inputs, this one included, truncated
// toward zero.
Sample smoothen(Smoothener *sm, std::uint16_t length, Sample input);

// The same as out[i] = smoothen(sm, length, in[i]) for i = 0 .. n - 1, in
// order. in and out do not overlap, and the window size length + 1 lies
// between 1 and the capacity. Windows above fastWindows take the per-sample
// path.
void smoothenBlock(Smoothener *sm, std::uint16_t length, const Sample *in, Sample *out,
                   std::uint32_t n);

// The largest window that smoothenBlock divides by multiplication.
inline constexpr std::uint32_t fastWindows = 96;

void free_smoothener(Smoothener *sm);

struct SmoothenerRelease {
    void operator()(Smoothener *sm) const { free_smoothener(sm); }
};
using SmoothenerOwner = std::unique_ptr<Smoothener, SmoothenerRelease>;
