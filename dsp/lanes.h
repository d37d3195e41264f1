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

// Samples 2q and 2q + 1 of eight, as doubles.
template <int q> inline v128_t doubles(v128_t samples)
{
    const v128_t words = q < 2 ? wasm_i32x4_extend_low_i16x8(samples)
                               : wasm_i32x4_extend_high_i16x8(samples);
    if constexpr (q % 2 == 0)
        return wasm_f64x2_convert_low_i32x4(words);
    else
        return wasm_f64x2_convert_low_i32x4(wasm_i32x4_shuffle(words, words, 2, 3, 2, 3));
}

// Two doubles truncated toward zero, in the two low lanes of a vector of
// 32-bit integers. The caller keeps them inside the 32-bit range, so no
// saturation is needed: the whole number is moved into the low bits of
// the significand by adding 2^52 + 2^51 (exact, and a negative one lands
// in two's complement there), which is fewer instructions in the engines
// than the saturating conversion.
inline v128_t truncate(v128_t twoDoubles)
{
    const v128_t shifted = wasm_f64x2_add(wasm_f64x2_trunc(twoDoubles), wasm_f64x2_splat(6755399441055744.0));
    return wasm_i32x4_shuffle(shifted, shifted, 0, 2, 0, 2);
}

// The four truncated pairs of eight lanes as four 32-bit integers each.
inline v128_t join(v128_t low, v128_t high)
{
    return wasm_i32x4_shuffle(low, high, 0, 1, 4, 5);
}

// Eight 32-bit integers kept to their low 16 bits.
inline v128_t low16(v128_t first4, v128_t last4)
{
    return wasm_i8x16_shuffle(first4, last4, 0, 1, 4, 5, 8, 9, 12, 13, 16, 17, 20, 21, 24, 25, 28, 29);
}

} // namespace lanes
#endif
