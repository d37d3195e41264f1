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
// The resonator owns its four members: release it with free_resonator, or
// hold it in a ResonatorOwner.

#include <cstdint>
#include <memory>

#include "dsp/delayer.h"
#include "dsp/sample.h"
#include "dsp/smoothener.h"

struct Resonator {
    Smoothener *inputSmoothener;       // average of the input
    Smoothener *differenceSmoothener;  // average of (e - half-delayed input)
    Delayer *halfDelay;                // the halved input, length / 2 + 1 back
    Delayer *fullDelay;                // the halved input, length + 1 back
};

// A resonator whose four members each have length + 1 slots.
Resonator *new_resonator(std::uint32_t length);

Sample resonate(Resonator *res, std::uint16_t window, std::uint16_t length, float gain,
                Sample input);

// The same as out[i] = resonate(res, window, length, gain, in[i]) for i = 0
// .. n - 1, in order: each member runs over a stretch of the block before
// the next takes it, which changes nothing since the members share no
// state. in and out do not overlap.
void resonateBlock(Resonator *res, std::uint16_t window, std::uint16_t length, float gain,
                   const Sample *in, Sample *out, std::uint32_t n);

void free_resonator(Resonator *res);

struct ResonatorRelease {
    void operator()(Resonator *res) const { free_resonator(res); }
};
using ResonatorOwner = std::unique_ptr<Resonator, ResonatorRelease>;
