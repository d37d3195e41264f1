#pragma once

// Representative songs for the benchmarks, built as soundcode bytes.

#include <cstdint>
#include <vector>

struct SongShape {
    unsigned channels;
    unsigned rows;
    bool impulse;      // all channels impulse (else pulse)
    bool glides;       // every other row glides
    bool decays;       // every row decays
    unsigned resonance;
    bool mixed;        // ignore the flags above: a varied song of every feature
};

std::vector<std::uint8_t> makeSong(const SongShape &shape);
