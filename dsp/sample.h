#pragma once

// Samples and the exact conversions the signal blocks rely on.

#include <cstdint>

using Sample = std::int16_t;

// The block functions of the signal blocks and the voice take their samples
// a stretch of at most this many at a time.
inline constexpr std::uint32_t stretchLength = 1024;

// Keeps the low 16 bits of v as a signed two's-complement value.
constexpr Sample low16(std::int32_t v)
{
    return static_cast<Sample>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v)));
}

// Truncates toward zero to a 32-bit integer. Values beyond the 32-bit range
// are clamped first (converting them directly would be undefined); NaN
// becomes INT32_MIN. The two selections compile to a branch-free max and min.
constexpr std::int32_t truncateToInt32(double v)
{
    v = v > -2147483648.0 ? v : -2147483648.0;
    v = v < 2147483647.0 ? v : 2147483647.0;
    return static_cast<std::int32_t>(v);
}

// Truncates toward zero a value that the caller has bounded inside the
// 32-bit range, where the conversion is defined and needs no clamp; the
// clamps of truncateToInt32 cost the resonator a fifth of its time.
constexpr std::int32_t truncateInRange(double v)
{
    return static_cast<std::int32_t>(v);
}

// Clamps v to -bound .. bound and truncates toward zero.
constexpr Sample clampToSample(double v, double bound)
{
    v = v < bound ? v : bound;
    v = v > -bound ? v : -bound;
    return static_cast<Sample>(v);
}
