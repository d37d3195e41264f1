// The voice's block path for one instruction set (dsp/simd.h): step 10 of
// a planned row, a stretch of samples at a time.

#include <algorithm>

#include "engine/float_steps.h"
#include "engine/voice.h"
#include "engine/waveform.h"

#if ZUB_BLOCK_AVX2
#include <immintrin.h>
#endif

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

// The emitters of the chains (floatRuns) in a moving row of the wider
// builds: each writes its runs sixteen values a vector, the last vector
// whole, so up to fifteen slots past a run's end take values that nothing
// keeps; the buffers leave sixteen slots after the stretch for them, and
// whatever comes after a run writes its own values over them.
constexpr std::uint32_t pastRun = 16;

#if ZUB_BLOCK_AVX2

// The glide's periods, each value of the chain into periods[i].
struct PeriodsTo {
    float *periods;
    ZUB_BLOCK_TARGET void one(std::uint32_t i, float v) { periods[i] = v; }
    ZUB_BLOCK_TARGET void run(std::uint32_t i, float k, float d, float scale, std::uint32_t n)
    {
        float *out = periods + i, *const end = out + n;
        RunLanes lane, eight;
        firstRunLanes(lane, eight, k, d, scale);
        for (; out < end; out += 16)
            emitSixteen(out, lane, eight);
    }
};

// The decay's amplitudes, each value of the chain truncated (amplitude),
// into a[i + 1] for the value after step i + 1. |V| stays below 2^15, and
// the values past a run's end near it: the truncation and the narrowing
// are exact.
struct AmplitudesTo {
    Sample *a;
    ZUB_BLOCK_TARGET void one(std::uint32_t i, float v) { a[i + 1] = static_cast<Sample>(amplitude(v)); }
    ZUB_BLOCK_TARGET void run(std::uint32_t i, float k, float d, float scale, std::uint32_t n)
    {
        Sample *out = a + i + 1, *const end = out + n;
        RunLanes lane, eight;
        firstRunLanes(lane, eight, k, d, scale);
        for (; out < end; out += 16) {
            // Narrowed by one saturating pack.
            const __m256i low = _mm256_cvttps_epi32(lane);
            lane += eight;
            const __m256i high = _mm256_cvttps_epi32(lane);
            lane += eight;
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                                _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8));
        }
    }
};
#endif

