#include "dsp/delayer.h"

#include "dsp/ring.h"

Delayer::Delayer(std::uint32_t length) : ring(newRing(length + 1)), capacity(length + 1) {}

bool holdsOnlyZeros(const Delayer &d)
{
    return ringHoldsOnlyZeros(d.ring.get(), d.capacity, d.position % d.capacity);
}

void advanceSilently(Delayer &d, std::uint32_t n)
{
    d.position -= n;
}

void delayBlock(Delayer &d, std::uint16_t length, float feedback, float mix, const Sample *in,
                Sample *out, std::uint32_t n)
{
#if ZUB_AVX2_BUILT
    if (activeSimd() == Simd::avx2)
        return delayBlock<Simd::avx2>(d, length, feedback, mix, in, out, n);
#endif
    delayBlock<Simd::baseline>(d, length, feedback, mix, in, out, n);
}

void pureDelayBlock(Delayer &d, std::uint16_t length, const Sample *halves, Sample *out,
                    std::uint32_t n)
{
#if ZUB_AVX2_BUILT
    if (activeSimd() == Simd::avx2)
        return pureDelayBlock<Simd::avx2>(d, length, halves, out, n);
#endif
    pureDelayBlock<Simd::baseline>(d, length, halves, out, n);
}

void halve(const Sample *in, Sample *halves, std::uint32_t n)
{
#if ZUB_AVX2_BUILT
    if (activeSimd() == Simd::avx2)
        return halve<Simd::avx2>(in, halves, n);
#endif
    halve<Simd::baseline>(in, halves, n);
}
