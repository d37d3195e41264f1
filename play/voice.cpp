#include "play/voice.h"

#include <algorithm>

#include "format/soundcode.h"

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

} // namespace

float chromatic(int m)
{
    float p = 1.0f;
    for (int i = 0; i <= m; ++i)
        p = static_cast<float>(p * 1.059463);
    return p;
}

float notePeriod(unsigned note)
{
    return static_cast<float>(chromatic(64 - static_cast<int>(note)) * 10.0);
}

Sample waveform(std::uint16_t P, std::uint16_t counter, std::int32_t a, bool impulse)
{
    // A period of 1 would make the cycle empty: it is taken as one sample.
    // A period of 0 gives a cycle of -1, whose remainder is 0, so q is 0.
    std::int32_t cycle = std::int32_t{P} - 1;
    if (cycle == 0)
        cycle = 1;
    const std::int32_t q = std::int32_t{P} / (std::int32_t{counter} % cycle + 1);
    if (impulse)
        return low16(a * q);  // loud and irregular at the start of a cycle
    return P * 0.5 > q ? low16(a) : Sample{0};
}

namespace {

// The waveform's phase, counter mod (P - 1), stepped along with the counter
// instead of taken anew for every sample; derived afresh whenever P changes
// and when the counter wraps at 65536. A cycle of P - 1 samples is taken as
// one sample for P of 1 (and for P of 0, whose q is 0 at every phase).
struct Oscillator {
    std::uint16_t P;
    std::int32_t cycle;
    std::int32_t phase;
    std::int32_t pulseStart;  // the first phase at which the pulse is up
};

void tune(Oscillator &osc, std::uint16_t P, std::uint16_t counter)
{
    osc.P = P;
    osc.cycle = P > 1 ? std::int32_t{P} - 1 : 1;
    osc.phase = std::int32_t{counter} % osc.cycle;
    // q = P / (phase + 1) falls as the phase grows, so the pulse, which is
    // up while q lies below half the period, stays up from its first up
    // phase to the end of the cycle.
    osc.pulseStart = 0;
    while (osc.pulseStart < osc.cycle && !(P * 0.5 > std::int32_t{P} / (osc.pulseStart + 1)))
        ++osc.pulseStart;
}

// The same sample as waveform(P, counter, a, impulse).
Sample raw(const Oscillator &osc, std::int32_t a, bool impulse)
{
    if (impulse)
        return low16(a * (std::int32_t{osc.P} / (osc.phase + 1)));
    return osc.phase >= osc.pulseStart ? low16(a) : Sample{0};
}

// Follows the counter after its increment.
void advance(Oscillator &osc, std::uint16_t counter)
{
    if (counter == 0 || ++osc.phase == osc.cycle)
        osc.phase = 0;
}

// The longest cycle of a row without glide: P is at most 427 there.
constexpr std::int32_t maxTabulatedCycle = 512;

// Samples go through the resonator and the echo a stretch at a time.
constexpr std::uint32_t stretch = 1024;

} // namespace

