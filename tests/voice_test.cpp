// The channel voice in-process: pitch, waveforms, whole-chain samples,
// status field, glide end points and the counter.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/song.h"
#include "engine/testing.h"
#include "engine/voice.h"
#include "engine/float_steps.h"
#include "engine/voice_definition.h"
#include "tests/support.h"
#include "engine/waveform.h"
#include "format/soundcode.h"
#include "play/status_text.h"
#include "tests/simd_paths.h"

namespace {

// A song whose header reads.
Song opened(Result<Song> song)
{
    EXPECT_TRUE(bool(song)) << song.problem().what;
    return std::move(*song);
}

struct ChannelFixture {
    Channel channel{};
    ChannelFixture(std::uint16_t delayLength, std::uint8_t feedback, std::uint8_t mix)
    {
        setUpChannel(channel, delayLength, feedback, mix);
    }
    // Plays one row into block (which must hold n samples) and returns the
    // status field that zub_play prints for it.
    std::string play(std::vector<Sample> &block, std::uint8_t note, std::uint8_t voice,
                     float volume = 3328.0f)
    {
        return statusField(playChannel(block.data(), static_cast<std::uint32_t>(block.size()),
                                       channel, note, voice, volume));
    }
};

std::string printed(float period)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", double{period});
    return text;
}

TEST(Voice, NotePeriods)
{
    const std::pair<unsigned, const char *> cases[] = {
        {1, "403.172424"}, {24, "106.786797"}, {33, "63.495865"}, {45, "31.747967"},
        {62, "11.892069"}, {63, "11.224619"},  {0, "427.146271"}};
    for (const auto &[note, text] : cases)
        EXPECT_EQ(printed(notePeriod(note)), text) << "note " << note;
    // The constant is 1.059463, not the twelfth root of two, and the running
    // product is rounded to single precision after every multiplication.
    EXPECT_EQ(chromatic(0), 1.059463f);
}

