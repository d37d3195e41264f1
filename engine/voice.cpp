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

// The amplitude V truncated; the volume is below 2^15 in magnitude, and a
// decay's rounded steps carry V at most as far below 0 as it started above
// (see integerPeriod), so V needs no clamp before the conversion.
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

// A steady row (no glide, no decay) repeats one cycle, worked out once:
// cycle[phase] for every phase of period P at amplitude a.
template <bool impulse>
void tabulateCycle(std::uint16_t P, std::int32_t a, Sample *cycle, std::int32_t length)
{
    const auto p = static_cast<float>(P);
    for (std::int32_t phase = 0; phase < length; ++phase) {
        const auto f = static_cast<float>(phase);
        if constexpr (impulse)
            cycle[phase] = low16(a * impulseQuotient(p, f));
        else
            cycle[phase] = pulseUpAt(P, f) ? low16(a) : Sample{0};
    }
}

// x takes m samples of the cycle, whole spans at a time, from phase on. A
// span ends at the end of the cycle and where the counter wraps, restarting
// the phase.
void steadySamples(const Sample *cycle, std::int32_t length, std::int32_t &phase,
                   std::uint16_t &counter, Sample *x, std::uint32_t m)
{
    for (std::uint32_t i = 0; i < m;) {
        const std::uint32_t untilWrap = 65536u - counter;
        const auto left = static_cast<std::uint32_t>(length - phase);
        const std::uint32_t span = std::min({m - i, left, untilWrap});
        std::copy_n(cycle + phase, span, x + i);
        i += span;
        counter = static_cast<std::uint16_t>(counter + span);
        phase += static_cast<std::int32_t>(span);
        if (counter == 0 || phase == length)
            phase = 0;
    }
}

// The chains of a row whose period or amplitude moves, each step depending
// on the one before, as one thin pass: with glide, the period steps before
// each sample, every sum rounded to single precision, and periods takes
// each sample's period; with decay, a takes each sample's amplitude
// truncated, and V falls after it, every difference rounded to single
// precision.
template <bool glide, bool decay>
void chains(const RowPlan &plan, float &period, float &V, float *periods, Sample *a,
            std::uint32_t m)
{
    float p = period, v = V;
#pragma GCC unroll 4
    for (std::uint32_t i = 0; i < m; ++i) {
        if constexpr (glide) {
            p = static_cast<float>(p + plan.glideStep);
            periods[i] = p;
        }
        if constexpr (decay) {
            a[i] = static_cast<Sample>(amplitude(v));
            v = static_cast<float>(v - plan.decayStep);
        }
    }
    period = p;
    V = v;
}

// A glide's integer period, P = period truncated and kept to 16 bits, as
// truncateToU16 gives it but without its clamps: the period stays far
// inside the 32-bit range. Each rounded step of the glide moves it in the
// step's direction by at most twice the step (the rounded sum is at least
// as near the exact one as the old period is), so over a row it moves at
// most twice the distance from lastPeriod to the note's period, less than
// 2^17.
inline std::int32_t integerPeriod(float period)
{
    return static_cast<std::int32_t>(period) & 0xFFFF;
}

// The samples of a row whose period or amplitude moves, from each sample's
// period (with glide; P throughout without) and amplitude a, the counter
// starting at counter and wrapping at 65536: every sample on its own, with
// no state carried from one to the next, in single precision (see
// engine/waveform.h).
template <bool impulse, bool glide>
void movingSamples(const float *periods, std::uint16_t P, const Sample *a, std::uint16_t counter,
                   Sample *x, std::uint32_t m)
{
    for (std::uint32_t i = 0; i < m; ++i) {
        const std::int32_t p = glide ? integerPeriod(periods[i]) : std::int32_t{P};
        const auto period = static_cast<float>(p);
        const auto c = static_cast<float>(static_cast<std::int32_t>((counter + i) & 0xFFFFu));
        const float phase = phaseOf(period, c);
        const Sample amplitude = a[i];
        if constexpr (impulse)
            x[i] = low16(amplitude * impulseQuotient(period, phase));
        else
            x[i] = pulseUpAt(p, phase) ? amplitude : Sample{0};
    }
}

using MovingSamples = void (*)(const float *, std::uint16_t, const Sample *, std::uint16_t, Sample *,
                               std::uint32_t);
constexpr MovingSamples movingSamplesFor[2][2] = {
    {movingSamples<false, false>, movingSamples<false, true>},
    {movingSamples<true, false>, movingSamples<true, true>},
};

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
    const bool impulse = plan.status.impulse;
    const std::uint16_t startP = truncateToU16(period);
    const std::int32_t length = cycleLength(startP);
    // Without glide and decay every cycle of the row is the same: its
    // samples are worked out once, phase by phase.
    const bool steady = !plan.status.glide && !plan.status.decay && length <= maxTabulatedCycle;
    Sample cycle[maxTabulatedCycle];
    std::int32_t phase = 0;
    if (steady) {
        (impulse ? tabulateCycle<true> : tabulateCycle<false>)(startP, amplitude(V), cycle, length);
        phase = channel.counter % length;  // once a row
    }
    // Separate arrays for each stage's output let the compiler vectorize
    // the stages without checking for overlap.
    Sample x[stretchLength], w[stretchLength], y[stretchLength];
    Sample bound[stretchLength];  // V truncated: below 2^15 in magnitude
    float periods[stretchLength];  // with glide, each sample's period
    // The counter is kept in a local while the samples are made: the
    // compiler could not keep the record's field in a register across the
    // stores into x, which may alias it.
    std::uint16_t counter = channel.counter;
    int peak = 0;
    for (std::uint32_t start = 0; start < n; start += stretchLength) {
        const std::uint32_t m = std::min(stretchLength, n - start);
        if (steady) {
            steadySamples(cycle, length, phase, counter, x, m);
            std::fill_n(bound, m, static_cast<Sample>(amplitude(V)));
        } else {
            const bool glide = plan.status.glide, decay = plan.status.decay;
            if (glide && decay)
                chains<true, true>(plan, period, V, periods, bound, m);
            else if (glide)
                chains<true, false>(plan, period, V, periods, bound, m);
            else if (decay)
                chains<false, true>(plan, period, V, periods, bound, m);
            if (!decay)
                std::fill_n(bound, m, static_cast<Sample>(amplitude(V)));
            movingSamplesFor[impulse][glide](periods, startP, bound, counter, x, m);
            counter = static_cast<std::uint16_t>(counter + m);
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
