#pragma once

// Pieces of the ring shared by the smoothener and the delay line.
//
// A call writes slot position mod capacity and then counts position down, so
// over consecutive calls the slot steps down by one and wraps from 0 to
// capacity - 1, and the order jumps once when position itself wraps from 0
// to 0xFFFFFFFF (unless capacity divides 2^32). The block functions work a
// piece of calls at a time: a piece never crosses that jump, so within it
// the slot of its j-th call is (s - j) mod capacity, s being the slot of its
// first call. What a call reads k slots further on is then either from
// before the piece (j < k, read from the ring before the piece stores
// anything) or the value that call j - k of the same piece stores.

#include <algorithm>
#include <iterator>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "common/problem.h"
#include "dsp/sample.h"
#include "dsp/simd.h"

#if ZUB_BLOCK_AVX512 && !defined(__clang__)
// GCC 12 takes the undefined vectors inside some AVX-512 intrinsics (the
// conversions start from _mm512_undefined_*) for uninitialized values once
// they are inlined: a false alarm.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#if ZUB_BLOCK_AVX2
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

// A block's record with a ring of capacity samples, all 0, that it owns;
// "out of memory" where the memory cannot be had.
template <typename Block> Result<Block> withRing(std::uint32_t capacity)
{
    Block block;
    block.ring.reset(new (std::nothrow) Sample[capacity]());
    if (block.ring == nullptr)
        return outOfMemory();
    block.capacity = capacity;
    return block;
}

// The piece helpers are the block functions' own: each build of a block
// source (dsp/simd.h) has its copy, for its instruction set, so they have
// internal linkage.
namespace {

// The length of the next piece: at most wanted calls and at most a stretch,
// and none after the call at position 0.
ZUB_BLOCK_TARGET inline std::uint32_t pieceAt(std::uint32_t position, std::uint32_t wanted)
{
    const std::uint64_t untilJump = std::uint64_t{position} + 1;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>({untilJump, wanted, stretchLength}));
}

// to[i] = from[-i] for i < n: a span read down the ring into time order, or
// time order written down the ring. With AVX-512 thirty-two samples at a
// time, reversed in one shuffle of words, and the last ones in one masked
// shuffle; with AVX2 sixteen, the words reversed within each half and the
// halves swapped, and a span of eight to fifteen as two vectors of eight;
// with SSE2 eight, reversed in three shuffles (dwords, then the words
// within them). With AVX2 and SSE2 the last few of a span of a vector or
// more are taken as its last whole vector, some of them again: the source
// and the destination never overlap, so what is written twice is written
// alike.
ZUB_BLOCK_TARGET inline void copyReversed(const Sample *from, Sample *to, std::size_t n)
{
    std::size_t i = 0;
#if ZUB_BLOCK_AVX512
    const __m512i reverse = _mm512_set_epi32(0x00000001, 0x00020003, 0x00040005, 0x00060007, 0x00080009,
                                             0x000A000B, 0x000C000D, 0x000E000F, 0x00100011, 0x00120013,
                                             0x00140015, 0x00160017, 0x00180019, 0x001A001B, 0x001C001D,
                                             0x001E001F);
    for (; i + 32 <= n; i += 32) {
        const __m512i x = _mm512_loadu_si512(from - i - 31);
        _mm512_storeu_si512(to + i, _mm512_permutexvar_epi16(reverse, x));
    }
    // The last r samples: from[-i - r + 1] .. from[-i] loaded into the low
    // r lanes, lane j taking lane r - 1 - j.
    if (i < n) {
        const auto r = static_cast<std::uint32_t>(n - i);
        const auto lanes = static_cast<__mmask32>((std::uint64_t{1} << r) - 1);
        const __m512i x = _mm512_maskz_loadu_epi16(lanes, from - i - (r - 1));
        const __m512i order = _mm512_sub_epi16(_mm512_set1_epi16(static_cast<short>(r - 1)),
                                               _mm512_sub_epi16(_mm512_set1_epi16(31), reverse));
        _mm512_mask_storeu_epi16(to + i, lanes, _mm512_permutexvar_epi16(order, x));
        i = n;
    }
#elif ZUB_BLOCK_AVX2
    const __m256i reverseWords = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3,
                                                  0, 1, 14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5,
                                                  2, 3, 0, 1);
    auto sixteen = [&](std::size_t at) ZUB_BLOCK_TARGET {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from - at - 15));
        x = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(x, reverseWords), 0x4E);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + at), x);
    };
    auto eight = [&](std::size_t at) ZUB_BLOCK_TARGET {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from - at - 7));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + at),
                         _mm_shuffle_epi8(x, _mm256_castsi256_si128(reverseWords)));
    };
    if (n >= 16) {
        for (; i + 16 <= n; i += 16)
            sixteen(i);
        if (i < n)
            sixteen(n - 16);
        return;
    }
    if (n >= 8) {
        eight(0);
        eight(n - 8);
        return;
    }