void playChannel(Sample *mix, std::uint32_t n, Channel &channel, std::uint8_t noteByte,
                 std::uint8_t voiceByte, float volume, std::FILE *text)
{
    using namespace soundcode;
    float V = volume;

    // 1. Decode the row pair.
    const bool counterReset = (noteByte & counterResetMask) != 0;
    const bool decay = (noteByte & decayMask) != 0;
    const unsigned note = noteByte & noteMask;
    const bool glide = (voiceByte & glideMask) != 0;
    const bool impulse = (voiceByte & impulseMask) != 0;
    const unsigned k = voiceByte & resonanceMask;

    // 2. Restart the waveform cycle.
    if (counterReset)
        channel.counter = 0;

    // 3. Pitch.
    float period = notePeriod(note);

    // 4. A rest silences the voice for this row; the echo keeps sounding.
    if (note == 0)
        V = 0.0f;

    // 5. Decay: V falls by decayStep after every sample.
    float decayStep = 0.0f;
    if (decay)
        decayStep = static_cast<float>(V / static_cast<double>(n));

    // 6. Glide: from the previous row's last integer period toward this one.
    float glideStep = 0.0f;
    if (glide) {
        glideStep = static_cast<float>(static_cast<float>(period - channel.lastPeriod) /
                                       static_cast<double>(n));
        period = channel.lastPeriod;
    }

    // 7. Echo fractions.
    const float fb = static_cast<float>(channel.feedback / 255.0);
    const float mx = static_cast<float>(channel.mix / 255.0);

    // 8. Resonance.
    const std::uint16_t r = resonanceLength(k);

    // 9. Status field, with the start period when gliding.
    if (text != nullptr)
        std::fprintf(text, "%d %d  %f  %d %d  %d\t", counterReset ? 1 : 0, decay ? 1 : 0,
                     double{period}, glide ? 1 : 0, impulse ? 1 : 0, static_cast<int>(k));

    // 10. The samples. Per sample the glide step comes before the sample is
    // generated, the decay step after it, and the counter advances last; the
    // resonator, the limit and the echo then take the raw samples a stretch
    // at a time, each in sample order.
    Oscillator osc;
    tune(osc, truncateToU16(period), channel.counter);
    // Without glide and decay every cycle of the row is the same: its
    // samples are worked out once, phase by phase.
    const bool steady = !glide && !decay && osc.cycle <= maxTabulatedCycle;
    Sample cycle[maxTabulatedCycle];
    if (steady) {
        const std::int32_t a = amplitude(V);
        for (std::int32_t phase = 0; phase < osc.cycle; ++phase)
            cycle[phase] = waveform(osc.P, static_cast<std::uint16_t>(phase), a, impulse);
    }
    // Separate arrays for each stage's output let the compiler vectorize
    // the stages without checking for overlap.
    Sample x[stretch], w[stretch], y[stretch];
    Sample bound[stretch];  // V truncated: below 2^15 in magnitude
    // The counter is kept in a local while the samples are made: the
    // compiler could not keep the record's field in a register across the
    // stores into x, which may alias it.
    std::uint16_t counter = channel.counter;
    for (std::uint32_t start = 0; start < n; start += stretch) {
        const std::uint32_t m = std::min(stretch, n - start);
        if (steady) {
            // Whole runs of the cycle at a time; a run ends at the end of
            // the cycle and where the counter wraps, restarting the phase.
            for (std::uint32_t i = 0; i < m;) {
                const std::uint32_t untilWrap = 65536u - counter;
                const auto left = static_cast<std::uint32_t>(osc.cycle - osc.phase);
                const std::uint32_t run = std::min({m - i, left, untilWrap});
                std::copy_n(cycle + osc.phase, run, x + i);
                i += run;
                counter = static_cast<std::uint16_t>(counter + run);
                osc.phase += static_cast<std::int32_t>(run);
                if (counter == 0 || osc.phase == osc.cycle)
                    osc.phase = 0;
            }
            std::fill_n(bound, m, static_cast<Sample>(amplitude(V)));
        } else {
            for (std::uint32_t i = 0; i < m; ++i) {
                if (glide) {
                    period = static_cast<float>(period + glideStep);
                    const std::uint16_t P = truncateToU16(period);
                    if (P != osc.P)
                        tune(osc, P, counter);
                }
                const std::int32_t a = amplitude(V);
                x[i] = raw(osc, a, impulse);
                bound[i] = static_cast<Sample>(a);
                if (decay)
                    V = static_cast<float>(V - decayStep);
                counter = static_cast<std::uint16_t>(counter + 1);
                advance(osc, counter);
            }
        }
        resonateBlock(channel.resonator, r, r, resonatorGain, x, w, m);
        // The limit: if w > V then w = V truncated; then, if w < -V, w = -V
        // truncated. With a = V truncated toward zero and V >= 0, w > V
        // holds for a whole w exactly when w > a, and w < -V exactly when
        // w < -a: the steps clamp w to a, then to -a. With V < 0 both steps
        // always fire and leave -a, which the same clamps give.
        for (std::uint32_t i = 0; i < m; ++i)
            w[i] = std::max(std::min(w[i], bound[i]), static_cast<Sample>(-bound[i]));
        delayBlock(channel.delayer, channel.delayLength, fb, mx, w, y, m);
        Sample *__restrict block = mix + start;
        for (std::uint32_t i = 0; i < m; ++i)
            block[i] = low16(block[i] + y[i]);
    }

    channel.counter = counter;

    // 11. Where the glide ended is where the next one starts.
    channel.lastPeriod = truncateToU16(period);
}
