#pragma once

// WebAssembly SIMD helpers for the blocks' double-precision steps: samples
// widened to doubles two lanes at a time, and doubles truncated back. Each
// lane computes exactly what the scalar code computes; only the number of
// values per instruction differs. Native builds do not use them (the
// compiler vectorizes the scalar loops there); in WebAssembly the compiler
// does not vectorize the conversions between doubles and integers.

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include "dsp/sample.h"

namespace lanes {

// Eight samples.
inline v128_t load8(const Sample *p)
{
    return wasm_v128_load(p);
}

inline void store8(Sample *p, v128_t v)
{
    wasm_v128_store(p, v);
}

// Four samples widened to 32-bit integers as they are loaded (one
// instruction in the engines, where widening a loaded vector's high half
// takes two).
inline v128_t words4(const Sample *p)
{
    return wasm_i32x4_load16x4(p);
}

// Words 2q and 2q + 1 of four, as doubles.
template <int q> inline v128_t doubles(v128_t words)
{
    if constexpr (q == 0)
        return wasm_f64x2_convert_low_i32x4(words);
    else
        return wasm_f64x2_convert_low_i32x4(wasm_i32x4_shuffle(words, words, 2, 3, 2, 3));
}

// Four doubles, two and two, truncated toward zero into four 32-bit
// integers. The caller keeps them inside the 32-bit range, so no saturation
// is needed: each whole number is moved into the low bits of the
// significand by adding 2^52 + 2^51 (exact, and a negative one lands in
// two's complement there), which is fewer instructions in the engines than
// the saturating conversion; one shuffle of the two vectors then picks the
// four low halves.
inline v128_t truncate4(v128_t first2, v128_t last2)
{
    const v128_t shift = wasm_f64x2_splat(6755399441055744.0);
    const v128_t first = wasm_f64x2_add(wasm_f64x2_trunc(first2), shift),
                 last = wasm_f64x2_add(wasm_f64x2_trunc(last2), shift);
    return wasm_i32x4_shuffle(first, last, 0, 2, 4, 6);
}

// Eight 32-bit integers kept to their low 16 bits.
inline v128_t low16(v128_t first4, v128_t last4)
{
    return wasm_i8x16_shuffle(first4, last4, 0, 1, 4, 5, 8, 9, 12, 13, 16, 17, 20, 21, 24, 25, 28, 29);
}

} // namespace lanes
#endif
