#include "engine/waveform.h"

#if defined(__wasm__)
#include <array>
#endif

float chromatic(int m)
{
    float p = 1.0f;
    for (int i = 0; i <= m; ++i)
        p = static_cast<float>(p * 1.059463);
    return p;
}

namespace {

float periodOf(unsigned note)
{
    return static_cast<float>(chromatic(64 - static_cast<int>(note)) * 10.0);
}

} // namespace

float notePeriod(unsigned note)
{
#if defined(__wasm__)
    // In WebAssembly the chain of up to 65 roundings takes a noticeable
    // share of a row's time: the periods of notes 0 to 64 are worked out
    // once, by the same steps, and looked up.
    static const std::array<float, 65> periods = [] {
        std::array<float, 65> p{};
        for (unsigned n = 0; n < p.size(); ++n)
            p[n] = periodOf(n);
        return p;
    }();
    if (note < periods.size())
        return periods[note];
#endif
    return periodOf(note);
}
