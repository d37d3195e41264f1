#include "engine/voice.h"

#include <algorithm>
#include <cstdlib>

#include "engine/waveform.h"
#include "format/soundcode.h"

static_assert(resonatorLength + 1 <= fastWindows,
              "the resonator's windows take the smoothener's fast division");

namespace {

// Every float-to-integer conversion of the voice truncates toward zero.
std::int32_t truncate(float v)
{
    return truncateToInt32(double{v});
}

// The amplitude V truncated; the volume is below 2^15 in magnitude, so V
// needs no clamp before the conversion.
std::int32_t amplitude(float V)
{
    return truncateInRange(double{V});
}

std::uint16_t truncateToU16(float v)
{
    return static_cast<std::uint16_t>(truncate(v));
}

// The longest cycle of a row without glide: P is at most 427 there.
constexpr std::int32_t maxTabulatedCycle = 512;

// A steady row (no glide, no decay) repeats one cycle: x takes m samples of
// it, whole spans at a time. A span ends at the end of the cycle and where
// the counter wraps, restarting the phase.
void steadySamples(const Sample *cycle, Oscillator &osc, std::uint16_t &counter, Sample *x,
                   std::uint32_t m)
{
    for (std::uint32_t i = 0; i < m;) {
        const std::uint32_t untilWrap = 65536u - counter;
        const auto left = static_cast<std::uint32_t>(osc.cycle - osc.phase);
        const std::uint32_t span = std::min({m - i, left, untilWrap});
        std::copy_n(cycle + osc.phase, span, x + i);
        i += span;
        counter = static_cast<std::uint16_t>(counter + span);
        osc.phase += static_cast<std::int32_t>(span);
        if (counter == 0 || osc.phase == osc.cycle)
            osc.phase = 0;
    }
}

// A row whose period or amplitude moves, sample by sample: the glide step
// comes before the sample is generated, the decay step after it, and the
// counter advances last. bound takes each sample's amplitude truncated.
void varyingSamples(const RowPlan &plan, float &period, float &V, Oscillator &osc,
                    std::uint16_t &counter, Sample *x, Sample *bound, std::uint32_t m)
{
    const bool glide = plan.status.glide, decay = plan.status.decay;
    for (std::uint32_t i = 0; i < m; ++i) {
        if (glide) {
            period = static_cast<float>(period + plan.glideStep);
            const std::uint16_t P = truncateToU16(period);
            if (P != osc.P)
                tune(osc, P, counter);
        }
        const std::int32_t a = amplitude(V);
        x[i] = oscillatorSample(osc, a, plan.status.impulse);
        bound[i] = static_cast<Sample>(a);
        if (decay)
            V = static_cast<float>(V - plan.decayStep);
        counter = static_cast<std::uint16_t>(counter + 1);
        advance(osc, counter);
    }
}

// The limit: if w > V then w = V truncated; then, if w < -V, w = -V
// truncated. With a = V truncated toward zero and V >= 0, w > V holds for a
// whole w exactly when w > a, and w < -V exactly when w < -a: the steps
// clamp w to a, then to -a. With V < 0 both steps always fire and leave -a,
// which the same clamps give.
void limit(Sample *w, const Sample *bound, std::uint32_t m)
{
    for (std::uint32_t i = 0; i < m; ++i)
        w[i] = std::max(std::min(w[i], bound[i]), static_cast<Sample>(-bound[i]));
}

// Mixing wraps at 16 bits.
void mixInto(Sample *__restrict block, const Sample *y, std::uint32_t m)
{
    for (std::uint32_t i = 0; i < m; ++i)
        block[i] = low16(block[i] + y[i]);
}

// The largest magnitude among m samples; the echo keeps them within
// +-32534, so the magnitudes are 16-bit numbers too (and the loop
// vectorizes as 16-bit lanes).
int peakOf(const Sample *y, std::uint32_t m)
{
    Sample peak = 0;
    for (std::uint32_t i = 0; i < m; ++i)
        peak = std::max(peak, std::max(y[i], static_cast<Sample>(-y[i])));
    return peak;
}

} // namespace

