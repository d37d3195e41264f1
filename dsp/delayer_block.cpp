// The delay line's block functions for one instruction set (dsp/simd.h).

#include <algorithm>
#include <cassert>

#include "dsp/delayer.h"
#include "dsp/lanes.h"
#include "dsp/ring.h"

namespace {

// The block functions read a tap tapDistance calls back within the ring.
[[maybe_unused]] bool tapInRing(const Delayer &d, std::uint32_t tapDistance)
{
    return tapDistance >= 1 && tapDistance <= d.capacity;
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
ZUB_BLOCK_TARGET Sample clampWhole(double v)
{
    constexpr auto bound = static_cast<Sample>(delayClamp);
    const auto t = static_cast<Sample>(truncateInRange(v));
    return std::min(std::max(t, static_cast<Sample>(-bound)), bound);
}

// The wider builds take the two steps with a fused multiply-add each, which
// gives the very bits of the multiplication and the addition: the feedback
// and the mix are floats (24 significant bits) and a tap is a 16-bit
// number, so fb x h and mx x h are exact in double, and so is dry x in (dry
// = 1 - mix has at most 32 significant bits, mix being at least 1/255 or
// 0). So in + fb x h and mx x h + dry x in are rounded once either way.
#if ZUB_BLOCK_AVX512
// Eight samples as doubles.
ZUB_BLOCK_TARGET inline __m512d doubles8(const Sample *p)
{
    return _mm512_cvtepi32_pd(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))));
}

// Eight calls: the stored values and the outputs, truncated to 32 bits.
ZUB_BLOCK_TARGET inline void echoEight(const Sample *h, const Sample *in, __m512d fb, __m512d mx,
                                       __m512d dry, __m256i &stored, __m256i &mixed)
{
    const __m512d tap = doubles8(h), input = doubles8(in);
    stored = _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_fmadd_pd(fb, tap, input), _mm512_set1_pd(0.5)));
    mixed = _mm512_cvttpd_epi32(_mm512_fmadd_pd(mx, tap, _mm512_mul_pd(dry, input)));
}

// Sixteen 32-bit values within the 16-bit range (so the saturating
// narrowing keeps them), narrowed, clamped to +-32534 and stored.
ZUB_BLOCK_TARGET inline void storeClamped(Sample *p, __m256i first8, __m256i last8)
{
    constexpr auto bound = static_cast<Sample>(delayClamp);
    const __m256i narrow = _mm512_cvtsepi32_epi16(_mm512_inserti64x4(_mm512_castsi256_si512(first8), last8, 1));
    const __m256i clamped = _mm256_min_epi16(_mm256_max_epi16(narrow, _mm256_set1_epi16(static_cast<Sample>(-bound))),
                                             _mm256_set1_epi16(bound));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), clamped);
}
#elif ZUB_BLOCK_AVX2
// Four samples as doubles.
ZUB_BLOCK_TARGET inline __m256d doubles4(const Sample *p)
{
    return _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))));
}

// Four calls: the stored values and the outputs, truncated to 32 bits.
ZUB_BLOCK_TARGET inline void echoFour(const Sample *h, const Sample *in, __m256d fb, __m256d mx,
                                      __m256d dry, __m128i &stored, __m128i &mixed)
{
    const __m256d tap = doubles4(h), input = doubles4(in);
    stored = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_fmadd_pd(fb, tap, input), _mm256_set1_pd(0.5)));
    mixed = _mm256_cvttpd_epi32(_mm256_fmadd_pd(mx, tap, _mm256_mul_pd(dry, input)));
}

// Eight 32-bit values within the 16-bit range, narrowed, clamped to
// +-32534 and stored.
ZUB_BLOCK_TARGET inline void storeClamped(Sample *p, __m128i first4, __m128i last4)
{
    constexpr auto bound = static_cast<Sample>(delayClamp);
    const __m128i narrow = _mm_packs_epi32(first4, last4);
    const __m128i clamped =
        _mm_min_epi16(_mm_max_epi16(narrow, _mm_set1_epi16(static_cast<Sample>(-bound))), _mm_set1_epi16(bound));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), clamped);
}
#endif