// The chains of a row whose period or amplitude moves, each step depending
// on the one before, a binade at a time (engine/float_steps.h): with glide,
// the period steps before each sample, every sum rounded to single
// precision, and periods takes each sample's period; with decay, a takes
// each sample's amplitude truncated, and V falls after it, every
// difference rounded to single precision.
template <bool glide, bool decay>
ZUB_BLOCK_TARGET void chains(const RowPlan &plan, float &period, float &V, float *periods,
                             Sample *a, std::uint32_t m)
{
#if ZUB_BLOCK_AVX2
    if constexpr (glide) {
        PeriodsTo emit{periods};
        period = floatRuns(period, plan.glideStep, m, emit);
    }
    if constexpr (decay) {
        // a takes V before each step: the first as it is, then the chain's
        // values but the last, which the buffer's one extra slot takes.
        a[0] = static_cast<Sample>(amplitude(V));
        AmplitudesTo emit{a};
        V = floatRuns(V, -plan.decayStep, m, emit);
    }
#else
    // The narrower builds (and WebAssembly, whose module is kept small)
    // take both chains as floats, the amplitudes truncated after them.
    if constexpr (glide)
        period = floatSteps(period, plan.glideStep, periods, m);
    if constexpr (decay) {
        float after[stretchLength + 1];  // V before each step, and after the last
        after[0] = V;
        V = floatSteps(V, -plan.decayStep, after + 1, m);
        for (std::uint32_t i = 0; i < m; ++i)
            a[i] = static_cast<Sample>(amplitude(after[i]));
    }
#endif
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
//
// With inRange every period lies from 0 to below 2^16, where the integer
// period is the period truncated, in place (the AVX2 build takes that
// shorter way).
template <bool impulse, bool glide, bool inRange = false>
ZUB_BLOCK_TARGET void movingSamples(const float *periods, std::uint16_t P, const Sample *a,
                                    std::uint16_t counter, Sample *x, std::uint32_t m)
{
#if defined(__wasm_simd128__)
    // In WebAssembly, whose conversions from float to integer cost several
    // instructions in the engines, the glide's integer period is worked out
    // as a float: truncated in place, then kept to 16 bits as t - 65536 x
    // floor(t / 65536), every step exact for whole numbers below 2^24; the
    // pulse's test takes its parity as p - 2 floor(p / 2).
    if constexpr (glide) {
        for (std::uint32_t i = 0; i < m; ++i) {
            const float t = std::trunc(periods[i]);
            const float period = t - 65536.0f * std::floor(t * 0x1p-16f);
            const auto c = static_cast<float>(static_cast<std::int32_t>((counter + i) & 0xFFFFu));
            const float phase = phaseOf(period, c);
            const Sample amplitude = a[i];
            if constexpr (impulse) {
                x[i] = low16(amplitude * impulseQuotient(period, phase));
            } else {
                const float odd = period - 2.0f * std::floor(period * 0.5f);
                x[i] = phase >= 2.0f - odd ? amplitude : Sample{0};
            }
        }
        return;
    }
#endif
    std::uint32_t i = 0;
#if ZUB_BLOCK_AVX2 && !ZUB_BLOCK_AVX512
    // The counter does not wrap within the samples (the caller splits them
    // there): counter + i is below 2^16, each a float exactly.
    const auto first = static_cast<float>(counter);
    // Sixteen at a time, written out by hand: the counter's lanes as
    // floats, phase = c - q cycle in one fused step (q cycle is a whole
    // number below c, so it and the difference are exact), and the last
    // sixteen taken whole: the caller leaves sixteen slots after the m
    // samples of x, and sixteen defined values after those of periods and
    // a, for the lanes past the end, which nothing keeps.
    constexpr int truncating = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
    const __m256 oneAndHalf = _mm256_set1_ps(1.5f), half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256i low16Mask = _mm256_set1_epi32(0xFFFF), ones = _mm256_set1_epi32(1),
                  twos = _mm256_set1_epi32(2), fixedP = _mm256_set1_epi32(P);
    const __m256 eight = _mm256_set1_ps(8.0f);
    __m256 counters = _mm256_add_ps(_mm256_set1_ps(first), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
    // Eight samples: the impulse's quotients kept to 16 bits, or the
    // pulse's mask of lanes that are up.
    auto eightSamples = [&](const float *p8) ZUB_BLOCK_TARGET {
        __m256 period;
        __m256i whole = fixedP;
        if constexpr (glide && inRange) {
            period = _mm256_round_ps(_mm256_loadu_ps(p8), truncating);
            if constexpr (!impulse)
                whole = _mm256_cvttps_epi32(period);
        } else {
            if constexpr (glide)
                whole = _mm256_and_si256(_mm256_cvttps_epi32(_mm256_loadu_ps(p8)), low16Mask);
            period = _mm256_cvtepi32_ps(whole);
        }
        // cycleLengthOf, phaseOf, impulseQuotient and pulseUpAt.
        const __m256 cycle = _mm256_add_ps(_mm256_and_ps(_mm256_sub_ps(period, oneAndHalf), magnitude), half);
        const __m256 q = _mm256_round_ps(_mm256_div_ps(counters, cycle), truncating);
        const __m256 phase = _mm256_fnmadd_ps(q, cycle, counters);
        counters = _mm256_add_ps(counters, eight);
        if constexpr (impulse) {
            const __m256 quotient = _mm256_div_ps(period, _mm256_add_ps(phase, one));
            return _mm256_and_si256(_mm256_cvttps_epi32(quotient), low16Mask);
        } else {
            const __m256 from = _mm256_cvtepi32_ps(_mm256_sub_epi32(twos, _mm256_and_si256(whole, ones)));
            return _mm256_castps_si256(_mm256_cmp_ps(from, phase, _CMP_LE_OQ));
        }
    };
    for (; i < m; i += 16) {
        const __m256i low = eightSamples(periods + i), high = eightSamples(periods + i + 8);
        const __m256i amplitudes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + i));
        // In sample order; the impulse's a x q keeps its low 16 bits.
        __m256i both;
        if constexpr (impulse)
            both = _mm256_mullo_epi16(_mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xD8), amplitudes);
        else
            both = _mm256_and_si256(_mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8), amplitudes);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(x + i), both);
    }
    return;
