/*
 * Takes a row's settings from beginRow, then carries each sample through waveform, resonator,
 * clamp and delay into the mix. Period and volume change in locals, while counter, resonator and
 * delay state live in the channel. endRow closes the row with the last period and the peak.
 */
#include "engine/voice_definition.h"

#include <algorithm>
#include <cstdlib>

#include "dsp/definition.h"
#include "engine/waveform.h"

ChannelStatus playChannelPerSample(Sample *mix, std::uint32_t n, Channel &channel,
                                   std::uint8_t noteByte, std::uint8_t voiceByte, float volume,
                                   bool audible, bool measurePeak)
{
    const RowPlan plan = beginRow(channel, n, noteByte, voiceByte, volume);
    float period = plan.status.period;
    float V = plan.volume;
    const std::uint16_t r = plan.resonatorWindow;
    int peak = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Glide applies before the sample is made and decay after it, so the first sample has the
        // stepped period but the undecayed volume.
        if (plan.status.glide)
            period = static_cast<float>(period + plan.glideStep);
        const std::uint16_t P = truncateToU16(period);
        const Sample x = waveform(P, channel.counter, amplitude(V), plan.status.impulse);
        Sample w = resonate(channel.resonator, r, r, resonatorGain, x);
        if (w > V)
            w = static_cast<Sample>(truncate(V));
        if (w < -V)
            w = static_cast<Sample>(truncate(-V));
        const Sample y = delay(channel.delayer, channel.delayLength, plan.feedback,
                               plan.mix, w);
        // An inaudible channel still advances its state above.
        if (audible) {
            mix[i] = low16(mix[i] + y);
            if (measurePeak)
                peak = std::max(peak, std::abs(int{y}));
        }
        if (plan.status.decay)
            V = static_cast<float>(V - plan.decayStep);
        channel.counter = static_cast<std::uint16_t>(channel.counter + 1);
    }
    return endRow(channel, plan, period, peak);
}