// Steps 3 and 4 for n calls whose taps h are all known: stores[j] and y[j]
// from h[j] and in[j]. None of the four ranges overlap.
ZUB_BLOCK_TARGET void echoSpan(const Sample *__restrict h, const Sample *__restrict in,
                               Sample *__restrict stores, Sample *__restrict y, std::size_t n,
                               double fb, double mx, double dry)
{
    std::size_t j = 0;
#if ZUB_BLOCK_AVX512
    const __m512d feedback = _mm512_set1_pd(fb), wet = _mm512_set1_pd(mx), dryShare = _mm512_set1_pd(dry);
    for (; j + 16 <= n; j += 16) {
        __m256i stored[2], mixed[2];
        echoEight(h + j, in + j, feedback, wet, dryShare, stored[0], mixed[0]);
        echoEight(h + j + 8, in + j + 8, feedback, wet, dryShare, stored[1], mixed[1]);
        storeClamped(stores + j, stored[0], stored[1]);
        storeClamped(y + j, mixed[0], mixed[1]);
    }
#elif ZUB_BLOCK_AVX2
    const __m256d feedback = _mm256_set1_pd(fb), wet = _mm256_set1_pd(mx), dryShare = _mm256_set1_pd(dry);
    for (; j + 8 <= n; j += 8) {
        __m128i stored[2], mixed[2];
        echoFour(h + j, in + j, feedback, wet, dryShare, stored[0], mixed[0]);
        echoFour(h + j + 4, in + j + 4, feedback, wet, dryShare, stored[1], mixed[1]);
        storeClamped(stores + j, stored[0], stored[1]);
        storeClamped(y + j, mixed[0], mixed[1]);
    }
#elif defined(__wasm_simd128__)
    const v128_t feedback = wasm_f64x2_splat(fb), wet = wasm_f64x2_splat(mx),
                 dryShare = wasm_f64x2_splat(dry), half = wasm_f64x2_splat(0.5);
    constexpr auto bound = static_cast<Sample>(delayClamp);
    const v128_t upper = wasm_i16x8_splat(bound),
                 lower = wasm_i16x8_splat(static_cast<Sample>(-bound));
    for (; j + 8 <= n; j += 8) {
        // Calls j + 4k to j + 4k + 3: their stored values and outputs,
        // truncated to 32 bits.
        v128_t stored[2], mixed[2];
        for (std::size_t k = 0; k < 2; ++k) {
            const v128_t taps = lanes::words4(h + j + 4 * k), inputs = lanes::words4(in + j + 4 * k);
            auto pair = [&]<int q>(v128_t &storing, v128_t &mixing) {
                const v128_t tap = lanes::doubles<q>(taps), input = lanes::doubles<q>(inputs);
                storing = wasm_f64x2_mul(wasm_f64x2_add(input, wasm_f64x2_mul(feedback, tap)), half);
                mixing = wasm_f64x2_add(wasm_f64x2_mul(wet, tap), wasm_f64x2_mul(dryShare, input));
            };
            v128_t s0, s1, m0, m1;
            pair.template operator()<0>(s0, m0);
            pair.template operator()<1>(s1, m1);
            stored[k] = lanes::truncate4(s0, s1);
            mixed[k] = lanes::truncate4(m0, m1);
        }
        // Both lie within the 16-bit range, so the narrowing keeps them.
        auto clamped = [&](const v128_t *v) {
            return wasm_i16x8_min(wasm_i16x8_max(wasm_i16x8_narrow_i32x4(v[0], v[1]), lower), upper);
        };
        lanes::store8(stores + j, clamped(stored));
        lanes::store8(y + j, clamped(mixed));
    }
#elif defined(__SSE2__) && !ZUB_BLOCK_AVX2
    // The same steps two lanes of doubles at a time, the results narrowed
    // with saturation (they lie within the 16-bit range, so it keeps them)
    // where the compiler would shuffle them down.
    const __m128d feedback = _mm_set1_pd(fb), wet = _mm_set1_pd(mx), dryShare = _mm_set1_pd(dry),
                  half = _mm_set1_pd(0.5);
    constexpr auto bound = static_cast<Sample>(delayClamp);
    const __m128i upper = _mm_set1_epi16(bound),
                  lower = _mm_set1_epi16(static_cast<Sample>(-bound));
    auto load = [](const Sample *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    };
    // Samples 2q and 2q + 1 of eight as doubles.
    auto doubles = [](__m128i samples, int q) {
        const __m128i words = q < 2 ? _mm_srai_epi32(_mm_unpacklo_epi16(samples, samples), 16)
                                    : _mm_srai_epi32(_mm_unpackhi_epi16(samples, samples), 16);
        return _mm_cvtepi32_pd(q % 2 == 0 ? words : _mm_shuffle_epi32(words, 0xEE));
    };
    for (; j + 8 <= n; j += 8) {
        const __m128i taps = load(h + j), inputs = load(in + j);
        __m128i stored[4], mixed[4];
        for (int q = 0; q < 4; ++q) {
            const __m128d tap = doubles(taps, q), input = doubles(inputs, q);
            stored[q] =
                _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(input, _mm_mul_pd(feedback, tap)), half));
            mixed[q] =
                _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(wet, tap), _mm_mul_pd(dryShare, input)));
        }
        auto clamped = [&](const __m128i *v) {
            const __m128i narrow = _mm_packs_epi32(_mm_unpacklo_epi64(v[0], v[1]),
                                                   _mm_unpacklo_epi64(v[2], v[3]));
            return _mm_min_epi16(_mm_max_epi16(narrow, lower), upper);
        };
        _mm_storeu_si128(reinterpret_cast<__m128i *>(stores + j), clamped(stored));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(y + j), clamped(mixed));
    }
