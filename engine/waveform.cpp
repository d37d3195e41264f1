#include "engine/waveform.h"

float chromatic(int m)
{
    float p = 1.0f;
    for (int i = 0; i <= m; ++i)
        p = static_cast<float>(p * 1.059463);
    return p;
}

float notePeriod(unsigned note)
{
    return static_cast<float>(chromatic(64 - static_cast<int>(note)) * 10.0);
}

void tune(Oscillator &osc, std::uint16_t P, std::uint16_t counter)
{
    osc.P = P;
    osc.cycle = cycleLength(P);
    osc.phase = std::int32_t{counter} % osc.cycle;
    osc.pulseStart = 0;
    while (osc.pulseStart < osc.cycle && !pulseUp(P, osc.pulseStart))
        ++osc.pulseStart;
}
