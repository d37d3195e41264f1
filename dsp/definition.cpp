#include "dsp/definition.h"

#include "dsp/smoothener.h"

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
    countStores(d, 1, d.ring[s] == 0 ? 1 : 0);
    // 4. Mix tap and input.
    return mixed(mix, h, input);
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
