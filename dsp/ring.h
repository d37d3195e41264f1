#pragma once

// Runs along the ring shared by the smoothener and the delay line.
//
// A call writes slot position mod capacity and then counts position down, so
// over consecutive calls the slot steps down by one, wraps from 0 to
// capacity - 1, and jumps once when position itself wraps from 0 to
// 0xFFFFFFFF. A tap k slots further on steps down alongside it and wraps at
// its own moment. A run is a stretch of calls in which neither wraps: the
// block functions take the remainders once per run and then walk plain
// pointers down the ring.

#include <algorithm>
#include <cstdint>

struct RingRun {
    std::uint32_t slot;    // the slot of the run's first call
    std::uint32_t tap;     // (slot + k) mod capacity for that call
    std::uint32_t length;  // calls in the run, at least 1
};

// The run that starts at position, with a tap k slots ahead, at most
// wanted calls long (wanted is at least 1).
inline RingRun ringRun(std::uint32_t position, std::uint32_t capacity, std::uint32_t k,
                       std::uint32_t wanted)
{
    const std::uint32_t s = position % capacity;
    const std::uint32_t t = (s + k % capacity) % capacity;
    // The slot steps s, s - 1, ..., 0 and the tap t, ..., 0; the call at
    // position 0 is the last before the jump.
    const std::uint64_t limit = std::min({std::uint64_t{s}, std::uint64_t{t},
                                          std::uint64_t{position}}) + 1;
    return {s, t, static_cast<std::uint32_t>(std::min<std::uint64_t>(limit, wanted))};
}
