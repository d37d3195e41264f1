/*
 * Stateless sample arithmetic: a peak becomes a scale factor, which applyScale then multiplies
 * into each sample.
 */
#include "render/loudness.h"

#include <algorithm>
#include <cmath>

Sample peakOf(const Sample *samples, std::uint32_t n)
{
    int peak = 0;
    for (std::uint32_t i = 0; i < n; ++i)
        peak = std::max(peak, std::abs(int{samples[i]}));
    return static_cast<Sample>(std::min(peak, 32767));
}

double decibels(double db)
{
    return std::pow(10.0, db / 20.0);
}

double normalizingScale(Sample peak)
{
    // A peak of 16384 gives about 1.78; silence would divide by zero.
    return peak == 0 ? 1.0 : 32767.0 * decibels(-1.0) / peak;
}

void applyScale(const Sample *in, Sample *out, std::uint32_t n, double scale)
{
    for (std::uint32_t i = 0; i < n; ++i) {
        const double v = std::round(in[i] * scale);
        // Clamped before the cast, because converting an out-of-range double is undefined.
        out[i] = static_cast<Sample>(std::clamp(v, -32768.0, 32767.0));
    }
}
