/*
 * Settles during static initialization which instruction set the block functions dispatch to. The
 * environment's request is read once into a constant holding both the set and any complaint about
 * it, so a bad request still leaves a usable set and the complaint waits until it is asked for.
 * The active set starts as a copy and alone changes later.
 */
#include "dsp/simd.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool processorHas(Simd simd)
{
#if ZUB_X86_BUILDS
    __builtin_cpu_init();
    switch (simd) {
    case Simd::baseline:
        return true;
    case Simd::avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case Simd::avx512:
        // AVX2 and FMA are tested too, since the AVX-512 build's target attribute lets its
        // functions use them.
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
               __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }
    return false;
#else
    return simd == Simd::baseline;
#endif
}

// The widest instruction set available.
Simd widest()
{
    Simd best = Simd::baseline;
    // Relies on everySimd running from narrowest to widest: the last available one wins.
    for (const Simd simd : everySimd)
        if (simdAvailable(simd))
            best = simd;
    return best;
}

// What ZUB_SIMD asks for, and what is wrong with it.
struct Choice {
    Simd simd;
    std::optional<Problem> problem;
};

Choice chosenAtStart()
{
#if defined(__EMSCRIPTEN__)
    return {widest(), std::nullopt};  // the baseline, and no environment
#else
    const char *forced = std::getenv("ZUB_SIMD");
    if (forced == nullptr || *forced == '\0')
        return {widest(), std::nullopt};
    for (const Simd simd : everySimd) {
        if (std::strcmp(forced, simdName(simd)) != 0)
            continue;
        if (simdAvailable(simd))
            return {simd, std::nullopt};
        // The baseline is always available and has returned above, so only two names are needed.
        // With avx512 asked of an AVX2 processor, the result is avx2 plus the problem.
        const char *lack = simd == Simd::avx512 ? "AVX-512" : "AVX2 with FMA";
        return {widest(), invalidInput(std::string("ZUB_SIMD=") + forced +
                                       (ZUB_X86_BUILDS ? ": this CPU has no " : ": this build has no ") + lack)};
    }
    std::string names;
    for (const Simd simd : everySimd)
        names += std::string(names.empty() ? "" : ", ") + simdName(simd);
    return {widest(), invalidInput(std::string("ZUB_SIMD=") + forced + ": not one of " + names)};
#endif
}

// Before its initialization (a block function run by another static
// initializer) this is zero, the baseline.
const Choice choice = chosenAtStart();
// Must stay below choice, as initialization follows declaration order.
Simd active = choice.simd;

} // namespace

bool simdAvailable(Simd simd)
{
    return (simd == Simd::baseline || ZUB_X86_BUILDS) && processorHas(simd);
}

Simd activeSimd()
{
    return active;
}

void useSimd(Simd simd)
{
    // The caller's duty: onActiveSimd dispatches without checking again.
    assert(simdAvailable(simd));
    active = simd;
}

const char *simdName(Simd simd)
{
    switch (simd) {
    case Simd::avx512:
        return "avx512";
    case Simd::avx2:
        return "avx2";
    case Simd::baseline:
        break;
    }
#if defined(__EMSCRIPTEN__)
    return "simd128";
#else
    return "sse2";
#endif
}

std::optional<Problem> simdChoiceProblem()
{
    return choice.problem;
}