TEST(Voice, Waveforms)
{
    struct Case {
        std::uint16_t P, counter;
        bool impulse;
        Sample expected;
    };
    const Case cases[] = {
        // Pulse, P = 63: a cycle of 62 samples, 0 at phase 0 only.
        {63, 0, false, 0},       {63, 1, false, 3328},   {63, 61, false, 3328},
        {63, 62, false, 0},      {63, 124, false, 0},    {63, 125, false, 3328},
        // Pulse, even P = 106: 0 at phases 0 and 1 of each 105-sample cycle.
        {106, 0, false, 0},      {106, 1, false, 0},     {106, 2, false, 3328},
        {106, 105, false, 0},    {106, 106, false, 0},   {106, 107, false, 3328},
        // Impulse, P = 63: a x q wraps at 16 bits.
        {63, 0, true, 13056},    {63, 1, true, -27904},  {63, 2, true, 4352},
        {63, 61, true, 3328},    {63, 62, true, 13056},
        // Across the counter's wrap the cycle is 2 samples long.
        {63, 65534, false, 0},   {63, 65535, false, 3328},
        // P = 1 takes a cycle of one sample (q = 1); P = 0 gives q = 0.
        {1, 0, false, 0},        {1, 777, true, 3328},   {0, 5, false, 0},
        {0, 5, true, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(waveform(c.P, c.counter, 3328, c.impulse), c.expected)
            << "P " << c.P << " counter " << c.counter << (c.impulse ? " impulse" : " pulse");
}

// The block path divides in single precision. For a fixed divisor the
// rounded quotient never falls as the dividend grows, so checking the first
// and the last dividend of every run with the same whole quotient checks
// every dividend and divisor below 2^16.
TEST(Waveform, SinglePrecisionQuotientsAreExactBelow2To16)
{
    for (std::int32_t divisor = 1; divisor < 65536; ++divisor)
        for (std::int32_t q = 0; q * divisor < 65536; ++q) {
            const std::int32_t first = q * divisor, last = std::min(first + divisor - 1, 65535);
            ASSERT_EQ(exactQuotient(static_cast<float>(first), static_cast<float>(divisor)), q)
                << first << " / " << divisor;
            ASSERT_EQ(exactQuotient(static_cast<float>(last), static_cast<float>(divisor)), q)
                << last << " / " << divisor;
        }
}

// The block path's waveform pieces against the definitions: the cycle and
// the pulse's start for every period, and every sample of both waveforms
// for periods up to past the longest note and at the top of the range.
TEST(Waveform, BlockPathPiecesMatchTheDefinitions)
{
    for (std::int32_t P = 0; P < 65536; ++P) {
        const auto p = static_cast<std::uint16_t>(P);
        const auto f = static_cast<float>(P);
        if (P >= 1) {
            ASSERT_EQ(cycleLengthOf(f), static_cast<float>(cycleLength(p))) << "P " << P;
        }
        for (const std::int32_t phase : {0, 1, 2, 3}) {
            if (phase < cycleLength(p)) {
                ASSERT_EQ(pulseUpAt(P, static_cast<float>(phase)), pulseUp(p, phase)) << "P " << P;
            }
        }
        const bool tabulated = P < 600 || P > 65500;
        for (std::int32_t phase = 0; tabulated && phase < cycleLength(p); ++phase) {
            const auto ph = static_cast<float>(phase);
            ASSERT_EQ(low16(3328 * impulseQuotient(f, ph)), waveformSample(p, phase, 3328, true));
            ASSERT_EQ(pulseUpAt(P, ph) ? Sample{3328} : Sample{0}, waveformSample(p, phase, 3328, false));
        }
    }
    // The phase for every counter: exact for every period but 0, whose
    // waveforms are 0 at any phase.
    for (const std::int32_t P : {0, 1, 2, 3, 11, 12, 63, 106, 426, 427, 4096, 65534, 65535})
        for (std::int32_t counter = 0; counter < 65536; ++counter) {
            const auto p = static_cast<std::uint16_t>(P), c = static_cast<std::uint16_t>(counter);
            const float phase = phaseOf(static_cast<float>(P), static_cast<float>(counter));
            if (P > 0) {
                ASSERT_EQ(phase, static_cast<float>(counter % cycleLength(p))) << "P " << P;
            }
            ASSERT_EQ(low16(100 * impulseQuotient(static_cast<float>(P), phase)), waveform(p, c, 100, true));
            ASSERT_EQ(pulseUpAt(P, phase) ? Sample{100} : Sample{0}, waveform(p, c, 100, false));
        }
}

TEST(Voice, WholeChainFirstSamples)
{
    const std::pair<std::uint8_t, std::vector<Sample>> cases[] = {
        {0x00, {0, 0, 137, 411, 962, 1898, 2492, 2492, 2492, 2492, 2492, 2492, -2492, -2492, -2492,
                -422}},
        {0x54, {1196, 0, 962, 2492, -2492, 2492, -1399, 2492, 2492, 2492, -2309, -2492, -2492, 2492,
                -2492, 2492}},
    };
    for (const auto &[voice, expected] : cases) {
        ChannelFixture f(4752, 128, 64);
        std::vector<Sample> block(2376, 0);
        f.play(block, 0xA1, voice);
        EXPECT_EQ(std::vector<Sample>(block.begin(), block.begin() + 16), expected)
            << "voice byte " << int{voice};
    }
}

TEST(Voice, StatusField)
{
    const struct {
        std::uint8_t note, voice;
        const char *expected;
    } cases[] = {
        {33, 0x00, "0 0  63.495865  0 0  0\t"},
        {0xE1, 0x7F, "1 1  63.495865  0 1  63\t"},
        {0x00, 0x00, "0 0  427.146271  0 0  0\t"},
        {0x2D, 0x80, "0 0  0.000000  1 0  0\t"},  // a glide starts from lastPeriod 0
    };
    for (const auto &c : cases) {
        ChannelFixture f(0, 0, 0);
        std::vector<Sample> block(1276, 0);
        EXPECT_EQ(f.play(block, c.note, c.voice), c.expected);
    }
}

TEST(Voice, GlideEndsNearItsTargetAndSetsLastPeriod)
{
    const struct {
        std::uint16_t lastPeriod;
        std::uint8_t note;
        std::uint32_t n;
        const char *printedStart;
        std::uint16_t endPeriod;
    } cases[] = {
        {63, 45, 2376, "63.000000", 31},
        {427, 33, 2376, "427.000000", 63},
        {427, 62, 330000, "427.000000", 13},  // roundings add up over a long row
        {403, 63, 330000, "403.000000", 10},
    };
    for (const auto &c : cases) {
        ChannelFixture f(0, 0, 0);
        f.channel.lastPeriod = c.lastPeriod;
        std::vector<Sample> block(c.n, 0);
        const std::string status = f.play(block, c.note, 0x80);
        EXPECT_EQ(status, std::string("0 0  ") + c.printedStart + "  1 0  0\t");
        EXPECT_EQ(f.channel.lastPeriod, c.endPeriod) << "glide to note " << int{c.note};
    }
}

TEST(Voice, LastPeriodAndCounterCarryToTheNextRow)
{
    ChannelFixture f(0, 0, 0);
    std::vector<Sample> block(2376, 0);
    f.channel.counter = 65000;
    f.play(block, 0x00, 0x00);  // a rest keeps the counter running
    EXPECT_EQ(f.channel.lastPeriod, 427);
    EXPECT_EQ(f.channel.counter, (65000 + 2376) % 65536);
    f.play(block, 0x80 | 33, 0x00);
    EXPECT_EQ(f.channel.lastPeriod, 63);
    EXPECT_EQ(f.channel.counter, 2376);
}

TEST(Voice, MixingWrapsAt16Bits)
{
    ChannelFixture alone(4752, 128, 64), onTop(4752, 128, 64);
    std::vector<Sample> silent(2376, 0), loud(2376, 32000);
    alone.play(silent, 0xA1, 0x00);
    onTop.play(loud, 0xA1, 0x00);
    int wrapped = 0;
    for (std::size_t i = 0; i < silent.size(); ++i) {
        EXPECT_EQ(loud[i], low16(32000 + silent[i])) << "sample " << i;
        wrapped += 32000 + silent[i] > 32767;
    }
    EXPECT_GT(wrapped, 0);
}

TEST(Voice, RestSilencesTheVoiceButNotTheEcho)
{
    ChannelFixture f(100, 200, 128);
    std::vector<Sample> block(1276, 0);
    f.play(block, 0xA1, 0x00);
    std::vector<Sample> rest(1276, 0);
    f.play(rest, 0x40, 0x00);  // a decaying rest: decayStep 0, silent raw samples
    int echoes = 0;
    for (Sample s : rest)
        echoes += s != 0;
    EXPECT_GT(echoes, 500);
    // Without an echo a rest row is silent.
    ChannelFixture dry(0, 0, 0);
    std::vector<Sample> quiet(1276, 0);
    dry.play(quiet, 0x40, 0x00);
    EXPECT_EQ(quiet, std::vector<Sample>(1276, 0));
}

// The block path against the per-sample definition, once for each
// instruction set the block functions are built for.
class VoiceBlocks : public EachSimd {};
ZUB_FOR_EACH_SIMD(VoiceBlocks);

TEST_P(VoiceBlocks, MatchesThePerSampleVoiceOnRandomRows)
{
    std::mt19937 rng(42);
    const std::uint32_t lengths[] = {1, 17, 63, 64, 65, 129, 1276, 2376};
    const float volumes[] = {3328.0f, 1664.0f, 26.0f, 13.0f};
    for (int song = 0; song < 40; ++song) {
        const auto delayLength = static_cast<std::uint16_t>(rng() % 3 == 0 ? rng() % 4 : rng() % 3000);
        const auto feedback = static_cast<std::uint8_t>(rng()), mix = static_cast<std::uint8_t>(rng());
        ChannelFixture real(delayLength, feedback, mix), reference(delayLength, feedback, mix);
        const float volume = volumes[rng() % 4];
        if (rng() % 2 == 0)  // start near the counter's wrap
            real.channel.counter = reference.channel.counter = static_cast<std::uint16_t>(65536 - rng() % 3000);
        for (int row = 0; row < 12; ++row) {
            const std::uint32_t n = lengths[rng() % 8];
            const auto noteByte = static_cast<std::uint8_t>(rng()), voiceByte = static_cast<std::uint8_t>(rng());
            std::vector<Sample> a(n), b(n);
            for (std::uint32_t i = 0; i < n; ++i)
                a[i] = b[i] = static_cast<Sample>(rng());
            playChannel(a.data(), n, real.channel, noteByte, voiceByte, volume);
            playChannelPerSample(b.data(), n, reference.channel, noteByte, voiceByte, volume);
            ASSERT_TRUE(a == b) << "song " << song << " row " << row << " bytes " << int{noteByte}
                                << " " << int{voiceByte} << " n " << n;
            ASSERT_EQ(real.channel.counter, reference.channel.counter);
            ASSERT_EQ(real.channel.lastPeriod, reference.channel.lastPeriod);
        }
    }
}

// Rows whose period or amplitude moves take the stepped oscillator, which
// must restart the phase where the counter wraps; a row that crosses the
// wrap shows it for every kind of period.
TEST_P(VoiceBlocks, MovingRowsAcrossTheCounterWrapMatchThePerSampleVoice)
{
    const struct {
        std::uint8_t note, voice;
        std::uint16_t lastPeriod;
    } rows[] = {
        {0x40 | 33, 0x00, 0},   // decay, P 63: 65536 is not a whole number of cycles
        {0x40 | 24, 0x00, 0},   // decay, even P
        {0x40 | 1, 0x40, 0},    // decay, impulse, longest note
        {45, 0x80, 63},         // glide down
        {33, 0xC0, 31},         // glide up, impulse
        {0x40 | 63, 0x80, 11},  // glide and decay, shortest note
    };
    for (const auto &row : rows) {
        for (const std::uint16_t start : {std::uint16_t{65535}, std::uint16_t{65500}, std::uint16_t{64000}}) {
            ChannelFixture real(100, 128, 128), reference(100, 128, 128);
            for (ChannelFixture *f : {&real, &reference}) {
                f->channel.counter = start;
                f->channel.lastPeriod = row.lastPeriod;
            }
            std::vector<Sample> a(2376), b(2376);
            playChannel(a.data(), 2376, real.channel, row.note, row.voice, 3328.0f);
            playChannelPerSample(b.data(), 2376, reference.channel, row.note, row.voice, 3328.0f);
            EXPECT_TRUE(a == b) << "bytes " << int{row.note} << " " << int{row.voice}
                                << " from counter " << start;
            EXPECT_EQ(real.channel.counter, reference.channel.counter);
        }
    }
}

// A channel left out of the mix still advances: its next audible row is
// the one it would have played.
TEST(Voice, InaudibleRowsAddNothingButAdvanceTheChannel)
{
    ChannelFixture heard(500, 200, 128), muted(500, 200, 128);
    std::vector<Sample> a(2376, 7), b(2376, 7);
    playChannel(a.data(), 2376, heard.channel, 0xA1, 0x05, 3328.0f);
    playChannel(b.data(), 2376, muted.channel, 0xA1, 0x05, 3328.0f, false);
    EXPECT_EQ(b, std::vector<Sample>(2376, 7));
    std::fill(a.begin(), a.end(), 0);
    std::fill(b.begin(), b.end(), 0);
    playChannel(a.data(), 2376, heard.channel, 0x00, 0x00, 3328.0f);
    playChannel(b.data(), 2376, muted.channel, 0x00, 0x00, 3328.0f);
    EXPECT_EQ(a, b);
}

// A row's peak, for the studio's meters: the largest magnitude it added,
// the same both ways, and 0 for a row left out of the mix.
TEST_P(VoiceBlocks, PeakIsTheLargestMagnitudeAdded)
{
    for (const std::uint8_t voice : {std::uint8_t{0x00}, std::uint8_t{0x45}}) {
        ChannelFixture real(300, 200, 128), reference(300, 200, 128);
        std::vector<Sample> a(2376, 0), b(2376, 0);
        const ChannelStatus s = playChannel(a.data(), 2376, real.channel, 0xA1, voice, 3328.0f, true, true);
        const ChannelStatus t = playChannelPerSample(b.data(), 2376, reference.channel, 0xA1, voice, 3328.0f, true, true);
        int largest = 0;
        for (Sample v : a)
            largest = std::max(largest, std::abs(int{v}));
        EXPECT_GT(largest, 0);
        EXPECT_EQ(s.peak, largest);
        EXPECT_EQ(t.peak, largest);
        EXPECT_EQ(playChannel(a.data(), 2376, real.channel, 0x21, voice, 3328.0f, false, true).peak, 0);
    }
}

// The whole of a channel's state: everything a row leaves for the next.
testing::AssertionResult sameState(const Channel &a, const Channel &b)
{
    auto ring = [](const auto &block) {
        return std::vector<Sample>(block.ring.get(), block.ring.get() + block.capacity);
    };
    auto smoothener = [&](const Smoothener &x, const Smoothener &y) {
        return x.sum == y.sum && x.position == y.position && x.lastWindow == y.lastWindow &&
               ring(x) == ring(y);
    };
    auto delayer = [&](const Delayer &x, const Delayer &y) {
        return x.position == y.position && ring(x) == ring(y);
    };
    if (a.counter != b.counter || a.lastPeriod != b.lastPeriod)
        return testing::AssertionFailure() << "counter " << a.counter << " / " << b.counter
                                           << ", lastPeriod " << a.lastPeriod << " / " << b.lastPeriod;
    if (!smoothener(a.resonator.inputSmoothener, b.resonator.inputSmoothener) ||
        !smoothener(a.resonator.differenceSmoothener, b.resonator.differenceSmoothener) ||
        !delayer(a.resonator.halfDelay, b.resonator.halfDelay) ||
        !delayer(a.resonator.fullDelay, b.resonator.fullDelay))
        return testing::AssertionFailure() << "the resonators differ";
    if (!delayer(a.delayer, b.delayer))
        return testing::AssertionFailure() << "the echoes differ, positions " << a.delayer.position
                                           << " / " << b.delayer.position;
    return testing::AssertionSuccess();
}

// The chains of a glide and a decay a binade at a time give every float of
// the steps one after the other: runs up and down through binades, down
// through zero, steps too small to move x, steps exactly halfway between
// two floats, steps longer than x, the far ends of the range, and random
// ones.
TEST(Voice, FloatStepsAreTheStepsOneAfterTheOther)
{
    const float ulpOfOne = 0x1p-23f;
    std::vector<std::tuple<float, float, std::uint32_t>> cases = {
        {20.0f, 0.0042f, 2376},         {400.0f, -0.17f, 2376},          {208.0f, -208.0f / 2376, 2386},
        {0.0f, 0.5f, 100},              {100.0f, 1e-6f, 50},             {1.0f, 0.5f * ulpOfOne, 40},
        {1.0f, 1.5f * ulpOfOne, 40},    {1.0f + ulpOfOne, 0.5f * ulpOfOne, 40},
        {3.0f, -2.5f * 2 * ulpOfOne, 40}, {-5.0f, 0.3f, 100},             {-1.0f, 0.013f, 300},
        {1.0f, 3.0f, 20},               {1e29f, 1e28f, 50},              {1e-31f, 1e-32f, 50},
        {16777216.0f, 1.0f, 10},        {3328.0f, -1.4006734f, 2376},
        // Down out of a binade, into the finer one below, and up into the
        // coarser one above.
        {2.0f + 3 * 0x1p-22f, -3.4f * 0x1p-22f, 10}, {4.0f - 3 * 0x1p-22f, 3.6f * 0x1p-22f, 10},
    };
    std::mt19937 rng(5);
    for (int i = 0; i < 2000; ++i) {
        const float x = std::ldexp(static_cast<float>(rng() % 100000) - 50000.0f, static_cast<int>(rng() % 20) - 10);
        const float step = std::ldexp(static_cast<float>(rng() % 2000) - 1000.0f, static_cast<int>(rng() % 24) - 20);
        cases.emplace_back(x, step, 1 + rng() % 500);
    }
    for (const auto &[x, step, m] : cases) {
        std::vector<float> expected(m), got(m);
        float y = x;
        for (std::uint32_t j = 0; j < m; ++j)
            expected[j] = y = floatStep(y, step);
        const float last = floatSteps(x, step, got.data(), m);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(last), std::bit_cast<std::uint32_t>(y)) << x << " + " << step;
        for (std::uint32_t j = 0; j < m; ++j)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[j]), std::bit_cast<std::uint32_t>(expected[j]))
                << x << " + " << step << ", step " << j + 1;
    }
}

