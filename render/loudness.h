#pragma once

// Making an export louder: a scale applied to the rendered samples, from a
// gain in decibels or from the song's peak. Songs peak far below full scale
// by the format's own volume (about -20 dBFS).

#include <cstdint>

#include "dsp/sample.h"

// The largest magnitude among n samples (-32768 counts as 32767).
Sample peakOf(const Sample *samples, std::uint32_t n);

// 10^(db / 20).
double decibels(double db);

// The scale that brings peak to -1 dBFS; 1 for a silent song.
double normalizingScale(Sample peak);

// out[i] = in[i] x scale, rounded to the nearest whole number (halves away
// from zero) and clamped to the 16-bit range.
void applyScale(const Sample *in, Sample *out, std::uint32_t n, double scale);
