#include "dsp/resonator.h"

Resonator::Resonator(std::uint32_t length)
    : inputSmoothener(length), differenceSmoothener(length), halfDelay(length), fullDelay(length)
{
}

bool holdsOnlyZeros(const Resonator &res)
{
    return holdsOnlyZeros(res.inputSmoothener) && holdsOnlyZeros(res.differenceSmoothener) &&
           holdsOnlyZeros(res.halfDelay) && holdsOnlyZeros(res.fullDelay);
}

void advanceSilently(Resonator &res, std::uint16_t window, std::uint32_t n)
{
    advanceSilently(res.inputSmoothener, window, n);
    advanceSilently(res.differenceSmoothener, window, n);
    advanceSilently(res.halfDelay, n);
    advanceSilently(res.fullDelay, n);
}

void resonateBlock(Resonator &res, std::uint16_t window, std::uint16_t length, float gain,
                   const Sample *in, Sample *out, std::uint32_t n)
{
#if ZUB_AVX2_BUILT
    if (activeSimd() == Simd::avx2)
        return resonateBlock<Simd::avx2>(res, window, length, gain, in, out, n);
#endif
    resonateBlock<Simd::baseline>(res, window, length, gain, in, out, n);
}
