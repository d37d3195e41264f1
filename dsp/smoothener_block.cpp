// smoothenBlock for one instruction set (dsp/simd.h).

#include <algorithm>
#include <cassert>
#include <cmath>

#include "dsp/lanes.h"
#include "dsp/ring.h"
#include "dsp/smoothener.h"

#if ZUB_BLOCK_AVX2
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Division by the window without a divide instruction: sum / n truncated
// toward zero equals sum x r truncated, for r the next float above the
// rounded 1 / n. The product never falls below an exact quotient (r is at
// least 1 / n, the quotient is representable and rounding keeps order), and
// a quotient that is not whole lies at least 1 / n below the next whole
// number, which the product does not reach: for windows of at most 96,
// where |sum| <= 96 x 2^15 converts exactly and the average is at most
// 2^15, the product overshoots by at most 2^15 x (2^-22 + 2^-24) < 0.0098 <
// 1 / 96. A vector of float lanes divides at once.
static_assert(fastWindows <= 96, "the float division is exact only for windows up to 96");

ZUB_BLOCK_TARGET float reciprocalOf(std::uint32_t n)
{
    return std::nextafter(1.0f / static_cast<float>(n), 2.0f);
}

#if ZUB_BLOCK_AVX2 && !ZUB_BLOCK_AVX512
// Eight quotients, truncated to 32 bits.
ZUB_BLOCK_TARGET inline __m256i quotients8(const std::int32_t *p, __m256 reciprocals)
{
    const __m256i whole = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(whole), reciprocals));
}
#endif

ZUB_BLOCK_TARGET void divideTowardZero(const std::int32_t *sums, float reciprocal,
                                       Sample *__restrict out, std::size_t n)
{
    std::size_t j = 0;
#if ZUB_BLOCK_AVX512
    // Sixteen at a time, each kept to its low 16 bits by the truncating
    // narrowing (a sum the ring's order jump left at odd values gives an
    // average beyond the 16-bit range, which wraps).
    const __m512 reciprocals = _mm512_set1_ps(reciprocal);
    for (; j + 16 <= n; j += 16) {
        const __m512i whole = _mm512_loadu_si512(sums + j);
        const __m512i q = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(whole), reciprocals));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + j), _mm512_cvtepi32_epi16(q));
    }
#elif ZUB_BLOCK_AVX2
    // Sixteen at a time, the low 16 bits of each picked out by a byte
    // shuffle within each half and the halves put in order.
    const __m256 reciprocals = _mm256_set1_ps(reciprocal);
    const __m256i lowHalves = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1,
                                               0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    for (; j + 16 <= n; j += 16) {
        const __m256i first = _mm256_shuffle_epi8(quotients8(sums + j, reciprocals), lowHalves);
        const __m256i second = _mm256_shuffle_epi8(quotients8(sums + j + 8, reciprocals), lowHalves);
        const __m256i both = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(first, second), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + j), both);
    }
#elif defined(__wasm_simd128__)
    // Eight at a time, each kept to its low 16 bits (lanes::low16).
    const v128_t reciprocals = wasm_f32x4_splat(reciprocal);
    auto quotients = [&](const std::int32_t *p) {
        return wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_mul(wasm_f32x4_convert_i32x4(wasm_v128_load(p)), reciprocals));
    };
    for (; j + 8 <= n; j += 8)
        lanes::store8(out + j, lanes::low16(quotients(sums + j), quotients(sums + j + 4)));
#elif defined(__SSE2__)
    // Each quotient kept to its low 16 bits as a signed value (a sum the
    // ring's order jump left at odd values gives an average beyond the
    // 16-bit range, which wraps) in two shifts, so that the saturating
    // narrowing keeps it: fewer instructions than the compiler's shuffles.
    const __m128 reciprocals = _mm_set1_ps(reciprocal);
    auto quotients = [&](const std::int32_t *p) {
        const __m128i whole = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(whole), reciprocals));
        return _mm_srai_epi32(_mm_slli_epi32(q, 16), 16);
    };
    for (; j + 8 <= n; j += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j),
                         _mm_packs_epi32(quotients(sums + j), quotients(sums + j + 4)));
#endif
    for (; j < n; ++j) {
        const float average = static_cast<float>(sums[j]) * reciprocal;
        out[j] = static_cast<Sample>(static_cast<std::int32_t>(average));
    }
}

// sums[j] = sum + (input[0] - leaving[0]) + ... + (input[j] - leaving[j])
// for j < n: each call adds its input and takes away the one that leaves.
// Returns the last (sum itself for n = 0). A vector of calls at a time:
// their changes are widened to 32 bits and summed within the vector in
// shifted steps (with AVX2 within each half, then the low half's total
// into the high half), and the sum carried in is added.
#if ZUB_BLOCK_AVX2
// Eight samples widened to 32 bits (a lambda would not take the target).
ZUB_BLOCK_TARGET __m256i widen(const Sample *p)
{
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

// The running totals of the eight changes in[j] - out[j].
ZUB_BLOCK_TARGET inline __m256i withinEight(__m256i in, __m256i out)
{
    __m256i x = _mm256_sub_epi32(in, out);
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 8));
    const __m256i halfTotals = _mm256_shuffle_epi32(x, 0xFF);
    return _mm256_add_epi32(x, _mm256_permute2x128_si256(halfTotals, halfTotals, 0x08));
}
#endif