#endif
    for (; j < n; ++j) {
        stores[j] = clampWhole((in[j] + fb * h[j]) * 0.5);
        y[j] = clampWhole(mx * h[j] + dry * in[j]);
    }
}

} // namespace

template <>
ZUB_BLOCK_TARGET void delayBlock<ZUB_BLOCK_SIMD>(Delayer &d, std::uint16_t length, float feedback,
                                                 float mix, const Sample *in, Sample *out,
                                                 std::uint32_t n)
{
    const std::uint32_t tapDistance = static_cast<std::uint16_t>(length + 1);
    assert(tapInRing(d, tapDistance) && isFraction(feedback) && isFraction(mix));
    const double fb = feedback, mx = mix, dry = 1.0 - double{mix};
    for (std::uint32_t i = 0; i < n;) {
        const std::uint32_t m = pieceAt(d.position, n - i);
        const Sample *__restrict input = in + i;
        const std::uint32_t s = d.position % d.capacity;
        // The tap of call j holds what was stored tapDistance calls
        // earlier: from the ring for the first tapDistance calls of the
        // piece, then what this piece stored.
        const std::uint32_t fromRing = std::min(m, tapDistance);
        Sample *__restrict y = out + i;
        Sample taps[stretchLength], stores[stretchLength];
        readDown(d.ring.get(), d.capacity, (s + tapDistance) % d.capacity, taps, fromRing);
        echoSpan(taps, input, stores, y, fromRing, fb, mx, dry);
        // Later calls tap what this piece stored: a span of up to
        // tapDistance calls at a time has all its taps stored already.
        for (std::size_t j = fromRing; j < m;) {
            const std::size_t span = std::min<std::size_t>(m - j, tapDistance);
            echoSpan(stores + j - tapDistance, input + j, stores + j, y + j, span, fb, mx, dry);
            j += span;
        }
        writeDown(d.ring.get(), d.capacity, s, stores, m);
        countStores(d, m, trailingZeros(stores, m));
        d.position -= m;
        i += m;
    }
}

template <>
ZUB_BLOCK_TARGET void halve<ZUB_BLOCK_SIMD>(const Sample *in, Sample *halves, std::uint32_t n)
{
    std::size_t i = 0;
#if defined(__wasm_simd128__)
    // (v - (v >> 15)) >> 1: a negative v is made one larger first, so that
    // the arithmetic shift truncates toward zero (the compiler does not
    // vectorize the division there).
    for (; i + 8 <= n; i += 8) {
        const v128_t v = lanes::load8(in + i);
        lanes::store8(halves + i, wasm_i16x8_shr(wasm_i16x8_sub(v, wasm_i16x8_shr(v, 15)), 1));
    }
#endif
    for (; i < n; ++i)
        halves[i] = static_cast<Sample>(in[i] / 2);  // truncates toward zero
}

template <>
ZUB_BLOCK_TARGET void pureDelayBlock<ZUB_BLOCK_SIMD>(Delayer &d, std::uint16_t length,
                                                     const Sample *halves, Sample *out,
                                                     std::uint32_t n)
{
    const std::uint32_t tapDistance = static_cast<std::uint16_t>(length + 1);
    assert(tapInRing(d, tapDistance));
    for (std::uint32_t i = 0; i < n;) {
        const std::uint32_t m = pieceAt(d.position, n - i);
        const std::uint32_t s = d.position % d.capacity;
        const Sample *__restrict half = halves + i;
        Sample *__restrict output = out + i;
        const std::uint32_t fromRing = std::min(m, tapDistance);
        readDown(d.ring.get(), d.capacity, (s + tapDistance) % d.capacity, output, fromRing);
        for (std::size_t j = fromRing; j < m; ++j)
            output[j] = half[j - tapDistance];
        writeDown(d.ring.get(), d.capacity, s, half, m);
        countStores(d, m, trailingZeros(half, m));
        d.position -= m;
        i += m;
    }
}
