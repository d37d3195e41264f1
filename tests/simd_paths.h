#pragma once

// Tests that run once for each instruction set this machine runs the block
// functions with (dsp/simd.h): a fixture derived from EachSimd, its tests
// written with TEST_P, instantiated with ZUB_FOR_EACH_SIMD(fixture). Each
// test runs with its instruction set active and leaves the active one as it
// found it.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "dsp/simd.h"

inline std::vector<Simd> simdsHere()
{
    std::vector<Simd> simds;
    for (const Simd simd : everySimd)
        if (simdAvailable(simd))
            simds.push_back(simd);
    return simds;
}

inline void PrintTo(Simd simd, std::ostream *os)
{
    *os << simdName(simd);
}

class EachSimd : public testing::TestWithParam<Simd> {
protected:
    void SetUp() override
    {
        before_ = activeSimd();
        useSimd(GetParam());
    }
    void TearDown() override { useSimd(before_); }

private:
    Simd before_ = Simd::baseline;
};

#define ZUB_FOR_EACH_SIMD(fixture)                                                              \
    INSTANTIATE_TEST_SUITE_P(EachSimd, fixture, testing::ValuesIn(simdsHere()),               \
                             [](const testing::TestParamInfo<Simd> &param) {                  \
                                 return std::string(simdName(param.param));                   \
                             })
