/*
 * Checks the sample time arithmetic against exact results, at ordinary positions and at the ends
 * of the 64-bit range, where values saturate instead of overflowing.
 */
#include "demux/sample_times.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr REFERENCE_TIME kMin = static_cast<REFERENCE_TIME>(0x8000000000000000ULL);

TEST(SampleTimes, ScaleRebasesAndDividesByTheRate) {
    struct Case {
        REFERENCE_TIME time, start;
        double rate;
        REFERENCE_TIME scaled;
    };
    // 3 / 2.0 is 1.5 and gives 1, while -3 gives -1: fractions are cut toward zero on both sides.
    // A rate of 1e-300 turns one second into about 1e307, far beyond 2^63.
    for (const Case& c : {Case{10000000, 0, 2.0, 5000000}, Case{40000000, 50000000, 1.0, -10000000}, Case{3, 0, 2.0, 1},
                          Case{-3, 0, 2.0, -1}, Case{10000000, 0, 1e-300, kNoStopTime}, Case{0, 10000000, 1e-300, kMin},
                          Case{kNoStopTime, kMin, 1.0, kNoStopTime}, Case{400000, 0, 0.5, 800000}}) {
        EXPECT_EQ(c.scaled, ScaleSampleTime(c.time, c.start, c.rate)) << c.time << " " << c.start << " " << c.rate;
    }
}

TEST(SampleTimes, StopLimit) {
    EXPECT_EQ(20000000, StopLimit(10000000, 30000000, 1.0));
    EXPECT_EQ(10000000, StopLimit(10000000, 30000000, 2.0));
    EXPECT_EQ(kNoStopTime, StopLimit(10000000, kNoStopTime, 0.001));
    EXPECT_EQ(-10000000, StopLimit(30000000, 20000000, 1.0));
    // This stop is one below the marker, so the division is carried out; the span of nearly 2^64
    // then saturates.
    EXPECT_EQ(kNoStopTime, StopLimit(kMin, kNoStopTime - 1, 1.0));
}

TEST(SampleTimes, SaturatingTruncate) {
    EXPECT_EQ(0, SaturatingTruncate(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(kNoStopTime, SaturatingTruncate(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(kMin, SaturatingTruncate(-std::numeric_limits<double>::infinity()));
    EXPECT_EQ(-2, SaturatingTruncate(-2.9));
}

TEST(SampleTimes, TargetTimeIsClampedMilliseconds) {
    EXPECT_EQ(5000u, TargetTimeMs(50000000));
    EXPECT_EQ(0u, TargetTimeMs(9999));
    EXPECT_EQ(0u, TargetTimeMs(-10000000));
    EXPECT_EQ(0xFFFFFFFFu, TargetTimeMs(kNoStopTime));
    // Exactly at the limit: the quotient is 0xFFFFFFFF itself, without clamping.
    EXPECT_EQ(0xFFFFFFFFu, TargetTimeMs(0xFFFFFFFFLL * 10000));
}

}  // namespace
