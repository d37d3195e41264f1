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

namespace {

// Taps beyond the ring (or the wrapped length 65535) are outside the
// block functions' pieces: such lines run call by call.
bool tapInRing(const Delayer *d, std::uint32_t k)
{
    return k >= 1 && k <= d->capacity;
}

} // namespace

void delayBlock(Delayer *d, std::uint16_t length, float feedback, float mix, const Sample *in,
                Sample *out, std::uint32_t n)
{
    const std::uint32_t k = static_cast<std::uint16_t>(length + 1);
    if (!tapInRing(d, k)) {
        for (std::uint32_t i = 0; i < n; ++i)
            out[i] = delay(d, length, feedback, mix, in[i]);
        return;
    }
    for (std::uint32_t i = 0; i < n;) {
        const std::uint32_t m = pieceAt(d->position, n - i);
        const Sample *__restrict input = in + i;
        const std::uint32_t s = d->position % d->capacity;
        // The tap of call j holds what was stored k calls earlier: from the
        // ring for the first k calls of the piece, then what this piece
        // stored.
        const std::uint32_t fromRing = std::min(m, k);
        Sample *__restrict output = out + i;
        Sample taps[pieceLength], store[pieceLength];
        readDown(d->ring, d->capacity, (s + k) % d->capacity, taps, fromRing);
        for (std::size_t j = 0; j < fromRing; ++j) {
            const double h = taps[j];
            store[j] = stored(feedback, h, input[j]);
            output[j] = mixed(mix, h, input[j]);
        }
        for (std::size_t j = fromRing; j < m; ++j) {
            const double h = store[j - k];
            store[j] = stored(feedback, h, input[j]);
            output[j] = mixed(mix, h, input[j]);
        }
        writeDown(d->ring, d->capacity, s, store, m);
        d->position -= m;
        i += m;
    }
}

void pureDelayBlock(Delayer *d, std::uint16_t length, const Sample *in, Sample *out,
                    std::uint32_t n)
{
    const std::uint32_t k = static_cast<std::uint16_t>(length + 1);
    if (!tapInRing(d, k)) {
        for (std::uint32_t i = 0; i < n; ++i)
            out[i] = delay(d, length, 0.0f, 1.0f, in[i]);
        return;
    }
    for (std::uint32_t i = 0; i < n;) {
        const std::uint32_t m = pieceAt(d->position, n - i);
        const std::uint32_t s = d->position % d->capacity;
        const Sample *__restrict input = in + i;
        Sample *__restrict output = out + i;
        Sample halves[pieceLength];
        for (std::size_t j = 0; j < m; ++j)
            halves[j] = static_cast<Sample>(input[j] / 2);  // truncates toward zero
        const std::uint32_t fromRing = std::min(m, k);
        readDown(d->ring, d->capacity, (s + k) % d->capacity, output, fromRing);
        for (std::size_t j = fromRing; j < m; ++j)
            output[j] = halves[j - k];
        writeDown(d->ring, d->capacity, s, halves, m);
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