void setUpChannel(Channel &channel, std::uint16_t delayLength, std::uint8_t feedback,
                  std::uint8_t mix)
{
    channel.delayLength = delayLength;
    channel.feedback = feedback;
    channel.mix = mix;
    // One slot more than the delay: the echo follows delayLength + 1
    // samples behind.
    channel.delayer.reset(new_delayer(std::uint32_t{delayLength} + 1));
    channel.resonator.reset(new_resonator(resonatorLength));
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

namespace {

// Steps 1 to 8 of a row: its plan, with the waveform cycle restarted (2)
// where the row asks.
RowPlan beginRow(Channel &channel, std::uint32_t n, std::uint8_t noteByte, std::uint8_t voiceByte,
                 float volume)
{
    const RowPlan plan = planRow(channel, n, noteByte, voiceByte, volume);
    if (plan.status.counterReset)
        channel.counter = 0;
    return plan;
}

// Step 11, where the glide ended is where the next one starts; and the
// row's status with its peak.
ChannelStatus endRow(Channel &channel, const RowPlan &plan, float period, int peak)
{
    channel.lastPeriod = truncateToU16(period);
    ChannelStatus status = plan.status;
    status.peak = peak;
    return status;
}

} // namespace

ChannelStatus playChannel(Sample *mix, std::uint32_t n, Channel &channel, std::uint8_t noteByte,
                          std::uint8_t voiceByte, float volume, bool audible, bool measurePeak)
{
    const RowPlan plan = beginRow(channel, n, noteByte, voiceByte, volume);
    float period = plan.status.period;
    float V = plan.volume;
    const std::uint16_t r = plan.resonatorWindow;

    // 10. The samples: made a stretch at a time, then taken through the
    // resonator, the limit and the echo, each in sample order.
    Oscillator osc;
    tune(osc, truncateToU16(period), channel.counter);
    // Without glide and decay every cycle of the row is the same: its
    // samples are worked out once, phase by phase.
    const bool steady = !plan.status.glide && !plan.status.decay && osc.cycle <= maxTabulatedCycle;
    Sample cycle[maxTabulatedCycle];
    if (steady) {
        const std::int32_t a = amplitude(V);
        for (std::int32_t phase = 0; phase < osc.cycle; ++phase)
            cycle[phase] = waveformSample(osc.P, phase, a, plan.status.impulse);
    }
    // Separate arrays for each stage's output let the compiler vectorize
    // the stages without checking for overlap.
    Sample x[stretchLength], w[stretchLength], y[stretchLength];
    Sample bound[stretchLength];  // V truncated: below 2^15 in magnitude
    // The counter is kept in a local while the samples are made: the
    // compiler could not keep the record's field in a register across the
    // stores into x, which may alias it.
    std::uint16_t counter = channel.counter;
    int peak = 0;
    for (std::uint32_t start = 0; start < n; start += stretchLength) {
        const std::uint32_t m = std::min(stretchLength, n - start);
        if (steady) {
            steadySamples(cycle, osc, counter, x, m);
            std::fill_n(bound, m, static_cast<Sample>(amplitude(V)));
        } else {
            varyingSamples(plan, period, V, osc, counter, x, bound, m);
        }
        resonateBlock(channel.resonator.get(), r, r, resonatorGain, x, w, m);
        limit(w, bound, m);
        delayBlock(channel.delayer.get(), channel.delayLength, plan.feedback, plan.mix, w, y, m);
        if (audible) {
            mixInto(mix + start, y, m);
            if (measurePeak)
                peak = std::max(peak, peakOf(y, m));
        }
    }
    channel.counter = counter;
    return endRow(channel, plan, period, peak);
}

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
        if (plan.status.glide)
            period = static_cast<float>(period + plan.glideStep);
        const std::uint16_t P = truncateToU16(period);
        const Sample x = waveform(P, channel.counter, amplitude(V), plan.status.impulse);
        Sample w = resonate(channel.resonator.get(), r, r, resonatorGain, x);
        if (w > V)
            w = static_cast<Sample>(truncate(V));
        if (w < -V)
            w = static_cast<Sample>(truncate(-V));
        const Sample y = delay(channel.delayer.get(), channel.delayLength, plan.feedback,
                               plan.mix, w);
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
