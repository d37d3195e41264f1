#pragma once

// The channel voice as it is defined: a row one sample at a time, through
// the blocks' own calls (dsp/definition.h). playChannel gives the same
// samples and state a stretch at a time; this is what it is tested and
// measured against. Only the tests, the fuzzers and the benchmarks link it;
// a song renders with it where RenderOptions::voice says so.

#include <cstdint>

#include "dsp/sample.h"
#include "engine/channel_status.h"
#include "engine/voice.h"

ChannelStatus playChannelPerSample(Sample *mix, std::uint32_t n, Channel &channel,
                                   std::uint8_t noteByte, std::uint8_t voiceByte, float volume,
                                   bool audible = true, bool measurePeak = false);
