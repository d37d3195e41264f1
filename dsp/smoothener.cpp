#include "dsp/smoothener.h"

#include "dsp/ring.h"

Result<Smoothener> Smoothener::create(std::uint32_t length)
{
    return withRing<Smoothener>(length + 1);
}

Sample smoothen(Smoothener &sm, std::uint16_t length, Sample input)
{
    const std::uint32_t n = static_cast<std::uint16_t>(length + 1);
    const std::uint32_t s = sm.position % sm.capacity;
    sm.position -= 1;
    // r(k): the input of k calls earlier; r(capacity) is slot s itself,
    // which still holds its old input until the store below.
    auto r = [&sm, s](std::uint32_t k) -> std::int32_t {
        return sm.ring[(s + k) % sm.capacity];
    };

    const std::uint32_t last = sm.lastWindow;
    if (n == last) {
        sm.sum = sm.sum - r(n) + input;
    } else if (n > last) {
        for (std::uint32_t k = last + 1; k < n; ++k)
            sm.sum += r(k);
        sm.sum += input;
    } else {
        for (std::uint32_t k = n; k <= last; ++k)
            sm.sum -= r(k);
        sm.sum += input;
    }
    sm.lastWindow = n;

    // The leaving sample is read above before the store overwrites slot s.
    sm.ring[s] = input;
    return static_cast<Sample>(sm.sum / static_cast<std::int32_t>(n));
}

void skipRepeating(Smoothener &sm, std::uint32_t calls)
{
    turnRing(sm.ring.get(), sm.capacity, calls);
    sm.position -= calls;
}

bool holdsOnlyZeros(const Smoothener &sm)
{
    return sm.sum == 0 && ringHoldsOnlyZeros(sm.ring.get(), sm.capacity, sm.position % sm.capacity);
}

void advanceSilently(Smoothener &sm, std::uint16_t length, std::uint32_t n)
{
    if (n == 0)
        return;
    sm.position -= n;
    sm.lastWindow = static_cast<std::uint16_t>(length + 1);
}

void smoothenBlock(Smoothener &sm, std::uint16_t length, const Sample *in, Sample *out,
                   std::uint32_t n)
{
    onActiveSimd([&]<Simd simd> { smoothenBlock<simd>(sm, length, in, out, n); });
}
