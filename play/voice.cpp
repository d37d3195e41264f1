#include "play/voice.h"

#include "format/soundcode.h"

namespace {

// Every float-to-integer conversion of the voice truncates toward zero.
std::int32_t truncate(float v)
{
    return truncateToInt32(double{v});
}

std::uint16_t truncateToU16(float v)
{
    return static_cast<std::uint16_t>(truncate(v));
}

Sample truncateToSample(float v)
{
    return low16(truncate(v));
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

    // 10. The samples. The glide step comes before the sample is generated,
    // the decay step after it, and the counter advances last.
    for (std::uint32_t i = 0; i < n; ++i) {
        if (glide)
            period = static_cast<float>(period + glideStep);
        const std::uint16_t P = truncateToU16(period);
        const Sample x = waveform(P, channel.counter, truncate(V), impulse);
        Sample w = resonate(channel.resonator, r, r, resonatorGain, x);
        if (w > V)
            w = truncateToSample(V);
        if (w < -V)
            w = truncateToSample(-V);
        const Sample y = delay(channel.delayer, channel.delayLength, fb, mx, w);
        mix[i] = low16(mix[i] + y);
        if (decay)
            V = static_cast<float>(V - decayStep);
        channel.counter = static_cast<std::uint16_t>(channel.counter + 1);
    }

    // 11. Where the glide ended is where the next one starts.
    channel.lastPeriod = truncateToU16(period);
}
