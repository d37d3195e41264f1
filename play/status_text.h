#pragma once

// zub_play's running account of a song: the tempo, the channel set-up and,
// for every row, each channel's status field, in the words the player has
// always printed. endRow ends a row's line.

#include <cstdio>
#include <string>

#include "engine/song.h"

// A channel's status field: "%d %d  %f  %d %d  %d\t" with the counter reset,
// decay, the start period, glide, waveform and the resonance control.
std::string statusField(const ChannelStatus &status);

class StatusText : public SongObserver {
public:
    explicit StatusText(std::FILE *out) : out_(out) {}
    void tempo(unsigned bpm, std::uint16_t msPer16th) override;
    void channelCount(unsigned count) override;
    void channelSetUp(unsigned index, const ChannelSetUp &setUp) override;
    void channelPlayed(unsigned index, const ChannelStatus &status) override;
    void endRow();

private:
    std::FILE *out_;
};