// Steady rows (no glide, no decay) take their resonator's output from its
// first cycles once it repeats: every sample and the whole state they
// leave are the definition's, for short and long cycles, every resonance
// kind, rows from a few cycles to a tempo-1 row, a row that crosses the
// counter's wrap, and rings whose position wraps within the row (where the
// output cannot repeat across the jump).
TEST_P(VoiceBlocks, SteadyRowsAreTheDefinitionsSampleForSample)
{
    const struct {
        std::uint8_t note, voice;  // first row; each row after it changes the resonance
        std::uint32_t n;
        std::uint16_t counter;
        std::uint32_t position;
    } cases[] = {
        {0x80 | 33, 0x00, 2376, 0, 0xFFFFFFFFu},       // P 63, the longest resonance
        {0x80 | 1, 0x40, 2376, 0, 0xFFFFFFFFu},        // impulse, the longest cycle
        {0x80 | 63, 0x3F, 1276, 0, 0xFFFFFFFFu},       // the shortest cycle, no resonance
        {0x80 | 20, 0x0A, 330000, 0, 0xFFFFFFFFu},     // a tempo-1 row wraps the counter 5 times
        {0x80 | 40, 0x45, 5500, 65536 - 3000, 0xFFFFFFFFu},  // the counter wraps mid-row
        {0x80 | 12, 0x1E, 2376, 0, 3000},              // the rings' order jumps in the second row
        {0x80 | 27, 0x30, 300, 0, 0xFFFFFFFFu},        // too short to repeat
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "note byte " << int{c.note} << " voice byte " << int{c.voice}
                                        << " n " << c.n);
        ChannelFixture real(500, 150, 100), reference(500, 150, 100);
        for (Channel *ch : {&real.channel, &reference.channel}) {
            ch->counter = c.counter;
            for (std::uint32_t *position :
                 {&ch->delayer.position, &ch->resonator.halfDelay.position, &ch->resonator.fullDelay.position,
                  &ch->resonator.inputSmoothener.position, &ch->resonator.differenceSmoothener.position})
                *position = c.position;
        }
        for (int row = 0; row < 4; ++row) {
            // The note sounds on (no reset after the first row); the
            // resonance changes, so each row starts from the one before.
            const auto note = static_cast<std::uint8_t>(row == 0 ? c.note : c.note & 0x3F);
            const auto voice = static_cast<std::uint8_t>((c.voice & 0x40) | ((c.voice + 9 * row) & 0x3F));
            std::vector<Sample> a(c.n, 3), b(c.n, 3);
            playChannel(a.data(), c.n, real.channel, note, voice, 3328.0f);
            playChannelPerSample(b.data(), c.n, reference.channel, note, voice, 3328.0f);
            const auto differ = std::mismatch(a.begin(), a.end(), b.begin());
            ASSERT_TRUE(a == b) << "row " << row << " first differing sample " << (differ.first - a.begin());
            ASSERT_TRUE(sameState(real.channel, reference.channel)) << "row " << row;
        }
    }
}