#endif
    for (; i < m; ++i) {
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

// The limit of a steady row, whose amplitude a stays: w clamped to a, then
// to -a (see limit).
ZUB_BLOCK_TARGET void limitTo(Sample *w, Sample a, std::uint32_t m)
{
    for (std::uint32_t i = 0; i < m; ++i)
        w[i] = std::max(std::min(w[i], a), static_cast<Sample>(-a));
}

// The last step of every sample, a stretch at a time: w through the echo,
// into the mix where audible.
ZUB_BLOCK_TARGET void echoInto(Sample *mix, Channel &channel, const RowPlan &plan, const Sample *w,
                               std::uint32_t m, bool audible, bool measurePeak, int &peak)
{
    Sample y[stretchLength];
    delayBlock<ZUB_BLOCK_SIMD>(channel.delayer, channel.delayLength, plan.feedback, plan.mix, w, y, m);
    if (audible) {
        mixInto(mix, y, m);
        if (measurePeak)
            peak = std::max(peak, peakOf(y, m));
    }
}

// A steady row: no glide and no decay, so the raw samples repeat one
// cycle, worked out once, and the limit's amplitude stays. The counter's
// wrap at 65536 restarts the cycle: the row is taken a segment at a time,
// from one wrap to the next. In a segment the resonator's input repeats
// with the cycle, so once the resonator has taken settledCalls of it its
// output repeats too (dsp/resonator.h): in a segment long enough, the
// resonator runs for those calls and one cycle more, the head, is skipped
// through the whole cycles after it, and runs the calls that are left, so
// that it ends the segment as if it had run every call; the limited output
// of the segment is the head's, and after it the head's last cycle again
// and again. The echo, whose feedback makes nothing repeat, takes every
// sample.
ZUB_BLOCK_TARGET RowEnd steadyRow(Sample *mix, std::uint32_t n, Channel &channel, const RowPlan &plan,
                                  bool audible, bool measurePeak)
{
    const std::uint16_t r = plan.resonatorWindow;
    const std::uint16_t P = truncateToU16(plan.status.period);
    const std::int32_t length = cycleLength(P);
    const auto a = static_cast<Sample>(amplitude(plan.volume));
    Sample cycle[maxTabulatedCycle];
    (plan.status.impulse ? tabulateCycle<true> : tabulateCycle<false>)(P, amplitude(plan.volume), cycle, length);
    std::uint16_t counter = channel.counter;
    const auto cycleSamples = static_cast<std::uint32_t>(length);
    const std::uint32_t settled = settledCalls(r, r, resonatorLength + 1);
    const std::uint32_t head = settled + cycleSamples;
    Sample x[stretchLength], w[stretchLength];
    int peak = 0;
    for (std::uint32_t done = 0; done < n;) {
        const std::uint32_t m = std::min(n - done, 65536u - counter);
        // Once a segment: 0 after a wrap.
        std::int32_t phase = counter % length;
        // The resonator's rings must not jump their order in the segment.
        const bool repeats = m >= head + cycleSamples && m <= channel.resonator.inputSmoothener.position;
        if (!repeats) {
            for (std::uint32_t start = 0; start < m; start += stretchLength) {
                const std::uint32_t k = std::min(stretchLength, m - start);
                steadySamples(cycle, length, phase, counter, x, k);
                resonateBlock<ZUB_BLOCK_SIMD>(channel.resonator, r, r, resonatorGain, x, w, k);
                limitTo(w, a, k);
                echoInto(mix + done + start, channel, plan, w, k, audible, measurePeak, peak);
            }
            done += m;
            continue;
        }
        static_assert(maxTabulatedCycle + 2 * (resonatorLength + 1) <= stretchLength,
                      "the head of a segment fits a stretch");
        Sample heard[stretchLength];  // the head's limited output
        steadySamples(cycle, length, phase, counter, x, head);
        resonateBlock<ZUB_BLOCK_SIMD>(channel.resonator, r, r, resonatorGain, x, heard, head);
        limitTo(heard, a, head);
        const std::uint32_t skipped = (m - head) / cycleSamples * cycleSamples;
        skipRepeating(channel.resonator, skipped);
        counter = static_cast<std::uint16_t>(counter + skipped);  // the phase stays
        const std::uint32_t left = m - head - skipped;
        steadySamples(cycle, length, phase, counter, x, left);
        resonateBlock<ZUB_BLOCK_SIMD>(channel.resonator, r, r, resonatorGain, x, w, left);
        // The segment's output, the head's and then its last cycle again.
        for (std::uint32_t start = 0; start < m; start += stretchLength) {
            const std::uint32_t k = std::min(stretchLength, m - start);
            for (std::uint32_t i = 0; i < k;) {
                const std::uint32_t at = start + i;
                const std::uint32_t from = at < head ? at : settled + (at - settled) % cycleSamples;
                const std::uint32_t span = std::min(k - i, at < head ? head - at : head - from);
                std::copy_n(heard + from, span, w + i);
                i += span;
            }
            echoInto(mix + done + start, channel, plan, w, k, audible, measurePeak, peak);
        }
        done += m;
    }
    channel.counter = counter;
    return {plan.status.period, peak};
}

// A row whose period or amplitude moves (a glide, a decay, or a cycle too
// long to tabulate): every sample made on its own, a stretch at a time,
// then taken through the resonator, the limit and the echo, each in sample
// order.
ZUB_BLOCK_TARGET RowEnd movingRow(Sample *mix, std::uint32_t n, Channel &channel, const RowPlan &plan,
                                  bool audible, bool measurePeak)
{
    float period = plan.status.period;
    float V = plan.volume;
    const std::uint16_t r = plan.resonatorWindow;
    const bool impulse = plan.status.impulse;
    const bool glide = plan.status.glide, decay = plan.status.decay;
    const std::uint16_t startP = truncateToU16(period);
    // Separate arrays for each stage's output let the compiler vectorize
    // the stages without checking for overlap.
    // Sixteen slots after the stretch for the lanes movingSamples works
    // out past its end, and for those the chains write past their runs.
    constexpr std::uint32_t past = 16;
    static_assert(pastRun <= past);
    Sample x[stretchLength + past], w[stretchLength];
    Sample bound[stretchLength + 1 + past];  // V truncated: below 2^15 in magnitude
    float periods[stretchLength + past];  // with glide, each sample's period
    // The counter is kept in a local while the samples are made: the
    // compiler could not keep the record's field in a register across the
    // stores into x, which may alias it.
    std::uint16_t counter = channel.counter;
    int peak = 0;
    for (std::uint32_t start = 0; start < n; start += stretchLength) {
        const std::uint32_t m = std::min(stretchLength, n - start);
        [[maybe_unused]] const float periodBefore = period;
        if (glide && decay)
            chains<true, true>(plan, period, V, periods, bound, m);
        else if (glide)
            chains<true, false>(plan, period, V, periods, bound, m);
        else if (decay)
            chains<false, true>(plan, period, V, periods, bound, m);
        if (!decay)
            std::fill_n(bound, m, static_cast<Sample>(amplitude(V)));
#if ZUB_BLOCK_AVX2 && !ZUB_BLOCK_AVX512
        std::fill_n(bound + m, past, Sample{0});
        std::fill_n(periods + m, past, 0.0f);
#endif
        auto samples = impulse ? (glide ? movingSamples<true, true> : movingSamples<true, false>)
                               : (glide ? movingSamples<false, true> : movingSamples<false, false>);
#if ZUB_BLOCK_AVX2 && !ZUB_BLOCK_AVX512
        // A glide moves the period one way, so its periods lie between
        // where the stretch starts and where it ends.
        if (glide && std::min(periodBefore, period) >= 0.0f && std::max(periodBefore, period) < 65536.0f)
            samples = impulse ? movingSamples<true, true, true> : movingSamples<false, true, true>;
#endif
#if ZUB_BLOCK_AVX2 && !ZUB_BLOCK_AVX512
        // The AVX2 build's samples up to the counter's wrap, and from it.
        const std::uint32_t beforeWrap = std::min(m, 65536u - counter);
        samples(periods, startP, bound, counter, x, beforeWrap);
        if (beforeWrap < m)
            samples(periods + beforeWrap, startP, bound + beforeWrap, 0, x + beforeWrap, m - beforeWrap);
#else
        samples(periods, startP, bound, counter, x, m);
#endif
        counter = static_cast<std::uint16_t>(counter + m);
        resonateBlock<ZUB_BLOCK_SIMD>(channel.resonator, r, r, resonatorGain, x, w, m);
        limit(w, bound, m);
        echoInto(mix + start, channel, plan, w, m, audible, measurePeak, peak);
    }
    channel.counter = counter;
    return {period, peak};
}

#if ZUB_BLOCK_AVX512
// Asks the caches for the echo's ring where the row's n calls tap it (and
// store, one slot further on), a line at a time, before the row's first
// samples are made: the rings of a song's channels together outgrow the
// nearer caches, and the echo would otherwise wait for each line of its
// ring in turn. Only a hint: it changes no value. (GCC takes a function
// that only prefetches for one without effect and drops its calls, unless
// it is kept out of its analysis between functions; clang keeps them.)
#if defined(__clang__)
#define ZUB_PREFETCHES
#else
#define ZUB_PREFETCHES __attribute__((noipa))
#endif
ZUB_PREFETCHES ZUB_BLOCK_TARGET void prefetchEcho(const Delayer &d, std::uint16_t delayLength, std::uint32_t n)
{
    constexpr std::uint32_t line = 64 / sizeof(Sample);
    const std::uint32_t count = std::min(n + 1, d.capacity);
    std::uint32_t top = (d.position % d.capacity + static_cast<std::uint16_t>(delayLength + 1)) % d.capacity;
    for (std::uint32_t j = 0; j < count;) {
        const std::uint32_t span = std::min(count - j, top + 1);
        for (std::uint32_t k = 0; k < span; k += line)
            __builtin_prefetch(d.ring.get() + top - k);
        __builtin_prefetch(d.ring.get() + top - (span - 1));
        j += span;
        top = d.capacity - 1;
    }
}
#undef ZUB_PREFETCHES
#endif

} // namespace

template <>
ZUB_BLOCK_TARGET RowEnd renderRow<ZUB_BLOCK_SIMD>(Sample *mix, std::uint32_t n, Channel &channel,
                                                  const RowPlan &plan, bool audible,
                                                  bool measurePeak)
{
#if ZUB_BLOCK_AVX512
    if (!holdsOnlyZeros(channel.delayer) || plan.volume != 0.0f)
        prefetchEcho(channel.delayer, channel.delayLength, n);
#endif
    // 10. The samples.
    if (plan.volume == 0.0f)
        return restRow(mix, n, channel, plan, audible, measurePeak);
    // Without glide and decay every cycle of the row is the same.
    const bool steady = !plan.status.glide && !plan.status.decay &&
                        cycleLength(truncateToU16(plan.status.period)) <= maxTabulatedCycle;
    return (steady ? steadyRow : movingRow)(mix, n, channel, plan, audible, measurePeak);
}
