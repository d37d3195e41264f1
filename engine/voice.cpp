#include "engine/voice.h"

#include "engine/waveform.h"
#include "format/soundcode.h"

std::optional<Problem> setUpChannel(Channel &channel, std::uint16_t delayLength, std::uint8_t feedback,
                                    std::uint8_t mix)
{
    channel.delayLength = delayLength;
    channel.feedback = feedback;
    channel.mix = mix;
    // One slot more than the delay: the echo follows delayLength + 1
    // samples behind.
    Result<Delayer> delayer = Delayer::create(std::uint32_t{delayLength} + 1);
    Result<Resonator> resonator = Resonator::create(resonatorLength);
    if (!delayer)
        return delayer.problem();
    if (!resonator)
        return resonator.problem();
    channel.delayer = std::move(*delayer);
    channel.resonator = std::move(*resonator);
    return std::nullopt;
}

RowPlan planRow(const Channel &channel, std::uint32_t n, std::uint8_t noteByte,
                std::uint8_t voiceByte, float volume)
{
    using namespace soundcode;
    RowPlan plan{};
    // 1. Decode the row pair. (2, the counter reset, is the caller's: it
    // changes the channel.)
    ChannelStatus &status = plan.status;
    status.counterReset = (noteByte & counterResetMask) != 0;
    status.decay = (noteByte & decayMask) != 0;
    plan.note = noteByte & noteMask;
    status.glide = (voiceByte & glideMask) != 0;
    status.impulse = (voiceByte & impulseMask) != 0;
    status.resonance = voiceByte & resonanceMask;

    // 3. Pitch.
    float period = notePeriod(plan.note);

    // 4. A rest silences the voice for this row; the echo keeps sounding.
    plan.volume = plan.note == 0 ? 0.0f : volume;

    // 5. Decay: V falls by decayStep after every sample.
    if (status.decay)
        plan.decayStep = static_cast<float>(plan.volume / static_cast<double>(n));

    // 6. Glide: from the previous row's last integer period toward this one.
    if (status.glide) {
        plan.glideStep = static_cast<float>(static_cast<float>(period - channel.lastPeriod) /
                                            static_cast<double>(n));
        period = channel.lastPeriod;
    }
    status.period = period;

    // 7. Echo fractions.
    plan.feedback = static_cast<float>(channel.feedback / 255.0);
    plan.mix = static_cast<float>(channel.mix / 255.0);

    // 8. Resonance.
    plan.resonatorWindow = resonanceLength(status.resonance);
    return plan;
}

RowPlan beginRow(Channel &channel, std::uint32_t n, std::uint8_t noteByte, std::uint8_t voiceByte,
                 float volume)
{
    const RowPlan plan = planRow(channel, n, noteByte, voiceByte, volume);
    if (plan.status.counterReset)
        channel.counter = 0;
    return plan;
}

ChannelStatus endRow(Channel &channel, const RowPlan &plan, float period, int peak)
{
    channel.lastPeriod = truncateToU16(period);
    ChannelStatus status = plan.status;
    status.peak = peak;
    return status;
}


ChannelStatus playChannel(Sample *mix, std::uint32_t n, Channel &channel, std::uint8_t noteByte,
                          std::uint8_t voiceByte, float volume, bool audible, bool measurePeak)
{
    const RowPlan plan = beginRow(channel, n, noteByte, voiceByte, volume);
    const RowEnd end =
        onActiveSimd([&]<Simd simd> { return renderRow<simd>(mix, n, channel, plan, audible, measurePeak); });
    return endRow(channel, plan, end.period, end.peak);
}
