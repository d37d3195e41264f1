#include "dsp/delayer.h"

#include <cstdlib>

#include "common/fail.h"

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

Sample delay(Delayer *d, std::uint16_t length, float feedback, float mix, Sample input)
{
    // 1. The slot this call writes.
    const std::uint32_t s = d->position % d->capacity;
    d->position -= 1;
    // 2. The tap, read before the store below overwrites slot s.
    const std::uint32_t t = (s + static_cast<std::uint16_t>(length + 1)) % d->capacity;
    const double h = d->ring[t];
    // 3. Store half of the input plus the fed-back tap.
    const double v = (input + double{feedback} * h) * 0.5;
    d->ring[s] = clampToSample(v, delayClamp);
    // 4. Mix tap and input; 1 - mix is formed in double from the float mix.
    const double y = double{mix} * h + (1.0 - double{mix}) * input;
    return clampToSample(y, delayClamp);
}

void free_delayer(Delayer *d)
{
    if (d == nullptr)
        return;
    std::free(d->ring);
    std::free(d);
}
