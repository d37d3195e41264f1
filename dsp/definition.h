#pragma once

// The delay line and the resonator one call at a time, as they are defined:
// what their block functions are tested against and what the voice's
// definition (engine/voice_definition.h) renders with. Only the tests, the
// fuzzers and the benchmarks link them. (The smoothener's one call,
// smoothen, is in dsp/smoothener.h: its block function takes it for a
// window change.)

#include <cstdint>

#include "dsp/delayer.h"
#include "dsp/resonator.h"
#include "dsp/sample.h"

// One sample through the line: feedback and mix are fractions, normally 0..1.
Sample delay(Delayer &d, std::uint16_t length, float feedback, float mix, Sample input);

// One sample through the resonator: its four members advance by one call
// each, in the order of the steps.
Sample resonate(Resonator &res, std::uint16_t window, std::uint16_t length, float gain,
                Sample input);
