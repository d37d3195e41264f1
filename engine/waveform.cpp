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
