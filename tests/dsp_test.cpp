// The three signal blocks, sample by sample, with exact expected values.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "dsp/definition.h"
#include "dsp/delayer.h"
#include "dsp/resonator.h"
#include "dsp/smoothener.h"
#include "tests/simd_paths.h"

// The blocks' rings come from the non-throwing array new. Here it can be
// made to fail, and its blocks that are still allocated are counted; the
// other array forms are replaced alike, so that every array goes to malloc
// and free.
namespace {
int ringsUntilFailure = -1;  // -1: none fails
constexpr int trackedRings = 16;
void *liveRings[trackedRings];
} // namespace

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    if (ringsUntilFailure == 0)
        return nullptr;
    if (ringsUntilFailure > 0)
        --ringsUntilFailure;
    void *p = std::malloc(size > 0 ? size : 1);
    for (void *&slot : liveRings)
        if (slot == nullptr) {
            slot = p;
            break;
        }
    return p;
}

void *operator new[](std::size_t size)
{
    if (void *p = std::malloc(size > 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete[](void *p) noexcept
{
    for (void *&slot : liveRings)
        if (slot == p)
            slot = nullptr;
    std::free(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
    operator delete[](p);
}

namespace {

// A block made for a test: the memory is there.
template <typename Block> Block made(Result<Block> block)
{
    EXPECT_TRUE(bool(block)) << block.problem().what;
    return std::move(*block);
}

int ringsLive()
{
    int n = 0;
    for (void *slot : liveRings)
        n += slot != nullptr;
    return n;
}

struct Step {
    std::uint16_t length;
    Sample input;
    Sample expected;
};

void expectSmoothened(std::uint32_t capacityLength, const std::vector<Step> &steps)
{
    Smoothener sm = made(Smoothener::create(capacityLength));
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(smoothen(sm, steps[i].length, steps[i].input), steps[i].expected) << "call " << i;
}

TEST(Smoothener, AveragesTheNewestInputs)
{
    expectSmoothened(64, {{3, 100, 25}, {3, 100, 50}, {3, 100, 75}, {3, 100, 100}, {3, 100, 100}});
    expectSmoothened(64, {{0, 123, 123}, {0, -32768, -32768}, {0, 32767, 32767}});
    expectSmoothened(64, {{1, -7, -3}, {1, -7, -7}});  // truncation toward zero
}

TEST(Smoothener, WindowChangesKeepTheSumExact)
{
    Smoothener sm = made(Smoothener::create(64));
    const std::vector<Step> steps = {{3, 10, 2},  {3, 20, 7},  {3, 30, 15}, {3, 40, 25},
                                     {1, 50, 45}, {1, 60, 55}, {3, 70, 55}, {3, 80, 65}};
    for (const auto &step : steps)
        EXPECT_EQ(smoothen(sm, step.length, step.input), step.expected);
    EXPECT_EQ(sm.sum, 260);
    EXPECT_EQ(sm.lastWindow, 4u);
}

TEST(Smoothener, FullRingWindowDropsTheSlotAboutToBeOverwritten)
{
    // Capacity 65, window 65: after 65 inputs of 650 the average is 650; the
    // 66th input 0 replaces the oldest 650 exactly.
    Smoothener sm = made(Smoothener::create(64));
    for (int i = 0; i < 64; ++i)
        smoothen(sm, 64, 650);
    EXPECT_EQ(smoothen(sm, 64, 650), 650);
    EXPECT_EQ(smoothen(sm, 64, 0), 640);
    EXPECT_EQ(sm.sum, 64 * 650);
}

TEST(Smoothener, MatchesADirectAverageOverARandomWindowSchedule)
{
    std::mt19937 rng(20261221);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::uniform_int_distribution<int> window(0, 64);
    std::uniform_int_distribution<int> hold(1, 40);
    Smoothener sm = made(Smoothener::create(64));
    std::vector<int> history;  // newest last
    std::uint16_t length = 0;
    int left = 0;
    for (int call = 0; call < 20000; ++call) {
        if (left-- == 0) {
            length = static_cast<std::uint16_t>(window(rng));
            left = hold(rng);
        }
        const Sample input = static_cast<Sample>(sample(rng));
        history.push_back(input);
        const int n = length + 1;
        long direct = 0;
        for (int k = 0; k < n; ++k) {
            const int index = static_cast<int>(history.size()) - 1 - k;
            direct += index >= 0 ? history[static_cast<std::size_t>(index)] : 0;
        }
        ASSERT_EQ(smoothen(sm, length, input), static_cast<Sample>(direct / n))
            << "call " << call << " window " << n;
    }
}

struct DelayStep {
    Sample input;
    Sample expected;
};

void expectDelayed(std::uint32_t capacityLength, std::uint16_t length, float feedback, float mix,
                   const std::vector<DelayStep> &steps)
{
    Delayer d = made(Delayer::create(capacityLength));
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(delay(d, length, feedback, mix, steps[i].input), steps[i].expected) << "call " << i;
}

TEST(Delayer, PureDelayOfTheHalvedInput)
{
    expectDelayed(2, 2, 0.0f, 1.0f, {{101, 0}, {-101, 0}, {7, 0}, {0, 50}, {0, -50}, {0, 3}});
}

TEST(Delayer, DryPathIsClampedTo32534)
{
    expectDelayed(2, 2, 0.0f, 0.0f, {{32767, 32534}, {-32768, -32534}, {1234, 1234}, {-1, -1}});
}

TEST(Delayer, FeedbackHalvesEveryPass)
{
    expectDelayed(1, 0, 1.0f, 1.0f,
                  {{1000, 0}, {0, 500}, {0, 250}, {0, 125}, {0, 62}, {0, 31}, {0, 15}, {0, 7}});
}

TEST(Delayer, FeedbackSaturatesAtTheClamp)
{
    std::vector<DelayStep> up, down;
    const Sample ups[] = {0, 16383, 24575, 28671, 30719, 31743, 32255, 32511, 32534, 32534, 32534};
    const Sample downs[] = {0,      -16384, -24576, -28672, -30720, -31744,
                            -32256, -32512, -32534, -32534, -32534};
    for (Sample y : ups)
        up.push_back({32767, y});
    for (Sample y : downs)
        down.push_back({-32768, y});
    expectDelayed(1, 0, 1.0f, 1.0f, up);
    expectDelayed(1, 0, 1.0f, 1.0f, down);
}

TEST(Delayer, ChannelEchoDelaysByLengthPlusOne)
{
    for (std::uint16_t D : {std::uint16_t{0}, std::uint16_t{7}, std::uint16_t{464}}) {
        SCOPED_TRACE(D);
        Delayer d = made(Delayer::create(D + 1u));
        const int delayCalls = D + 1;
        for (int i = 0; i < delayCalls + 3; ++i) {
            const Sample input = i == 0 ? 1000 : 0;
            EXPECT_EQ(delay(d, D, 0.0f, 1.0f, input), i == delayCalls ? 500 : 0) << "call " << i;
        }
    }
}

TEST(Delayer, SlotOrderJumpsOnceWhenThePositionWraps)
{
    // Capacity 3 does not divide 2^32: slot 0 is written by the calls at
    // positions 0 and 0xFFFFFFFF, one call apart.
    Delayer d = made(Delayer::create(2));
    d.position = 1;
    const DelayStep steps[] = {{100, 0}, {200, 0}, {300, 100}, {400, 0}, {500, 50}, {600, 150}};
    for (const auto &step : steps)
        EXPECT_EQ(delay(d, 2, 0.0f, 1.0f, step.input), step.expected);
}

void expectResonated(std::uint16_t window, std::uint16_t length, const std::vector<DelayStep> &steps)
{
    Resonator res = made(Resonator::create(64));
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(resonate(res, window, length, 0.9f, steps[i].input), steps[i].expected)
            << "call " << i;
}

// Creating a resonator takes four rings; where the first, second, third
// or fourth cannot be had, creation fails with "out of memory" and the rings
// already taken are released.
TEST(Resonator, CreationThatFailsHalfWayLeavesNoRingBehind)
{
    for (int taken = 0; taken < 4; ++taken) {
        ASSERT_EQ(ringsLive(), 0);
        ringsUntilFailure = taken;
        {
            const Result<Resonator> res = Resonator::create(64);
            ASSERT_FALSE(res) << "created with ring " << taken + 1 << " failing";
            EXPECT_EQ(res.problem().what, "out of memory");
            EXPECT_EQ(res.problem().kind, Problem::Kind::outOfMemory);
        }
        ringsUntilFailure = -1;
        EXPECT_EQ(ringsLive(), 0) << "ring " << taken + 1 << " failing";
    }
    // Without a failure the four rings live as long as the resonator.
    {
        Resonator res = made(Resonator::create(64));
        EXPECT_EQ(ringsLive(), 4);
    }
    EXPECT_EQ(ringsLive(), 0);
}

TEST(Resonator, ConstantInputs)
{
    expectResonated(0, 0, {{100, 8999}, {100, 4504}, {100, 4504}, {100, 4504}});
    // t is rounded to single precision and the result keeps its low 16 bits.
    expectResonated(0, 0, {{10000, 19072}, {10000, -22732}, {10000, -22732}});
    expectResonated(64, 64, std::vector<DelayStep>(200, {0, 0}));
}

// The block tests run once for each build of the block functions.
class Blocks : public EachSimd {};
ZUB_FOR_EACH_SIMD(Blocks);

// Every test of Blocks runs once for each build of the block functions
// that the processor runs; a processor that has a wider one has the
// narrower ones too.
TEST(Simd, EveryBuildThatRunsHereIsTested)
{
    std::vector<Simd> here;
    for (const Simd simd : everySimd) {
        if (!simdAvailable(simd))
            break;
        here.push_back(simd);
    }
    EXPECT_EQ(simdsHere(), here);
    if (here.size() < std::size(everySimd))
        GTEST_SKIP() << "this processor runs " << here.size() << " of the " << std::size(everySimd) << " builds";
}

// The block functions against the per-sample definitions: random streams,
// random block sizes, windows and lengths changing between blocks, and rings
// that start a few calls before the position wraps.
struct BlockSchedule {
    std::mt19937 rng;
    explicit BlockSchedule(unsigned seed) : rng(seed) {}
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    std::vector<Sample> stream(std::uint32_t n)
    {
        std::vector<Sample> v(n);
        const int range = uniform(0, 3) == 0 ? 32768 : 3000;
        for (auto &x : v)
            x = static_cast<Sample>(uniform(-range, range - 1));
        return v;
    }
    // Mostly short blocks, now and then one longer than a whole piece.
    std::uint32_t blockLength(int shortest, int longest)
    {
        const int n = uniform(0, 7) == 0 ? uniform(1000, 2600) : uniform(shortest, longest);
        return static_cast<std::uint32_t>(n);
    }
    // Now and then a ring that starts a few calls before its position wraps.
    std::uint32_t startPosition()
    {
        return uniform(0, 2) == 0 ? static_cast<std::uint32_t>(uniform(0, 300)) : 0xFFFFFFFFu;
    }
};

TEST_P(Blocks, SmoothenBlockMatchesSmoothen)
{
    BlockSchedule r(1);
    for (int trial = 0; trial < 200; ++trial) {
        const auto capacityLength = static_cast<std::uint32_t>(r.uniform(0, 70));
        Smoothener a = made(Smoothener::create(capacityLength)),
                   b = made(Smoothener::create(capacityLength));
        a.position = b.position = r.startPosition();
        for (int block = 0; block < 20; ++block) {
            const auto length = static_cast<std::uint16_t>(r.uniform(0, static_cast<int>(capacityLength)));
            const auto in = r.stream(r.blockLength(0, 150));
            std::vector<Sample> out(in.size());
            smoothenBlock(b, length, in.data(), out.data(), static_cast<std::uint32_t>(in.size()));
            for (std::size_t i = 0; i < in.size(); ++i)
                ASSERT_EQ(out[i], smoothen(a, length, in[i])) << "trial " << trial << " sample " << i;
            ASSERT_EQ(a.sum, b.sum);
            ASSERT_EQ(a.position, b.position);
            ASSERT_EQ(a.lastWindow, b.lastWindow);
        }
    }
}

// The block path divides without a divide instruction; its quotients must
// stay exact where they are hardest: whole averages and averages just below
// a whole number, at both ends of the sample range, for every window on
// both sides of the float and double paths.
TEST_P(Blocks, SmoothenBlockDividesExactlyAtTheExtremes)
{
    const Sample levels[] = {-32768, -32767, -2, -1, 0, 1, 32765, 32766, 32767};
    for (std::uint16_t length = 0; length < 120; ++length) {
        const std::uint32_t n = length + 1u;
        Smoothener a = made(Smoothener::create(119)), b = made(Smoothener::create(119));
        for (Sample c : levels) {
            std::vector<Sample> in;
            for (int repeat = 0; repeat < 3; ++repeat) {
                in.insert(in.end(), n, c);  // a whole average
                for (std::uint32_t j = 0; j < n; ++j)  // one short of n x c + n - 1
                    in.push_back(j == 0 || c == 32767 ? c : static_cast<Sample>(c + 1));
            }
            std::vector<Sample> out(in.size());
            smoothenBlock(b, length, in.data(), out.data(), static_cast<std::uint32_t>(in.size()));
            for (std::size_t i = 0; i < in.size(); ++i)
                ASSERT_EQ(out[i], smoothen(a, length, in[i])) << "window " << n << " level " << c;
        }
    }
}

// Whether a ring holds only zeros, slot by slot.
bool ringOfZeros(const Delayer &d)
{
    return std::all_of(d.ring.get(), d.ring.get() + d.capacity, [](Sample s) { return s == 0; });
}

// Both ways give the same samples and leave the same ring; the count of
// zeros stored last says what a look through the ring would, also after
// silent blocks that empty it.
TEST_P(Blocks, DelayBlocksMatchDelay)
{
    BlockSchedule r(2);
    const float fractions[] = {0.0f, 1.0f, 0.5f, 128 / 255.0f, 1 / 255.0f, 254 / 255.0f};
    for (int trial = 0; trial < 200; ++trial) {
        const auto capacityLength = static_cast<std::uint32_t>(r.uniform(1, 300));
        Delayer a = made(Delayer::create(capacityLength)), b = made(Delayer::create(capacityLength)),
                c = made(Delayer::create(capacityLength)), p = made(Delayer::create(capacityLength));
        a.position = b.position = c.position = p.position = r.startPosition();
        for (int block = 0; block < 20; ++block) {
            // Any tap within the ring, the full-length one included.
            const auto length = static_cast<std::uint16_t>(r.uniform(0, static_cast<int>(capacityLength)));
            const float fb = fractions[r.uniform(0, 5)], mx = fractions[r.uniform(0, 5)];
            const std::uint32_t inLength = r.blockLength(0, 400);
            const auto in = r.uniform(0, 2) == 0 ? std::vector<Sample>(inLength, 0) : r.stream(inLength);
            const auto n = static_cast<std::uint32_t>(in.size());
            std::vector<Sample> echo(n), pure(n);
            delayBlock(b, length, fb, mx, in.data(), echo.data(), n);
            std::vector<Sample> halves(n);
            halve(in.data(), halves.data(), n);
            pureDelayBlock(p, length, halves.data(), pure.data(), n);
            for (std::uint32_t i = 0; i < n; ++i) {
                ASSERT_EQ(echo[i], delay(a, length, fb, mx, in[i])) << "trial " << trial << " sample " << i;
                ASSERT_EQ(pure[i], delay(c, length, 0.0f, 1.0f, in[i])) << "trial " << trial << " sample " << i;
            }
            ASSERT_EQ(a.position, b.position);
            ASSERT_EQ(c.position, p.position);
            ASSERT_TRUE(std::equal(a.ring.get(), a.ring.get() + a.capacity, b.ring.get()));
            ASSERT_TRUE(std::equal(c.ring.get(), c.ring.get() + c.capacity, p.ring.get()));
            for (const Delayer *d : {&a, &b, &c, &p})
                ASSERT_EQ(holdsOnlyZeros(*d), ringOfZeros(*d)) << "trial " << trial << " block " << block;
        }
    }
}

// The block functions check their contracts where assertions are on: a
// window beyond the ring, a tap beyond it, an echo fraction outside 0..1.
TEST(BlockContracts, AreAssertedWhereAssertionsAreOn)
{
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are off in this build";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Sample in[4] = {1, 2, 3, 4}, out[4];
    EXPECT_DEATH(
        {
            Smoothener sm = made(Smoothener::create(8));
            smoothenBlock(sm, 9, in, out, 4);
        },
        "window");
    EXPECT_DEATH(
        {
            Smoothener sm = made(Smoothener::create(8));
            smoothenBlock(sm, 65535, in, out, 4);
        },
        "window");
    EXPECT_DEATH(
        {
            Delayer d = made(Delayer::create(8));
            delayBlock(d, 9, 0.5f, 0.5f, in, out, 4);
        },
        "tapInRing");
    EXPECT_DEATH(
        {
            Delayer d = made(Delayer::create(8));
            delayBlock(d, 3, 1.5f, 0.5f, in, out, 4);
        },
        "isFraction");
    EXPECT_DEATH(
        {
            Delayer d = made(Delayer::create(8));
            pureDelayBlock(d, 65535, in, out, 4);
        },
        "tapInRing");
#endif
}

TEST_P(Blocks, ResonateBlockMatchesResonate)
{
    BlockSchedule r(3);
    for (int trial = 0; trial < 100; ++trial) {
        Resonator a = made(Resonator::create(64)), b = made(Resonator::create(64));
        const std::uint32_t start = r.startPosition();
        for (Resonator *res : {&a, &b})
            for (std::uint32_t *position : {&res->inputSmoothener.position, &res->differenceSmoothener.position,
                                            &res->halfDelay.position, &res->fullDelay.position})
                *position = start;
        for (int block = 0; block < 10; ++block) {
            const auto window = static_cast<std::uint16_t>(r.uniform(0, 64));
            const auto in = r.stream(r.blockLength(0, 300));
            std::vector<Sample> out(in.size());
            resonateBlock(b, window, window, 0.9f, in.data(), out.data(), static_cast<std::uint32_t>(in.size()));
            for (std::size_t i = 0; i < in.size(); ++i)
                ASSERT_EQ(out[i], resonate(a, window, window, 0.9f, in[i])) << "trial " << trial << " sample " << i;
        }
    }
}

} // namespace
