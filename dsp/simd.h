#pragma once

// The instruction sets the block functions are built for.
//
// On x86-64 the block functions (the *_block.cpp sources here and the
// voice's block path in engine/) are built three times from the same
// source: for the SSE2 baseline, for AVX2 (with FMA) and for AVX-512 (F, BW,
// DQ and VL, with FMA), each function of the wider builds carrying its
// target attribute. Which one runs is chosen when the program starts: the
// widest the processor has, unless the environment variable ZUB_SIMD names
// one ("sse2", "avx2" or "avx512"). All give the same samples: the
// arithmetic is the same and only the number of lanes per instruction
// differs, and a fused multiply-add is used only where it gives the very
// bits of the multiplication and the addition (a product exact in double).
// The WebAssembly module has the baseline only, its 128-bit SIMD.
//
// A block function f is declared as a plain f, which runs the active
// instruction set's build (through onActiveSimd), and as the
// specializations f<Simd::baseline>, f<Simd::avx2> and f<Simd::avx512>
// (where built), which its *_block.cpp source defines, one per build of it;
// ZUB_EACH_BUILD declares them, each with its target attribute from the
// first declaration on.

#include <optional>

#include "common/problem.h"

enum class Simd { baseline, avx2, avx512 };

// Every instruction set the block functions may be built for, narrowest
// first, whether this build has it or not.
inline constexpr Simd everySimd[] = {Simd::baseline, Simd::avx2, Simd::avx512};

// Whether this build has the instruction set and the processor runs it.
bool simdAvailable(Simd simd);

// The instruction set the block functions run with.
Simd activeSimd();

// Makes the block functions run with an available instruction set from now
// on (the tests and the fuzzer compare them).
void useSimd(Simd simd);

// "sse2", "avx2" or "avx512" on x86-64, where the baseline is SSE2;
// "simd128" in WebAssembly.
const char *simdName(Simd simd);

// What is wrong with ZUB_SIMD, if anything: a name that is none of the
// instruction sets ("ZUB_SIMD=neon: not one of sse2, avx2, avx512"), or one
// the processor lacks ("ZUB_SIMD=avx512: this CPU has no AVX-512"). The
// block functions then run with the widest the processor has; a program
// that renders refuses to start.
std::optional<Problem> simdChoiceProblem();

// Whether this build has the wider builds of the block functions (the
// build system says so where it makes them).
#ifndef ZUB_X86_BUILDS
#define ZUB_X86_BUILDS 0
#endif

#define ZUB_AVX2_TARGET __attribute__((target("avx2,fma")))
// GCC is told to use the 512-bit registers for what it vectorizes itself;
// clang (the fuzzers' compiler) knows no such target option.
#if defined(__clang__)
#define ZUB_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx2,fma")))
#else
#define ZUB_AVX512_TARGET                                                                          \
    __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx2,fma,prefer-vector-width=512")))
#endif

// DECLARE(simd, target) for each instruction set built: a header declares a
// block function's builds with it.
#if ZUB_X86_BUILDS
#define ZUB_EACH_BUILD(DECLARE)                                                                    \
    DECLARE(Simd::baseline, )                                                                      \
    DECLARE(Simd::avx2, ZUB_AVX2_TARGET)                                                           \
    DECLARE(Simd::avx512, ZUB_AVX512_TARGET)
#else
#define ZUB_EACH_BUILD(DECLARE) DECLARE(Simd::baseline, )
#endif

// The one dispatch of every plain block function: f's call operator for the
// active instruction set, f.template operator()<simd>(), as in
//
//     void halve(const Sample *in, Sample *halves, std::uint32_t n)
//     {
//         onActiveSimd([&]<Simd simd> { halve<simd>(in, halves, n); });
//     }
template <typename F> decltype(auto) onActiveSimd(F &&f)
{
#if ZUB_X86_BUILDS
    switch (activeSimd()) {
    case Simd::avx512:
        return f.template operator()<Simd::avx512>();
    case Simd::avx2:
        return f.template operator()<Simd::avx2>();
    case Simd::baseline:
        break;
    }
#endif
    return f.template operator()<Simd::baseline>();
}

// In a *_block.cpp source: the instruction set this build of it is for, the
// attribute its functions carry, and which intrinsics it may use:
// ZUB_BLOCK_AVX2 (the 256-bit ones, in the AVX2 and the AVX-512 build) and
// ZUB_BLOCK_AVX512 (the 512-bit ones).
#if defined(ZUB_SIMD_AVX512)
#define ZUB_BLOCK_SIMD Simd::avx512
#define ZUB_BLOCK_TARGET ZUB_AVX512_TARGET
#define ZUB_BLOCK_AVX2 1
#define ZUB_BLOCK_AVX512 1
#elif defined(ZUB_SIMD_AVX2)
#define ZUB_BLOCK_SIMD Simd::avx2
#define ZUB_BLOCK_TARGET ZUB_AVX2_TARGET
#define ZUB_BLOCK_AVX2 1
#define ZUB_BLOCK_AVX512 0
#else
#define ZUB_BLOCK_SIMD Simd::baseline
#define ZUB_BLOCK_TARGET
#define ZUB_BLOCK_AVX2 0
#define ZUB_BLOCK_AVX512 0
#endif
