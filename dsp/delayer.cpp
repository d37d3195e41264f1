#include "dsp/delayer.h"

#include "dsp/ring.h"

Result<Delayer> Delayer::create(std::uint32_t length)
{
    return withRing<Delayer>(length + 1);
}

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
    onActiveSimd([&]<Simd simd> { delayBlock<simd>(d, length, feedback, mix, in, out, n); });
}

void pureDelayBlock(Delayer &d, std::uint16_t length, const Sample *halves, Sample *out,
                    std::uint32_t n)
{
    onActiveSimd([&]<Simd simd> { pureDelayBlock<simd>(d, length, halves, out, n); });
}

void halve(const Sample *in, Sample *halves, std::uint32_t n)
{
    onActiveSimd([&]<Simd simd> { halve<simd>(in, halves, n); });
}
