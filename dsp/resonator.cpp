#include "dsp/resonator.h"

#include <cstdlib>

#include "common/fail.h"

Resonator *new_resonator(std::uint32_t length)
{
    auto *res = static_cast<Resonator *>(std::malloc(sizeof(Resonator)));
    if (res == nullptr)
        fail("out of memory");
    res->inputSmoothener = new_smoothener(length);
    res->differenceSmoothener = new_smoothener(length);
    res->halfDelay = new_delayer(length);
    res->fullDelay = new_delayer(length);
    return res;
}

Sample resonate(Resonator *res, std::uint16_t window, std::uint16_t length, float gain,
                Sample input)
{
    const Sample e = smoothen(res->inputSmoothener, window, input);
    const Sample f = delay(res->halfDelay, static_cast<std::uint16_t>(length / 2), 0.0f, 1.0f,
                           input);
    const Sample g = smoothen(res->differenceSmoothener, window, low16(e - f));
    // t is truncated to an integer and then rounded to single precision;
    // above 2^24 in magnitude the rounding changes it.
    const float t = static_cast<float>(truncateToInt32(g * double{gain} * e));
    const Sample k = delay(res->fullDelay, length, 0.0f, 1.0f, input);
    return low16(truncateToInt32(k * (1.0 - double{gain}) + double{t}));
}

void free_resonator(Resonator *res)
{
    if (res == nullptr)
        return;
    free_smoothener(res->inputSmoothener);
    free_smoothener(res->differenceSmoothener);
    free_delayer(res->halfDelay);
    free_delayer(res->fullDelay);
    std::free(res);
}
