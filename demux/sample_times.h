// The time arithmetic of the delivery loop: FLV milliseconds to sample times, rebased
// on the start position and scaled by the rate. Every conversion from floating point
// saturates at the ends of the 64-bit range, so no rate or position, however
// extreme, makes it undefined.
#pragma once

#include "formats/flv_records.h"
#include "platform/platform.h"

constexpr REFERENCE_TIME kNoStopTime = 0x7FFFFFFFFFFFFFFFLL;
// A sample without a next tag of its stream lasts this long (26 ms).
constexpr REFERENCE_TIME kLastSampleDuration = kFlvLastTagLengthMs * 10000LL;

// Milliseconds of an FLV timestamp in 100-nanosecond units.
inline REFERENCE_TIME TagTime(DWORD timestampMs) { return static_cast<REFERENCE_TIME>(timestampMs) * 10000; }

// value truncated toward zero to 64 bits, saturated; NaN gives 0.
REFERENCE_TIME SaturatingTruncate(double value);

// (time - start) / rate, for a sample's start or stop; rate > 0.
REFERENCE_TIME ScaleSampleTime(REFERENCE_TIME time, REFERENCE_TIME start, double rate);

// The scaled stop beyond which a run ends: (stop - start) / rate, or kNoStopTime
// when stop is kNoStopTime.
REFERENCE_TIME StopLimit(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

// The FLV time in milliseconds to position on for a start position: start / 10000,
// clamped to the 32-bit range of the search (a negative start means the beginning).
DWORD TargetTimeMs(REFERENCE_TIME start);
