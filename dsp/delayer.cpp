#include "dsp/delayer.h"

#include "dsp/ring.h"

Delayer::Delayer(std::uint32_t length) : ring(newRing(length + 1)), capacity(length + 1) {}

namespace {

// Step 3: half of the input plus the fed-back tap, clamped, truncated.
Sample stored(double feedback, double h, Sample input)
{
    return clampToSample((input + feedback * h) * 0.5, delayClamp);
}

// Step 4: tap and input mixed, clamped, truncated; 1 - mix is formed in
// double from the float mix.
Sample mixed(double mix, double h, Sample input)
{
    return clampToSample(mix * h + (1.0 - mix) * input, delayClamp);
}

} // namespace

Sample delay(Delayer &d, std::uint16_t length, float feedback, float mix, Sample input)
{
    // 1. The slot this call writes.
    const std::uint32_t s = d.position % d.capacity;
    d.position -= 1;
    // 2. The tap, read before the store below overwrites slot s.
    const std::uint32_t t = (s + static_cast<std::uint16_t>(length + 1)) % d.capacity;
    const double h = d.ring[t];
    // 3. Store half of the input plus the fed-back tap.
    d.ring[s] = stored(feedback, h, input);
    // 4. Mix tap and input.
    return mixed(mix, h, input);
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
