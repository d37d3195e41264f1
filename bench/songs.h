#pragma once

// Representative songs for the benchmarks, built as soundcode bytes.

#include <cstdint>
#include <vector>

struct SongShape {
    enum Variety {
        uniform,  // every row the same kind, as the flags below say
        mixed,    // a varied song of every feature: plain notes, decays, glides, rests
        moving,   // every row glides and decays; waveforms and resonances vary
        resting,  // notes in the first noteRows rows, rests after them while the echoes die away
    };
    unsigned channels;
    unsigned rows;
    bool impulse;      // uniform: all channels impulse (else pulse)
    bool glides;       // uniform: every other row glides
    bool decays;       // uniform: every row decays
    unsigned resonance;
    Variety variety = uniform;
    unsigned tempo = 138;
    unsigned delay = 0;      // every channel's echo in sixteenths; 0: 1 to 4, by channel
    int feedback = -1;       // every channel's echo feedback; -1: 60 and up, by channel
    unsigned noteRows = 8;   // resting: the rows with notes
};

std::vector<std::uint8_t> makeSong(const SongShape &shape);
