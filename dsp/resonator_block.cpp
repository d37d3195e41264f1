// The resonator's block function for one instruction set (dsp/simd.h).

#include <algorithm>

#include "dsp/lanes.h"
#include "dsp/resonator.h"
#include "dsp/ring.h"

namespace {

// resonatorProduct(g, gain, e) with g x e formed first, as a 32-bit integer
// (at most 2^30 in magnitude): a vector of them takes one conversion to
// double where g and e take two. It gives the same t: g x gain is exact (a
// 16-bit integer times 24 significant bits), so (g x gain) x e is the exact
// g x gain x e rounded once to double, and so is (g x e) x gain.
ZUB_BLOCK_TARGET float productOfWhole(Sample g, float gain, Sample e)
{
    const std::int32_t ge = g * e;
    return static_cast<float>(truncateInRange(ge * double{gain}));
}

// out[i] = resonatorResult(full[i], gain, resonatorProduct(g[i], gain, e[i])) for i < n.
ZUB_BLOCK_TARGET void combine(const Sample *__restrict full, const Sample *__restrict g,
                              const Sample *__restrict e, float gain, Sample *__restrict out,
                              std::uint32_t n)
{
    std::uint32_t i = 0;
#if defined(__wasm_simd128__)
    const v128_t gains = wasm_f64x2_splat(double{gain}),
                 rest = wasm_f64x2_splat(1.0 - double{gain});
    for (; i + 8 <= n; i += 8) {
        v128_t sums[2];
        for (std::uint32_t k = 0; k < 2; ++k) {
            const std::uint32_t at = i + 4 * k;
            // g x e as 32-bit integers (as productOfWhole forms it), then
            // t truncated, rounded to single precision and back.
            const v128_t ge4 = wasm_i32x4_mul(lanes::words4(g + at), lanes::words4(e + at)),
                         full4 = lanes::words4(full + at);
            const v128_t t = wasm_f32x4_convert_i32x4(lanes::truncate4(wasm_f64x2_mul(lanes::doubles<0>(ge4), gains),
                                                                       wasm_f64x2_mul(lanes::doubles<1>(ge4), gains)));
            sums[k] = lanes::truncate4(
                wasm_f64x2_add(wasm_f64x2_mul(lanes::doubles<0>(full4), rest), wasm_f64x2_promote_low_f32x4(t)),
                wasm_f64x2_add(wasm_f64x2_mul(lanes::doubles<1>(full4), rest),
                               wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(t, t, 2, 3, 2, 3))));
        }
        lanes::store8(out + i, lanes::low16(sums[0], sums[1]));
    }
#endif
    for (; i < n; ++i)
        out[i] = resonatorResult(full[i], gain, productOfWhole(g[i], gain, e[i]));
}

// Both delays store the halved input. Where no order jump comes within the
// stretch (dsp/ring.h), the full delay's taps are its ring's last calls and
// then the stretch's halves themselves, which line up in one span after
// them, and the half delay's taps after its first ones are in that span
// too: the halves are put into the span once, and nothing is copied out of
// it; each ring then stores them as its block function would.
constexpr std::uint32_t sharedRing = 128;  // the longest delays taken so

// The half and the full delay for m calls of a stretch: full[j] is the full
// delay's output, and the half delay's output is fromRing[j] for j below
// its tap, full[j + fullTap - halfTap] after it. The span holds sharedRing
// + stretchLength samples.
ZUB_BLOCK_TARGET void sharedDelays(Resonator &res, std::uint16_t length, const Sample *x, std::uint32_t m,
                                   Sample *span, Sample *fromRing)
{
    Delayer &half = res.halfDelay, &full = res.fullDelay;
    const std::uint32_t capacity = full.capacity, s = full.position % capacity;
    const std::uint32_t fullTap = length + 1u, halfTap = length / 2u + 1u;
    readDown(full.ring.get(), capacity, (s + fullTap) % capacity, span, fullTap);
    readDown(half.ring.get(), capacity, (s + halfTap) % capacity, fromRing, std::min(halfTap, m));
    Sample *halves = span + fullTap;
    halve<ZUB_BLOCK_SIMD>(x, halves, m);
    const std::uint32_t zeros = trailingZeros(halves, m);
    for (Delayer *d : {&half, &full}) {
        writeDown(d->ring.get(), capacity, s, halves, m);
        countStores(*d, m, zeros);
        d->position -= m;
    }
}

} // namespace

template <>
ZUB_BLOCK_TARGET void resonateBlock<ZUB_BLOCK_SIMD>(Resonator &res, std::uint16_t window,
                                                    std::uint16_t length, float gain,
                                                    const Sample *in, Sample *out, std::uint32_t n)
{
    Sample halves[stretchLength], e[stretchLength], f[stretchLength], d[stretchLength],
        g[stretchLength], full[stretchLength];
    const bool sharing = res.fullDelay.capacity <= sharedRing && res.halfDelay.capacity == res.fullDelay.capacity;
    for (std::uint32_t start = 0; start < n; start += stretchLength) {
        const std::uint32_t m = std::min(stretchLength, n - start);
        const Sample *x = in + start;
        if (sharing && res.halfDelay.position == res.fullDelay.position && m <= res.fullDelay.position) {
            Sample span[sharedRing + stretchLength];
            sharedDelays(res, length, x, m, span, f);
            smoothenBlock<ZUB_BLOCK_SIMD>(res.inputSmoothener, window, x, e, m);
            const std::uint32_t halfTap = std::min<std::uint32_t>(length / 2u + 1u, m);
            const Sample *later = span + (length + 1u) - (length / 2u + 1u);  // the half delay's output from its tap on
            for (std::uint32_t i = 0; i < halfTap; ++i)
                d[i] = low16(e[i] - f[i]);
            for (std::uint32_t i = halfTap; i < m; ++i)
                d[i] = low16(e[i] - later[i]);
            smoothenBlock<ZUB_BLOCK_SIMD>(res.differenceSmoothener, window, d, g, m);
            combine(span, g, e, gain, out + start, m);
            continue;
        }
        // Both delays store the halved input: it is halved once.
        halve<ZUB_BLOCK_SIMD>(x, halves, m);
        smoothenBlock<ZUB_BLOCK_SIMD>(res.inputSmoothener, window, x, e, m);
        pureDelayBlock<ZUB_BLOCK_SIMD>(res.halfDelay, static_cast<std::uint16_t>(length / 2),
                                       halves, f, m);
        for (std::uint32_t i = 0; i < m; ++i)
            d[i] = low16(e[i] - f[i]);
        smoothenBlock<ZUB_BLOCK_SIMD>(res.differenceSmoothener, window, d, g, m);
        pureDelayBlock<ZUB_BLOCK_SIMD>(res.fullDelay, length, halves, full, m);
        combine(full, g, e, gain, out + start, m);
    }
}
