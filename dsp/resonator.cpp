#include "dsp/resonator.h"

#include <algorithm>
#include <cstdlib>

#include "common/fail.h"
#include "dsp/lanes.h"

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

namespace {

// Step 4: t is truncated to an integer and then rounded to single precision;
// above 2^24 in magnitude the rounding changes it. With |g| and |e| at most
// 2^15 and a gain of at most 1, |g x gain x e| is at most 2^30.
float product(Sample g, float gain, Sample e)
{
    return static_cast<float>(truncateInRange(g * double{gain} * e));
}

// Step 6: with |full| at most 2^15 and |t| at most 2^30 the sum stays
// inside the 32-bit range.
Sample result(Sample full, float gain, float t)
{
    return low16(truncateInRange(full * (1.0 - double{gain}) + double{t}));
}

// out[i] = result(full[i], gain, product(g[i], gain, e[i])) for i < n.
void combine(const Sample *__restrict full, const Sample *__restrict g, const Sample *__restrict e,
             float gain, Sample *__restrict out, std::uint32_t n)
{
    std::uint32_t i = 0;
#if defined(__wasm_simd128__)
    const v128_t gains = wasm_f64x2_splat(double{gain}), rest = wasm_f64x2_splat(1.0 - double{gain});
    for (; i + 8 <= n; i += 8) {
        const v128_t g8 = lanes::load8(g + i), e8 = lanes::load8(e + i), full8 = lanes::load8(full + i);
        v128_t sums[4];
        auto pair = [&]<int q>() {
            // t truncated, then rounded to single precision and back.
            const v128_t product = wasm_f64x2_mul(wasm_f64x2_mul(lanes::doubles<q>(g8), gains),
                                                  lanes::doubles<q>(e8));
            const v128_t t = wasm_f64x2_promote_low_f32x4(
                wasm_f32x4_convert_i32x4(lanes::truncate(product)));
            sums[q] = lanes::truncate(
                wasm_f64x2_add(wasm_f64x2_mul(lanes::doubles<q>(full8), rest), t));
        };
        pair.template operator()<0>();
        pair.template operator()<1>();
        pair.template operator()<2>();
        pair.template operator()<3>();
        lanes::store8(out + i, lanes::low16(lanes::join(sums[0], sums[1]), lanes::join(sums[2], sums[3])));
    }
#endif
    for (; i < n; ++i)
        out[i] = result(full[i], gain, product(g[i], gain, e[i]));
}

} // namespace

Sample resonate(Resonator *res, std::uint16_t window, std::uint16_t length, float gain,
                Sample input)
{
    const Sample e = smoothen(res->inputSmoothener, window, input);
    const Sample f = delay(res->halfDelay, static_cast<std::uint16_t>(length / 2), 0.0f, 1.0f,
                           input);
    const Sample g = smoothen(res->differenceSmoothener, window, low16(e - f));
    const float t = product(g, gain, e);
    const Sample full = delay(res->fullDelay, length, 0.0f, 1.0f, input);
    return result(full, gain, t);
}

void resonateBlock(Resonator *res, std::uint16_t window, std::uint16_t length, float gain,
                   const Sample *in, Sample *out, std::uint32_t n)
{
    Sample halves[stretchLength], e[stretchLength], f[stretchLength], d[stretchLength],
        g[stretchLength], full[stretchLength];
    for (std::uint32_t start = 0; start < n; start += stretchLength) {
        const std::uint32_t m = std::min(stretchLength, n - start);
        const Sample *x = in + start;
        // Both delays store the halved input: it is halved once.
        halve(x, halves, m);
        smoothenBlock(res->inputSmoothener, window, x, e, m);
        pureDelayBlock(res->halfDelay, static_cast<std::uint16_t>(length / 2), halves, f, m);
        for (std::uint32_t i = 0; i < m; ++i)
            d[i] = low16(e[i] - f[i]);
        smoothenBlock(res->differenceSmoothener, window, d, g, m);
        pureDelayBlock(res->fullDelay, length, halves, full, m);
        combine(full, g, e, gain, out + start, m);
    }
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
