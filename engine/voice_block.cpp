// The voice's block path for one instruction set (dsp/simd.h): step 10 of
// a planned row, a stretch of samples at a time.

#include <algorithm>

#include "engine/voice.h"
#include "engine/waveform.h"

namespace {

// The longest cycle of a row without glide: P is at most 427 there.
constexpr std::int32_t maxTabulatedCycle = 512;

// A steady row (no glide, no decay) repeats one cycle, worked out once:
// cycle[phase] for every phase of period P at amplitude a.
template <bool impulse>
ZUB_BLOCK_TARGET void tabulateCycle(std::uint16_t P, std::int32_t a, Sample *cycle,
                                    std::int32_t length)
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
ZUB_BLOCK_TARGET void steadySamples(const Sample *cycle, std::int32_t length, std::int32_t &phase,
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
ZUB_BLOCK_TARGET void chains(const RowPlan &plan, float &period, float &V, float *periods,
                             Sample *a, std::uint32_t m)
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
ZUB_BLOCK_TARGET std::int32_t integerPeriod(float period)
{
    return static_cast<std::int32_t>(period) & 0xFFFF;
}

// The samples of a row whose period or amplitude moves, from each sample's
// period (with glide; P throughout without) and amplitude a, the counter
// starting at counter and wrapping at 65536: every sample on its own, with
// no state carried from one to the next, in single precision (see
// engine/waveform.h).
template <bool impulse, bool glide>
ZUB_BLOCK_TARGET void movingSamples(const float *periods, std::uint16_t P, const Sample *a,
                                    std::uint16_t counter, Sample *x, std::uint32_t m)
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

// The limit: if w > V then w = V truncated; then, if w < -V, w = -V
// truncated. With a = V truncated toward zero and V >= 0, w > V holds for a
// whole w exactly when w > a, and w < -V exactly when w < -a: the steps
// clamp w to a, then to -a. With V < 0 both steps always fire and leave -a,
// which the same clamps give.
ZUB_BLOCK_TARGET void limit(Sample *w, const Sample *bound, std::uint32_t m)
{
    for (std::uint32_t i = 0; i < m; ++i)
        w[i] = std::max(std::min(w[i], bound[i]), static_cast<Sample>(-bound[i]));
}

// Mixing wraps at 16 bits.
ZUB_BLOCK_TARGET void mixInto(Sample *__restrict block, const Sample *y, std::uint32_t m)
{
    for (std::uint32_t i = 0; i < m; ++i)
        block[i] = low16(block[i] + y[i]);
}

// The largest magnitude among m samples; the echo keeps them within
// +-32534, so the magnitudes are 16-bit numbers too (and the loop
// vectorizes as 16-bit lanes).
ZUB_BLOCK_TARGET int peakOf(const Sample *y, std::uint32_t m)
{
    Sample peak = 0;
    for (std::uint32_t i = 0; i < m; ++i)
        peak = std::max(peak, std::max(y[i], static_cast<Sample>(-y[i])));
    return peak;
}

// A rest (V = 0): every raw sample is 0, and the limit makes every sample
// the echo takes 0, whatever the resonator gives. So the resonator and the
// echo run on silence, each on its own (they share nothing), and a block
// that holds only zeros gives 0 and stays so: once it does (from the start
// of the row in a channel that has long been resting), the rest of the row
// only advances it, without running it. The counter runs on, and a glide
// still moves the period.
ZUB_BLOCK_TARGET RowEnd restRow(Sample *mix, std::uint32_t n, Channel &channel,
                                const RowPlan &plan, bool audible, bool measurePeak)
{
    static constexpr Sample silence[stretchLength] = {};
    Sample out[stretchLength];
    const std::uint16_t r = plan.resonatorWindow;
    // The resonator forgets within twice its length: it is looked at in
    // short stretches.
    constexpr std::uint32_t resonatorStretch = 4 * (resonatorLength + 1);
    std::uint32_t done = 0;
    while (done < n && !holdsOnlyZeros(channel.resonator)) {
        const std::uint32_t m = std::min(resonatorStretch, n - done);
        resonateBlock<ZUB_BLOCK_SIMD>(channel.resonator, r, r, resonatorGain, silence, out, m);
        done += m;
    }
    advanceSilently(channel.resonator, r, n - done);

    // The echo runs until its ring holds only zeros, which it knows at once.
    int peak = 0;
    done = 0;
    while (done < n && !holdsOnlyZeros(channel.delayer)) {
        const std::uint32_t m = std::min(stretchLength, n - done);
        delayBlock<ZUB_BLOCK_SIMD>(channel.delayer, channel.delayLength, plan.feedback, plan.mix,
                                   silence, out, m);
        if (audible) {
            mixInto(mix + done, out, m);
            if (measurePeak)
                peak = std::max(peak, peakOf(out, m));
        }
        done += m;
    }
    advanceSilently(channel.delayer, n - done);

    channel.counter = static_cast<std::uint16_t>(channel.counter + n);
    float period = plan.status.period;
    if (plan.status.glide)
        for (std::uint32_t i = 0; i < n; ++i)
            period = static_cast<float>(period + plan.glideStep);
    return {period, peak};
}

} // namespace

template <>
ZUB_BLOCK_TARGET RowEnd renderRow<ZUB_BLOCK_SIMD>(Sample *mix, std::uint32_t n, Channel &channel,
                                                  const RowPlan &plan, bool audible,
                                                  bool measurePeak)
{
    if (plan.volume == 0.0f)
        return restRow(mix, n, channel, plan, audible, measurePeak);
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
            if (impulse)
                (glide ? movingSamples<true, true>
                       : movingSamples<true, false>)(periods, startP, bound, counter, x, m);
            else
                (glide ? movingSamples<false, true>
                       : movingSamples<false, false>)(periods, startP, bound, counter, x, m);
            counter = static_cast<std::uint16_t>(counter + m);
        }
        resonateBlock<ZUB_BLOCK_SIMD>(channel.resonator, r, r, resonatorGain, x, w, m);
        limit(w, bound, m);
        delayBlock<ZUB_BLOCK_SIMD>(channel.delayer, channel.delayLength, plan.feedback, plan.mix, w,
                                   y, m);
        if (audible) {
            mixInto(mix + start, y, m);
            if (measurePeak)
                peak = std::max(peak, peakOf(y, m));
        }
    }
    channel.counter = counter;
    return {period, peak};
}

