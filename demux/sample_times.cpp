#include "demux/sample_times.h"

#include <cmath>

REFERENCE_TIME SaturatingTruncate(double value) {
    // 2^63 is exactly representable; every double below it converts without overflow.
    constexpr double kLimit = 9223372036854775808.0;
    if (std::isnan(value)) return 0;
    if (value >= kLimit) return kNoStopTime;
    if (value <= -kLimit) return static_cast<REFERENCE_TIME>(0x8000000000000000ULL);
    return static_cast<REFERENCE_TIME>(value);
}

REFERENCE_TIME ScaleSampleTime(REFERENCE_TIME time, REFERENCE_TIME start, double rate) {
    // The difference is taken in floating point: a start far from the sample time
    // cannot overflow it.
    const double offset = static_cast<double>(time) - static_cast<double>(start);
    return SaturatingTruncate(offset * (1.0 / rate));
}

REFERENCE_TIME StopLimit(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    if (stop == kNoStopTime) return kNoStopTime;
    return SaturatingTruncate((static_cast<double>(stop) - static_cast<double>(start)) / rate);
}

DWORD TargetTimeMs(REFERENCE_TIME start) {
    const REFERENCE_TIME ms = start / 10000;
    if (ms < 0) return 0;
    if (ms > 0xFFFFFFFFLL) return 0xFFFFFFFFu;
    return static_cast<DWORD>(ms);
}