ZUB_BLOCK_TARGET std::int32_t runningSums(std::int32_t sum, const Sample *input,
                                          const Sample *leaving, std::int32_t *sums, std::size_t n)
{
    std::size_t j = 0;
#if ZUB_BLOCK_AVX2
    __m256i carry = _mm256_set1_epi32(sum);
    const __m256i last = _mm256_set1_epi32(7);
    // Sixteen calls at a time, then eight.
    for (; j + 16 <= n; j += 16) {
        __m256i low = withinEight(widen(input + j), widen(leaving + j));
        __m256i high = withinEight(widen(input + j + 8), widen(leaving + j + 8));
        low = _mm256_add_epi32(low, carry);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(sums + j), low);
        high = _mm256_add_epi32(high, _mm256_permutevar8x32_epi32(low, last));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(sums + j + 8), high);
        carry = _mm256_permutevar8x32_epi32(high, last);
    }
    for (; j + 8 <= n; j += 8) {
        const __m256i x = _mm256_add_epi32(withinEight(widen(input + j), widen(leaving + j)), carry);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(sums + j), x);
        carry = _mm256_permutevar8x32_epi32(x, last);
    }
    sum = _mm256_cvtsi256_si32(carry);
#elif defined(__SSE2__)
    // Each change input[j] - leaving[j] as one multiply-add of the pair
    // (input[j], leaving[j]) with (1, -1), exact in 32 bits; eight calls at
    // a time, then four.
    const __m128i plusMinus = _mm_set1_epi32(static_cast<std::int32_t>(0xFFFF0001u));
    auto load = [](const Sample *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    };
    auto totals = [](__m128i x, __m128i carried) {
        x = _mm_add_epi32(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi32(x, _mm_slli_si128(x, 8));
        return _mm_add_epi32(x, carried);
    };
    __m128i carry = _mm_set1_epi32(sum);
    for (; j + 8 <= n; j += 8) {
        const __m128i in8 = load(input + j), out8 = load(leaving + j);
        const __m128i low = totals(_mm_madd_epi16(_mm_unpacklo_epi16(in8, out8), plusMinus), carry);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + j), low);
        const __m128i high = totals(_mm_madd_epi16(_mm_unpackhi_epi16(in8, out8), plusMinus),
                                    _mm_shuffle_epi32(low, 0xFF));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + j + 4), high);
        carry = _mm_shuffle_epi32(high, 0xFF);
    }
    for (; j + 4 <= n; j += 4) {
        const __m128i in4 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(input + j)),
                      out4 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(leaving + j));
        const __m128i x = totals(_mm_madd_epi16(_mm_unpacklo_epi16(in4, out4), plusMinus), carry);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + j), x);
        carry = _mm_shuffle_epi32(x, 0xFF);
    }
    sum = _mm_cvtsi128_si32(carry);
#endif
    for (; j < n; ++j)
        sums[j] = sum = sum + input[j] - leaving[j];
    return sum;
}

} // namespace

template <>
ZUB_BLOCK_TARGET void smoothenBlock<ZUB_BLOCK_SIMD>(Smoothener &sm, std::uint16_t length,
                                                    const Sample *in, Sample *out, std::uint32_t n)
{
    const std::uint32_t window = static_cast<std::uint16_t>(length + 1);
    assert(window >= 1 && window <= sm.capacity);
    std::uint32_t i = 0;
    // A window change takes the per-sample path for its first call; after
    // it the window stays the same for the whole block.
    if (n > 0 && (window != sm.lastWindow || window > fastWindows)) {
        out[0] = smoothen(sm, length, in[0]);
        i = 1;
        if (window > fastWindows) {
            for (; i < n; ++i)
                out[i] = smoothen(sm, length, in[i]);
            return;
        }
    }
    const float reciprocal = reciprocalOf(window);
    while (i < n) {
        const std::uint32_t m = pieceAt(sm.position, n - i);
        const Sample *__restrict input = in + i;
        const std::uint32_t s = sm.position % sm.capacity;
        // The sample that leaves at call j is the input of window calls
        // earlier: from the ring for the first calls of the piece, from the
        // piece itself after them.
        const std::uint32_t fromRing = std::min(m, window);
        Sample leaving[stretchLength];
        readDown(sm.ring.get(), sm.capacity, (s + window) % sm.capacity, leaving, fromRing);
        std::int32_t sums[stretchLength];
        sm.sum = runningSums(sm.sum, input, leaving, sums, fromRing);
        sm.sum = runningSums(sm.sum, input + fromRing, input + fromRing - window, sums + fromRing,
                             m - fromRing);
        writeDown(sm.ring.get(), sm.capacity, s, input, m);
        sm.position -= m;
        divideTowardZero(sums, reciprocal, out + i, m);
        i += m;
    }
}
