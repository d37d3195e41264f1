/*
 * Answers two lookups over one constant table of drum sounds: from a percussion key to its preset,
 * and from a note, waveform and resonance back to the preset. The key lookup goes through an index
 * built at compile time from the presets and then the aliases, so a call is a range check and two
 * array reads. The reverse lookup scans the presets themselves. Both hand out pointers into the
 * same static array, so they stay valid for the whole run and the export can compare them to tell
 * whether two strokes are the same drum.
 */
#include "midi/drums.h"

#include <array>

namespace {

constexpr bool pulse = false, impulse = true;

// One preset per kind of sound; aliases below send the other keys of a
// kind here.
constexpr DrumPreset presets[] = {
    {36, 1, pulse, 0, 2, "bass drum"},
    {37, 40, impulse, 50, 1, "side stick"},
    {38, 20, impulse, 63, 1, "snare"},
    {39, 28, impulse, 50, 1, "hand clap"},
    {41, 6, pulse, 0, 2, "low floor tom"},
    {42, 60, impulse, 40, 1, "closed hi-hat"},
    {43, 9, pulse, 0, 2, "high floor tom"},
    {44, 58, impulse, 40, 1, "pedal hi-hat"},
    {45, 13, pulse, 0, 2, "low tom"},
    {46, 60, impulse, 30, 2, "open hi-hat"},
    {47, 16, pulse, 0, 2, "low-mid tom"},
    {48, 19, pulse, 0, 2, "high-mid tom"},
    {49, 63, impulse, 0, 3, "crash cymbal"},
    {50, 22, pulse, 0, 2, "high tom"},
    {51, 62, impulse, 20, 2, "ride cymbal"},
    {53, 51, pulse, 63, 2, "ride bell"},
    {54, 61, impulse, 50, 1, "tambourine"},
    {56, 44, pulse, 63, 1, "cowbell"},
    {58, 30, impulse, 10, 2, "vibraslap"},
    {60, 34, pulse, 0, 1, "high bongo"},
    {61, 29, pulse, 0, 1, "low bongo"},
    {62, 31, pulse, 5, 1, "mute high conga"},
    {63, 27, pulse, 5, 1, "open high conga"},
    {64, 24, pulse, 5, 1, "low conga"},
    {65, 37, pulse, 20, 1, "high timbale"},
    {66, 33, pulse, 20, 1, "low timbale"},
    {67, 52, pulse, 63, 1, "high agogo"},
    {68, 47, pulse, 63, 1, "low agogo"},
    {69, 62, impulse, 60, 1, "cabasa"},
    {70, 63, impulse, 60, 1, "maracas"},
    {71, 55, pulse, 63, 1, "short whistle"},
    {72, 55, pulse, 62, 3, "long whistle"},
    {73, 40, impulse, 10, 1, "short guiro"},
    {74, 40, impulse, 12, 2, "long guiro"},
    {75, 50, pulse, 50, 1, "claves"},
    {76, 45, pulse, 40, 1, "high wood block"},
    {77, 40, pulse, 40, 1, "low wood block"},
    {78, 36, pulse, 30, 1, "mute cuica"},
    {79, 33, pulse, 30, 2, "open cuica"},
    {80, 59, pulse, 63, 1, "mute triangle"},
    {81, 59, pulse, 62, 3, "open triangle"},
};

// Keys that sound as another key's preset.
constexpr struct {
    std::uint8_t key, as;
} aliases[] = {
    {35, 36},  // acoustic bass drum
    {40, 38},  // electric snare
    {52, 49},  // Chinese cymbal
    {55, 49},  // splash cymbal
    {57, 49},  // crash cymbal 2
    {59, 51},  // ride cymbal 2
};

constexpr std::uint8_t lowestKey = 35, highestKey = 81;

// The preset of every key from 35 to 81, as an index into presets.
constexpr auto byKey = [] {
    std::array<int, highestKey - lowestKey + 1> index{};
    // -1 marks a key not yet filled, since 0 is a valid index (the bass drum).
    index.fill(-1);
    for (std::size_t i = 0; i < std::size(presets); ++i)
        index[presets[i].key - lowestKey] = static_cast<int>(i);
    // Runs after the presets are entered, because an alias copies its target's index: key 40 takes
    // that of key 38, which is 2. An alias to an unfilled key would copy -1 and fail the assertion
    // below.
    for (const auto &a : aliases)
        index[a.key - lowestKey] = index[a.as - lowestKey];
    return index;
}();

static_assert([] {
    for (int i : byKey)
        if (i < 0)
            return false;
    return true;
}(), "every key from 35 to 81 has a preset");

} // namespace

std::span<const DrumPreset> drumPresets()
{
    return presets;
}

const DrumPreset *drumPreset(std::uint8_t key)
{
    // Must precede the subtraction below, as key 34 would give index -1.
    if (key < lowestKey || key > highestKey)
        return nullptr;
    return &presets[byKey[key - lowestKey]];
}

// The row count is not compared, so the caller checks the length itself. Resonance must match
// exactly: pulse note 55 is the short whistle at 63 and the long one at 62.
const DrumPreset *drumPresetSounding(std::uint8_t note, bool impulseWave, std::uint8_t resonance)
{
    for (const DrumPreset &p : presets)
        if (p.note == note && p.impulse == impulseWave && p.resonance == resonance)
            return &p;
    return nullptr;
}
