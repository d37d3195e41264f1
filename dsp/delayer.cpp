#include "dsp/delayer.h"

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

void delayBlock(Delayer *d, std::uint16_t length, float feedback, float mix, const Sample *in,
                Sample *out, std::uint32_t n)
{
    const std::uint32_t k = static_cast<std::uint16_t>(length + 1);
    for (std::uint32_t i = 0; i < n;) {
        const RingRun run = ringRun(d->position, d->capacity, k, n - i);
        Sample *slot = d->ring + run.slot;
        const Sample *tap = d->ring + run.tap;
        for (std::uint32_t j = 0; j < run.length; ++j, ++i) {
            const Sample input = in[i];
            // The tap is read before the store overwrites the slot.
            const double h = *tap--;
            *slot-- = stored(feedback, h, input);
            out[i] = mixed(mix, h, input);
        }
        d->position -= run.length;
    }
}

void pureDelayBlock(Delayer *d, std::uint16_t length, const Sample *in, Sample *out,
                    std::uint32_t n)
{
    const std::uint32_t k = static_cast<std::uint16_t>(length + 1);
    for (std::uint32_t i = 0; i < n;) {
        const RingRun run = ringRun(d->position, d->capacity, k, n - i);
        Sample *slot = d->ring + run.slot;
        const Sample *tap = d->ring + run.tap;
        for (std::uint32_t j = 0; j < run.length; ++j, ++i) {
            const Sample input = in[i];
            out[i] = *tap--;
            *slot-- = static_cast<Sample>(input / 2);  // truncates toward zero
        }
        d->position -= run.length;
    }
}

void free_delayer(Delayer *d)
{
    if (d == nullptr)
        return;
    std::free(d->ring);
    std::free(d);
}
