#pragma once

// What the tests, the fuzzers and the benchmark reach inside a song, and
// nothing else includes: the voice it renders with (the per-sample
// definition, engine/voice_definition.h, as well as the shipped one) and
// each channel's voice state, for comparing two renderings.

#include <cstdint>

#include "dsp/sample.h"
#include "engine/channel_status.h"
#include "engine/song.h"
#include "engine/voice.h"

// The voice that renders one row of one channel into the mix.
using Voice = ChannelStatus (*)(Sample *mix, std::uint32_t n, Channel &channel,
                                std::uint8_t noteByte, std::uint8_t voiceByte, float volume,
                                bool audible, bool measurePeak);

// From the next row on, the song renders with voice (playChannel unless
// set).
void useVoice(Song &song, Voice voice);

// A channel's voice state.
const Channel &channelState(const Song &song, unsigned index);
