/*
 * Builds the resonator from two smootheners and two delay lines, and applies skipping, the silence
 * test and silent advance to all four alike, so that they stay at the same call.
 */
#include "dsp/resonator.h"

Result<Resonator> Resonator::create(std::uint32_t length)
{
    Result<Smoothener> input = Smoothener::create(length), difference = Smoothener::create(length);
    Result<Delayer> half = Delayer::create(length), full = Delayer::create(length);
    // All four creations have run by now; the first failure in this order is returned, and the
    // locals free whatever rings were made.
    for (const Problem *problem : {input ? nullptr : &input.problem(), difference ? nullptr : &difference.problem(),
                                   half ? nullptr : &half.problem(), full ? nullptr : &full.problem()})
        if (problem != nullptr)
            return *problem;
    Resonator res;
    res.inputSmoothener = std::move(*input);
    res.differenceSmoothener = std::move(*difference);
    res.halfDelay = std::move(*half);
    res.fullDelay = std::move(*full);
    return res;
}

void skipRepeating(Resonator &res, std::uint32_t calls)
{
    skipRepeating(res.inputSmoothener, calls);
    skipRepeating(res.differenceSmoothener, calls);
    skipRepeating(res.halfDelay, calls);
    skipRepeating(res.fullDelay, calls);
}

bool holdsOnlyZeros(const Resonator &res)
{
    // Silent input alone is not enough: a value left in any ring can still reach a later output.
    return holdsOnlyZeros(res.inputSmoothener) && holdsOnlyZeros(res.differenceSmoothener) &&
           holdsOnlyZeros(res.halfDelay) && holdsOnlyZeros(res.fullDelay);
}

void advanceSilently(Resonator &res, std::uint16_t window, std::uint32_t n)
{
    advanceSilently(res.inputSmoothener, window, n);
    advanceSilently(res.differenceSmoothener, window, n);
    // The delays need no length here, since every tap into a ring of zeros reads 0.
    advanceSilently(res.halfDelay, n);
    advanceSilently(res.fullDelay, n);
}

void resonateBlock(Resonator &res, std::uint16_t window, std::uint16_t length, float gain,
                   const Sample *in, Sample *out, std::uint32_t n)
{
    onActiveSimd([&]<Simd simd> { resonateBlock<simd>(res, window, length, gain, in, out, n); });
}
