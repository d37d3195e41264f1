#pragma once

// The chains of a glide and a decay, x = x + s in single precision over and
// over (each sum rounded to float), worked out a binade at a time instead
// of one step after the other.
//
// Within a binade [2^E, 2^(E+1)) the floats are the multiples of
// u = 2^(E-23), x = k u with k from 2^23 to 2^24. Where x + s stays in the
// binade too, it rounds to the multiple of u nearest (k + s/u) u, which is
// (k + d) u for the same whole d = s/u rounded at every step, unless s/u
// lies exactly halfway between two whole numbers (then the rounding to
// even alternates). So a run of steps makes x = (k + j d) u exactly, with
// nothing carried from one step to the next: the run is made a vector at a
// time. The step that leaves the binade, a halfway s/u, zero, numbers too
// small to be normal and steps as long as x itself are taken one at a time
// as defined.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/simd.h"

// Each build of the block functions (dsp/simd.h) has its own copy, for its
// instruction set.
namespace {

// One step as defined.
ZUB_BLOCK_TARGET inline float floatStep(float x, float s)
{
    return static_cast<float>(x + s);
}

// The run of the chain from x that the next steps make, up to m of them:
// n steps whose values are (k + j d) scale for j = 1 to n, every number on
// the way a whole number of at most 2^24 in magnitude (so k + j d is exact
// in single precision, and stays exact when whole vectors of j step on by
// 8 d), the scale a power of two with the sign of the values; n = 0 where
// the next step is to be taken as defined.
struct FloatRun {
    float k, d, scale;
    std::uint32_t n;
};

ZUB_BLOCK_TARGET inline FloatRun floatRunFrom(float x, float s, std::uint32_t m)
{
    constexpr std::int64_t low = std::int64_t{1} << 23, high = std::int64_t{1} << 24;
    // A negative x runs as its magnitude with the step turned around: the
    // rounding is symmetric.
    const float sign = x < 0.0f ? -1.0f : 1.0f;
    const float magnitude = sign * x, step = sign * s;
    // The binade's exponent, from the float's own bits, and u = 2^(e - 23).
    const int e = static_cast<int>((__builtin_bit_cast(std::uint32_t, magnitude) >> 23) & 0xFF) - 127;
    const bool normal = magnitude >= 1e-30f && magnitude < 1e30f && std::fabs(step) < 1e30f;
    const double u = __builtin_bit_cast(double, static_cast<std::uint64_t>(e - 23 + 1023) << 52);
    const double r = normal ? step / u : 0.0;  // exact: u is a power of two
    if (!normal || !(std::fabs(r) < static_cast<double>(high)))
        return {};
    const double q = std::floor(r), f = r - q;
    if (f == 0.5)
        return {};
    const auto k = static_cast<std::int64_t>(magnitude / u);
    const auto whole = static_cast<std::int64_t>(q);
    const std::int64_t d = f < 0.5 ? whole : whole + 1;
    // The steps j = 0, 1, ... whose exact sum k + j d + s/u stays in the
    // binade: k + j d + q from 2^23 to 2^24 - 1.
    std::int64_t run = m;
    if (d > 0)
        run = std::min(run, high - 1 - k - whole < 0 ? 0 : (high - 1 - k - whole) / d + 1);
    else if (d < 0)
        run = std::min(run, k + whole - low < 0 ? 0 : (k + whole - low) / -d + 1);
    else if (k + whole < low || k + whole > high - 1)
        run = 0;
    // The run: (k + (j + 1) d) u. Every number on the way is a whole number
    // of at most 2^24 in magnitude ((j + 1) d stays within 2^23, k + (j + 1)
    // d from 2^23 to 2^24), so single precision holds them exactly, and the
    // scaling by the power of two u too.
    return {static_cast<float>(k), static_cast<float>(d), static_cast<float>(u) * sign,
            static_cast<std::uint32_t>(run)};
}

// The chain of m steps from x, handed to emit a piece at a time: emit.one(i,
// v) for the value v after step i + 1 where a step is taken as defined,
// emit.run(i, k, d, scale, n) for the n values after steps i + 1 to i + n
// of a run (floatRunFrom). Returns x after the last step.
template <typename Emit>
ZUB_BLOCK_TARGET inline float floatRuns(float x, float s, std::uint32_t m, Emit &emit)
{
    std::uint32_t i = 0;
    while (i < m) {
        const FloatRun run = floatRunFrom(x, s, m - i);
        if (run.n > 0) {
            emit.run(i, run.k, run.d, run.scale, run.n);
            x = (run.k + static_cast<float>(static_cast<std::int32_t>(run.n)) * run.d) * run.scale;
            i += run.n;
            if (i == m)
                break;
        }
        // A run ends where the next step would leave the binade: that step,
        // or one no run takes, as defined.
        emit.one(i++, x = floatStep(x, s));
    }
    return x;
}

// The values of a run (floatRuns) one at a time: j from 1.
ZUB_BLOCK_TARGET inline float runValue(float k, float d, float scale, std::uint32_t j)
{
    return (k + static_cast<float>(static_cast<std::int32_t>(j)) * d) * scale;
}

// Eight lanes of a run at a time: (k + (j + 1) d) scale for j = 0 to 7,
// stepping on by 8 d scale, exactly while k + (j + 1) d stays within 2^24
// (lanes past the run's end are not kept): the scale is a power of two
// that keeps the values normal, so the scaled lanes and their sums are the
// whole numbers' scaled exactly.
using RunLanes = float __attribute__((vector_size(32)));

// (Set through references: a 32-byte vector is not returned in the
// baseline build's registers.)
ZUB_BLOCK_TARGET inline void firstRunLanes(RunLanes &lane, RunLanes &eight, float k, float d, float scale)
{
    lane = RunLanes{1, 2, 3, 4, 5, 6, 7, 8};
    lane = (k + lane * d) * scale;
    eight = RunLanes{} + 8 * d * scale;
}

// Writes the next sixteen values of a run's lanes at out and steps the
// lanes past them.
ZUB_BLOCK_TARGET inline void emitSixteen(float *out, RunLanes &lane, const RunLanes &eight)
{
    const RunLanes low = lane;
    lane += eight;
    const RunLanes high = lane;
    lane += eight;
    std::memcpy(out, &low, sizeof low);
    std::memcpy(out + 8, &high, sizeof high);
}

// Emits the chain's floats into after.
struct FloatsTo {
    float *after;
    ZUB_BLOCK_TARGET void one(std::uint32_t i, float v) { after[i] = v; }
    ZUB_BLOCK_TARGET void run(std::uint32_t i, float k, float d, float scale, std::uint32_t n)
    {
        float *out = after + i, *const end = out + n;
        RunLanes lane, eight;
        firstRunLanes(lane, eight, k, d, scale);
        for (; out + 16 <= end; out += 16)
            emitSixteen(out, lane, eight);
        for (; out + 8 <= end; out += 8) {
            const RunLanes value = lane;
            std::memcpy(out, &value, sizeof value);
            lane += eight;
        }
        for (auto j = n - static_cast<std::uint32_t>(end - out); out < end; ++out)
            *out = runValue(k, d, scale, ++j);
    }
};

// after[i] = x after step i + 1, for i < m; returns x after the last step.
// The same numbers as m calls of floatStep.
ZUB_BLOCK_TARGET inline float floatSteps(float x, float s, float *after, std::uint32_t m)
{
    FloatsTo emit{after};
    return floatRuns(x, s, m, emit);
}

} // namespace
