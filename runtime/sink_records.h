// What a recording sink saw: every call on its input pin in order, the samples with
// their times, flags and bytes, the segments, and the stream rules that were broken.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class SinkCallKind { NewSegment, Sample, EndOfStream, BeginFlush, EndFlush, Stop, Pause, Run };

// One call on the sink, in arrival order. For Sample calls, sample is the index into
// the recorded samples (or kNoSample when the call was refused before it was
// recorded: filter stopped or flushing); for NewSegment, start/stop/rate are its
// arguments. result is what the sink answered; state what it was in at the call.
struct SinkCall {
    static constexpr size_t kNoSample = static_cast<size_t>(-1);
    SinkCallKind kind;
    HRESULT result;
    FILTER_STATE state;
    size_t sample;
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    double rate;
};

struct SinkSegment {
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    double rate;
};

// One sample that reached Receive while the sink was paused or running and not
// flushing. timeResult is what IMediaSample::GetTime answered: S_OK (start and stop
// set), VFW_S_NO_STOP_TIME (start set, stop = start + 1) or
// VFW_E_SAMPLE_TIME_NOT_SET (neither).
struct SinkSample {
    HRESULT timeResult;
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    bool syncPoint;
    bool discontinuity;
    bool preroll;
    bool hasMediaType;
    LONG size;                // actual data length
    uint64_t hash;            // FNV-1a 64 of the size bytes
    bool bytesKept;           // false once the sink's byte budget was spent
    std::vector<BYTE> bytes;  // the payload when kept
    size_t segment;           // index of the segment it belongs to, or kNoSegment
    HRESULT result;           // what Receive answered

    static constexpr size_t kNoSegment = static_cast<size_t>(-1);
    bool HasTime() const { return SUCCEEDED(timeResult); }
    bool HasStopTime() const { return timeResult == S_OK; }
};

// The stream rules a sink checks on every call. Default: a new segment before the
// first sample of a run or after a flush; nothing but a flush or a new run after end
// of stream (that covers at most one end of stream per run); a flush ended only once
// begun; a sample's actual length within its buffer, and no Receive blocked for more
// than 30 s (a hang the test would otherwise only see as its own time-out). Strict
// extras: start times non-decreasing within a segment with stop >= start, and the
// first sample of each segment marked as a discontinuity.
enum SinkCheck : unsigned {
    kSinkCheckSegmentFirst = 0x1,
    kSinkCheckNothingAfterEnd = 0x2,
    kSinkCheckFlushPairs = 0x4,
    kSinkCheckTimesNonDecreasing = 0x8,
    kSinkCheckDiscontinuityFirst = 0x10,
    kSinkCheckSampleSane = 0x20,
    kSinkChecksDefault =
        kSinkCheckSegmentFirst | kSinkCheckNothingAfterEnd | kSinkCheckFlushPairs | kSinkCheckSampleSane,
    kSinkChecksStrict = kSinkChecksDefault | kSinkCheckTimesNonDecreasing | kSinkCheckDiscontinuityFirst,
};

// FNV-1a, 64-bit: the sample hash of the records.
uint64_t SinkPayloadHash(const BYTE* data, size_t size);

// For messages: "NewSegment", "Sample", ...
const char* SinkCallName(SinkCallKind kind);