// Rests after a note, until the echo has died away and long after: a rest
// whose resonator and echo hold only zeros only advances them, and leaves
// exactly the state (and the mix) that the definition leaves, counter,
// lastPeriod and every block's position included; also where the positions
// wrap during a row, and with glides, decays, counter resets and
// resonances changing on the rests.
TEST_P(VoiceBlocks, SilentRestsLeaveTheStateTheDefinitionLeaves)
{
    const struct {
        std::uint16_t delayLength;
        std::uint8_t feedback, mix;
        std::uint32_t startPosition;
    } echoes[] = {{0, 0, 0, 0xFFFFFFFFu}, {100, 200, 128, 3000}, {1276, 255, 255, 0xFFFFFFFFu},
                  {3000, 0, 200, 40000}};
    std::mt19937 rng(7);
    for (const auto &e : echoes) {
        SCOPED_TRACE(testing::Message() << "echo " << e.delayLength << " " << int{e.feedback} << " "
                                        << int{e.mix});
        ChannelFixture real(e.delayLength, e.feedback, e.mix), reference(e.delayLength, e.feedback, e.mix);
        for (Channel *c : {&real.channel, &reference.channel})
            for (std::uint32_t *position :
                 {&c->delayer.position, &c->resonator.halfDelay.position, &c->resonator.fullDelay.position,
                  &c->resonator.inputSmoothener.position, &c->resonator.differenceSmoothener.position})
                *position = e.startPosition;
        for (int row = 0; row < 60; ++row) {
            const std::uint32_t n = row % 7 == 3 ? 5 : 1276;
            std::uint8_t note = 0x00, voice = static_cast<std::uint8_t>(rng() % 64);
            if (row == 0) {
                note = 0xA1;
            } else {
                note = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0x80 : 0) | (rng() % 3 == 0 ? 0x40 : 0);
                voice = static_cast<std::uint8_t>(voice | (rng() % 3 == 0 ? 0x80 : 0) | (rng() % 2 ? 0x40 : 0));
            }
            std::vector<Sample> a(n), b(n);
            for (std::uint32_t i = 0; i < n; ++i)
                a[i] = b[i] = static_cast<Sample>(rng());
            const ChannelStatus s = playChannel(a.data(), n, real.channel, note, voice, 3328.0f, true, true);
            const ChannelStatus t = playChannelPerSample(b.data(), n, reference.channel, note, voice, 3328.0f, true, true);
            ASSERT_TRUE(a == b) << "row " << row;
            ASSERT_EQ(s.peak, t.peak) << "row " << row;
            ASSERT_TRUE(sameState(real.channel, reference.channel)) << "row " << row;
        }
        // The rests ended in silence, so the rows that only advanced are
        // among those checked.
        EXPECT_TRUE(holdsOnlyZeros(real.channel.delayer));
        EXPECT_TRUE(holdsOnlyZeros(real.channel.resonator));
    }
}

