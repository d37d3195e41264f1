#include "dsp/delayer.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "common/fail.h"
#include "dsp/ring.h"

Delayer *new_delayer(std::uint32_t length)
{
    auto *d = static_cast<Delayer *>(std::malloc(sizeof(Delayer)));
    if (d == nullptr)
        fail("out of memory");
    d->capacity = length + 1;
    d->ring = static_cast<Sample *>(std::calloc(d->capacity, sizeof(Sample)));
    if (d->ring == nullptr)
        fail("out of memory");
    d->position = 0xFFFFFFFFu;
    return d;
}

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

Sample delay(Delayer *d, std::uint16_t length, float feedback, float mix, Sample input)
{
    // 1. The slot this call writes.
    const std::uint32_t s = d->position % d->capacity;
    d->position -= 1;
    // 2. The tap, read before the store below overwrites slot s.
    const std::uint32_t t = (s + static_cast<std::uint16_t>(length + 1)) % d->capacity;
    const double h = d->ring[t];
    // 3. Store half of the input plus the fed-back tap.
    d->ring[s] = stored(feedback, h, input);
    // 4. Mix tap and input.
    return mixed(mix, h, input);
}

namespace {

// The block functions read a tap tapDistance calls back within the ring.
[[maybe_unused]] bool tapInRing(const Delayer *d, std::uint32_t tapDistance)
{
    return tapDistance >= 1 && tapDistance <= d->capacity;
}

[[maybe_unused]] bool isFraction(float f)
{
    return f >= 0.0f && f <= 1.0f;
}

// With feedback and mix between 0 and 1, the stored value and the output
// both lie within the 16-bit range before the clamp (the tap is a stored
// value, so at most 32534): they can be truncated first and clamped as
// whole 16-bit numbers, which gives the same sample because the clamp bound
// is whole. The compiler vectorizes that clamp; it cannot vectorize the one
// on doubles.
Sample clampWhole(double v)
{
    constexpr auto bound = static_cast<Sample>(delayClamp);
    const auto t = static_cast<Sample>(truncateInRange(v));
    return std::min(std::max(t, static_cast<Sample>(-bound)), bound);
}

} // namespace

void delayBlock(Delayer *d, std::uint16_t length, float feedback, float mix, const Sample *in,
                Sample *out, std::uint32_t n)
{
    const std::uint32_t tapDistance = static_cast<std::uint16_t>(length + 1);
    assert(tapInRing(d, tapDistance) && isFraction(feedback) && isFraction(mix));
    const double fb = feedback, mx = mix, dry = 1.0 - double{mix};
    // Steps 3 and 4 on a tap h, as in delay.
    auto store = [fb](double h, Sample input) { return clampWhole((input + fb * h) * 0.5); };
    auto output = [mx, dry](double h, Sample input) { return clampWhole(mx * h + dry * input); };
    for (std::uint32_t i = 0; i < n;) {
        const std::uint32_t m = pieceAt(d->position, n - i);
        const Sample *__restrict input = in + i;
        const std::uint32_t s = d->position % d->capacity;
        // The tap of call j holds what was stored tapDistance calls
        // earlier: from the ring for the first tapDistance calls of the
        // piece, then what this piece stored.
        const std::uint32_t fromRing = std::min(m, tapDistance);
        Sample *__restrict y = out + i;
        Sample taps[stretchLength], stores[stretchLength];
        readDown(d->ring, d->capacity, (s + tapDistance) % d->capacity, taps, fromRing);
        for (std::size_t j = 0; j < fromRing; ++j) {
            const double h = taps[j];
            stores[j] = store(h, input[j]);
            y[j] = output(h, input[j]);
        }
        for (std::size_t j = fromRing; j < m; ++j) {
            const double h = stores[j - tapDistance];
            stores[j] = store(h, input[j]);
            y[j] = output(h, input[j]);
        }
        writeDown(d->ring, d->capacity, s, stores, m);
        d->position -= m;
        i += m;
    }
}

void halve(const Sample *in, Sample *halves, std::uint32_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        halves[i] = static_cast<Sample>(in[i] / 2);  // truncates toward zero
}

void pureDelayBlock(Delayer *d, std::uint16_t length, const Sample *halves, Sample *out,
                    std::uint32_t n)
{
    const std::uint32_t tapDistance = static_cast<std::uint16_t>(length + 1);
    assert(tapInRing(d, tapDistance));
    for (std::uint32_t i = 0; i < n;) {
        const std::uint32_t m = pieceAt(d->position, n - i);
        const std::uint32_t s = d->position % d->capacity;
        const Sample *__restrict half = halves + i;
        Sample *__restrict output = out + i;
        const std::uint32_t fromRing = std::min(m, tapDistance);
        readDown(d->ring, d->capacity, (s + tapDistance) % d->capacity, output, fromRing);
        for (std::size_t j = fromRing; j < m; ++j)
            output[j] = half[j - tapDistance];
        writeDown(d->ring, d->capacity, s, half, m);
        d->position -= m;
        i += m;
    }
}

void free_delayer(Delayer *d)
{
    if (d == nullptr)
        return;
    std::free(d->ring);
    std::free(d);
}
