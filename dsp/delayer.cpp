/*
 * Creates a delay line, jumps it ahead without making the calls, and hands block work to the build
 * that onActiveSimd selects.
 */
#include "dsp/delayer.h"

#include "dsp/ring.h"

Result<Delayer> Delayer::create(std::uint32_t length)
{
    Result<Delayer> d = withRing<Delayer>(length + 1);
    // Left at 0, zeroRun would deny a fresh ring's silence until capacity zeros were stored.
    if (d)
        d->zeroRun = d->capacity;
    return d;
}

bool holdsOnlyZeros(const Delayer &d)
{
    return d.zeroRun >= d.capacity;
}

void skipRepeating(Delayer &d, std::uint32_t calls)
{
    // Slots follow position, so the values must turn with it or taps would read other calls'
    // samples.
    turnRing(d.ring.get(), d.capacity, calls);
    d.position -= calls;
}

void advanceSilently(Delayer &d, std::uint32_t n)
{
    d.position -= n;
    countStores(d, n, n);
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