// Every conformance song that plays to its end, rendered in-process both
// ways against its exact samples: the channel volume and the 16-bit mix of
// up to 256 channels, glides, decays, rests and echoes, the block path on
// each instruction set and the per-sample definition alike.
TEST_P(VoiceBlocks, ConformanceSongsGiveTheirExactSamplesBothWays)
{
    for (const char *name : {"one-note", "header-only", "mid-row-end", "two-channels", "glide-decay",
                             "rest-echo", "impulse-resonance", "four-random", "many-channels",
                             "max-channels"}) {
        const Bytes song = readBytes(conformancePath(std::string(name) + ".sc"));
        const Bytes raw = readBytes(conformancePath(std::string(name) + ".raw"));
        for (Voice voice : {Voice{playChannel}, Voice{playChannelPerSample}}) {
            SCOPED_TRACE(std::string(name) + (voice == playChannel ? " blocks" : " per sample"));
            MemorySource source(song.data(), song.size());
            Song s = opened(openSong(source));
            useVoice(s, voice);
            Bytes samples;
            while (nextRow(s))
                for (std::uint32_t i = 0; i < s.samplesPerRow(); ++i) {
                    const auto u = static_cast<std::uint16_t>(s.mix()[i]);
                    samples.push_back(static_cast<std::uint8_t>(u & 0xFF));
                    samples.push_back(static_cast<std::uint8_t>(u >> 8));
                }
            EXPECT_TRUE(samples == raw) << samples.size() << " bytes";
        }
    }
}

TEST(Format, DerivedQuantities)
{
    using namespace soundcode;
    EXPECT_EQ(msPer16th(tempoFromByte(0)), 108);
    EXPECT_EQ(msPer16th(120), 125);
    EXPECT_EQ(msPer16th(255), 58);
    EXPECT_EQ(msPer16th(1), 15000);
    EXPECT_EQ(samplesPerRow(108), 2376u);
    EXPECT_EQ(samplesPerRow(15000), 330000u);
    EXPECT_EQ(delayLength(24, 125), 464);      // 66000 keeps its low 16 bits
    EXPECT_EQ(delayLength(255, 15000), 1776);  // 84150000 likewise
    EXPECT_EQ(channelVolume(1), 3328);
    EXPECT_EQ(channelVolume(3), 1109);
    EXPECT_EQ(channelVolume(127), 26);
    EXPECT_EQ(channelVolume(256), 13);
    EXPECT_EQ(resonanceLength(0), 64);
    EXPECT_EQ(resonanceLength(1), 62);
    EXPECT_EQ(resonanceLength(20), 43);
    EXPECT_EQ(resonanceLength(63), 0);
}

} // namespace
