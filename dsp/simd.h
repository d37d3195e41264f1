#pragma once

// The instruction sets the block functions are built for.
//
// On x86-64 the block functions (the *_block.cpp sources here and the
// voice's block path in engine/) are built twice from the same source: for
// the SSE2 baseline and for AVX2, each function of the AVX2 build carrying
// the target attribute. Which one runs is chosen when the program starts:
// AVX2 where the processor has it, unless the environment variable
// ZUB_SIMD is "sse2". Both give the same samples, since the arithmetic is
// the same and only the number of lanes per instruction differs (no
// contraction into fused multiply-adds, which AVX2 does not bring anyway).
// The WebAssembly module has the baseline only, its 128-bit SIMD.
//
// A block function f is declared as a plain f, which runs the active
// instruction set's build, and as the specializations f<Simd::baseline> and
// (where built) f<Simd::avx2>, which its *_block.cpp source defines, one
// per build of it. The AVX2 build's functions carry ZUB_AVX2_TARGET from
// their first declaration on.

enum class Simd { baseline, avx2 };

// Every instruction set the block functions may be built for, whether this
// build has it or not.
inline constexpr Simd everySimd[] = {Simd::baseline, Simd::avx2};

// Whether this build has the instruction set and the processor runs it.
bool simdAvailable(Simd simd);

// The instruction set the block functions run with.
Simd activeSimd();

// Makes the block functions run with an available instruction set from now
// on (the tests and the fuzzer compare the two).
void useSimd(Simd simd);

// "sse2" or "avx2" on x86-64, where the baseline is SSE2; "simd128" in
// WebAssembly.
const char *simdName(Simd simd);

// Whether this build has the AVX2 build of the block functions (the build
// system says so where it makes one).
#ifndef ZUB_AVX2_BUILT
#define ZUB_AVX2_BUILT 0
#endif

#define ZUB_AVX2_TARGET __attribute__((target("avx2")))

// The one dispatch of every plain block function: f's call operator for the
// active instruction set, f.template operator()<simd>(), as in
//
//     void halve(const Sample *in, Sample *halves, std::uint32_t n)
//     {
//         onActiveSimd([&]<Simd simd> { halve<simd>(in, halves, n); });
//     }
template <typename F> decltype(auto) onActiveSimd(F &&f)
{
#if ZUB_AVX2_BUILT
    if (activeSimd() == Simd::avx2)
        return f.template operator()<Simd::avx2>();
#endif
    return f.template operator()<Simd::baseline>();
}

// In a *_block.cpp source: the instruction set this build of it is for, and
// the attribute its functions carry.
#if defined(ZUB_SIMD_AVX2)
#define ZUB_BLOCK_SIMD Simd::avx2
#define ZUB_BLOCK_TARGET ZUB_AVX2_TARGET
#else
#define ZUB_BLOCK_SIMD Simd::baseline
#define ZUB_BLOCK_TARGET
#endif
