#include "dsp/resonator.h"

Resonator::Resonator(std::uint32_t length)
    : inputSmoothener(length), differenceSmoothener(length), halfDelay(length), fullDelay(length)
{
}

Sample resonate(Resonator &res, std::uint16_t window, std::uint16_t length, float gain,
                Sample input)
{
    const Sample e = smoothen(res.inputSmoothener, window, input);
    const Sample f = delay(res.halfDelay, static_cast<std::uint16_t>(length / 2), 0.0f, 1.0f,
                           input);
    const Sample g = smoothen(res.differenceSmoothener, window, low16(e - f));
    const float t = resonatorProduct(g, gain, e);
    const Sample full = delay(res.fullDelay, length, 0.0f, 1.0f, input);
    return resonatorResult(full, gain, t);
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
