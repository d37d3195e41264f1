#include "dsp/simd.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

namespace {

bool processorHasAvx2()
{
#if ZUB_AVX2_BUILT
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

Simd chosenAtStart()
{
    const char *forced = std::getenv("ZUB_SIMD");
    if (forced != nullptr && std::strcmp(forced, "sse2") == 0)
        return Simd::baseline;
    return simdAvailable(Simd::avx2) ? Simd::avx2 : Simd::baseline;
}

// Before its initialization (a block function run by another static
// initializer) this is zero, the baseline.
Simd active = chosenAtStart();

} // namespace

bool simdAvailable(Simd simd)
{
    return simd == Simd::baseline || (ZUB_AVX2_BUILT && processorHasAvx2());
}

Simd activeSimd()
{
    return active;
}

void useSimd(Simd simd)
{
    assert(simdAvailable(simd));
    active = simd;
}

const char *simdName(Simd simd)
{
    if (simd == Simd::avx2)
        return "avx2";
#if defined(__EMSCRIPTEN__)
    return "simd128";
#else
    return "sse2";
#endif
}