#elif defined(__SSE2__)
    auto eight = [&](std::size_t at) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from - at - 7));
        x = _mm_shuffle_epi32(x, 0x1B);
        x = _mm_shufflelo_epi16(x, 0xB1);
        x = _mm_shufflehi_epi16(x, 0xB1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + at), x);
    };
    for (; i + 8 <= n; i += 8)
        eight(i);
#if !defined(__wasm_simd128__)
    // (Not in WebAssembly, whose player module is kept small.)
    if (i < n && n >= 8) {
        eight(n - 8);
        return;
    }
#endif
#endif
    for (; i < n; ++i)
        to[i] = *(from - i);
}

// dst[j] = ring[(start - j) mod capacity] for j < count; start < capacity.
ZUB_BLOCK_TARGET inline void readDown(const Sample *ring, std::uint32_t capacity,
                                      std::uint32_t start, Sample *dst, std::uint32_t count)
{
    std::uint32_t j = 0;
    while (j < count) {
        // A span down to slot 0, then on from the top slot.
        const std::uint32_t top = j == 0 ? start : capacity - 1;
        const std::uint32_t span = std::min(count - j, top + 1);
        copyReversed(ring + top, dst + j, span);
        j += span;
    }
}

// ring[(start - j) mod capacity] = src[j] for j < count, in order; where
// count exceeds capacity only the later calls' values stay, so only those
// are stored.
ZUB_BLOCK_TARGET inline void writeDown(Sample *ring, std::uint32_t capacity, std::uint32_t start,
                                       const Sample *src, std::uint32_t count)
{
    std::uint32_t j = count > capacity ? count - capacity : 0;
    std::uint32_t top = (start + capacity - j % capacity) % capacity;
    while (j < count) {
        const std::uint32_t span = std::min(count - j, top + 1);
        // The span's slots top, top - 1, ... take src[j], src[j + 1], ...:
        // the same as reading src's span backwards into the slots upwards.
        copyReversed(src + j + span - 1, ring + top - (span - 1), span);
        j += span;
        top = capacity - 1;
    }
}

// How many of p[0] .. p[n - 1] at its end are 0, looked at from the end
// down.
ZUB_BLOCK_TARGET inline std::uint32_t trailingZeros(const Sample *p, std::uint32_t n)
{
    std::uint32_t i = n;
    for (; i >= 16; i -= 16) {
        Sample any = 0;
        for (std::uint32_t k = i - 16; k < i; ++k)
            any = static_cast<Sample>(any | p[k]);
        if (any != 0)
            break;
    }
    while (i > 0 && p[i - 1] == 0)
        --i;
    return n - i;
}

// Whether p[0] .. p[n - 1] are all 0, looked at from the end down, 64
// samples at a time.
ZUB_BLOCK_TARGET inline bool zeroDownFrom(const Sample *p, std::uint32_t n)
{
    for (; n >= 64; n -= 64) {
        Sample any = 0;
        for (std::uint32_t i = n - 64; i < n; ++i)
            any = static_cast<Sample>(any | p[i]);
        if (any != 0)
            return false;
    }
    for (std::uint32_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

// The ring as `calls` more calls would leave it whose inputs repeat those
// that it holds: the same values, each at the slot those calls would have
// stored it in. No order jump comes in between (calls is at most the
// position).
inline void turnRing(Sample *ring, std::uint32_t capacity, std::uint32_t calls)
{
    const std::uint32_t shift = calls % capacity;
#if defined(__wasm__)
    // In WebAssembly std::rotate moves one sample at a time; for a short
    // turn three block copies through a buffer do the same.
    Sample held[512];
    if (shift <= std::size(held)) {
        std::copy_n(ring, shift, held);
        std::copy(ring + shift, ring + capacity, ring);  // down: the ranges may overlap
        std::copy_n(held, shift, ring + (capacity - shift));
        return;
    }
#endif
    std::rotate(ring, ring + shift, ring + capacity);
}

// Whether the ring holds only zeros. It is looked at from slot start, the
// oldest value, toward the newest, so that where the oldest values still
// sound it stops at once.
ZUB_BLOCK_TARGET inline bool ringHoldsOnlyZeros(const Sample *ring, std::uint32_t capacity,
                                                std::uint32_t start)
{
    return zeroDownFrom(ring, start + 1) && zeroDownFrom(ring + start + 1, capacity - start - 1);
}

} // namespace
