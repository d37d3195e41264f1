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

#if ZUB_BLOCK_AVX512
// The result's last step for the player's gain, 0.9 in single precision,
// without a second multiplication in double. Then 1 - gain is c = 838861 x
// 2^-23, exact in double, so y = full x c is exact too, a multiple of
// 2^-23 below 2^12 in magnitude; t is a whole number below 2^30 in
// magnitude, so t + y needs at most 53 bits and the double sum is exact.
// Truncated toward zero, t + y is t + floor(y) where that is at least 0,
// and one more where it is below 0, unless y is whole, which it is only for
// full = 0 (838861 is odd). And floor(y) is floor(full x 26215 / 2^18) for
// every 16-bit full, as checked below for all of them.
constexpr float shareGain = 0.9f;

constexpr std::int32_t shareOfFull(std::int32_t full)
{
    return (full * 26215) >> 18;  // an arithmetic shift: floor
}

constexpr bool shareOfFullIsFloorOfY()
{
    const double c = 1.0 - double{shareGain};
    if (c != 838861 * 0x1p-23)
        return false;
    for (std::int32_t full = -32768; full <= 32767; ++full) {
        const double y = full * c;
        const auto whole = static_cast<std::int32_t>(y);
        if (shareOfFull(full) != whole - (y < whole ? 1 : 0))
            return false;
    }
    return true;
}
static_assert(shareOfFullIsFloorOfY(), "floor(full x (1 - gain)) by a multiplication and a shift");

// Sixteen results for gain shareGain from the lanes given of full, g and
// e (the others 0, and not stored): g x e in 32-bit lanes, t in double
// lanes and then single precision, floor(y) as the high half of a 16-bit
// product shifted, and the one more below 0 by a mask.
ZUB_BLOCK_TARGET inline void combineAtShareGain(const Sample *full, const Sample *g, const Sample *e,
                                                Sample *out, __mmask16 lanes)
{
    const __m512d gains = _mm512_set1_pd(double{shareGain});
    const __m256i full16 = _mm256_maskz_loadu_epi16(lanes, full);
    const __m512i ge = _mm512_mullo_epi32(_mm512_cvtepi16_epi32(_mm256_maskz_loadu_epi16(lanes, g)),
                                          _mm512_cvtepi16_epi32(_mm256_maskz_loadu_epi16(lanes, e)));
    const __m256i low = _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(ge)), gains));
    const __m256i high = _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(ge, 1)), gains));
    const __m512i t = _mm512_cvttps_epi32(_mm512_cvtepi32_ps(_mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1)));
    const __m256i share = _mm256_srai_epi16(_mm256_mulhi_epi16(full16, _mm256_set1_epi16(26215)), 2);
    const __m512i sum = _mm512_add_epi32(t, _mm512_cvtepi16_epi32(share));
    const __mmask16 up = _mm512_cmplt_epi32_mask(sum, _mm512_setzero_si512()) & _mm256_test_epi16_mask(full16, full16);
    const __m256i result = _mm512_cvtepi32_epi16(sum);
    const __m256i results = _mm256_mask_sub_epi16(result, up, result, _mm256_set1_epi16(-1));
    if (lanes == 0xFFFF)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), results);
    else
        _mm256_mask_storeu_epi16(out, lanes, results);
}
#endif

// out[i] = resonatorResult(full[i], gain, resonatorProduct(g[i], gain, e[i])) for i < n.
ZUB_BLOCK_TARGET void combine(const Sample *__restrict full, const Sample *__restrict g,
                              const Sample *__restrict e, float gain, Sample *__restrict out,
                              std::uint32_t n)
{
    std::uint32_t i = 0;
#if ZUB_BLOCK_AVX512
    if (gain == shareGain) {
        for (; i + 16 <= n; i += 16)
            combineAtShareGain(full + i, g + i, e + i, out + i, 0xFFFF);
        if (i < n)
            combineAtShareGain(full + i, g + i, e + i, out + i, static_cast<__mmask16>((1u << (n - i)) - 1));
        return;
    }
#endif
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
