#pragma once

// General MIDI percussion (MIDI channel 10) as notes of this engine: each
// key of the percussion map has a preset, a note with the flags and
// resonance that sound like its kind. The engine's impulse waveform with
// the decay flag on a single row is noise-like (snares, hats, cymbals;
// high notes for the bright ones); a low pulse note held for two rows and
// decaying on the second is a thump (the bass drum, and the toms by pitch);
// short pulse notes without decay are the wood, metal and skin sounds that
// have a pitch. A preset's note lasts its rows, whatever the MIDI note's
// length, and the decay flag is set on its last row.
//
// Several keys of one kind share a preset (bass drum 1 and 2, the two
// snares, ...); the preset's own key is the one MIDI export writes back.
// No two presets share note, waveform and resonance, so an exported song's
// drums are told apart by those. The manual page lists the table.

#include <cstdint>
#include <span>

struct DrumPreset {
    std::uint8_t key;        // its General MIDI key
    std::uint8_t note;       // 1..63
    bool impulse;            // the impulse waveform, else the pulse
    std::uint8_t resonance;  // 0..63
    std::uint8_t rows;       // how long it sounds, decaying on its last row
    const char *name;
};

// Every preset, by key.
std::span<const DrumPreset> drumPresets();

// The preset of a General MIDI percussion key, nullptr outside 35..81.
const DrumPreset *drumPreset(std::uint8_t key);

// The preset that sounds as note, waveform and resonance do, nullptr where
// none does.
const DrumPreset *drumPresetSounding(std::uint8_t note, bool impulse, std::uint8_t resonance);
