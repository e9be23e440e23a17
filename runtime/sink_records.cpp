/*
 * Hashes sample payloads for the records and turns call kinds into text for messages.
 */
#include "runtime/sink_records.h"

uint64_t SinkPayloadHash(const BYTE* data, size_t size) {
    uint64_t h = 14695981039346656037ull;
    // With size 0 the data pointer is not read, so it may be null; the starting value comes back.
    for (size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 1099511628211ull;
    }
    return h;
}

const char* SinkCallName(SinkCallKind kind) {
    switch (kind) {
    case SinkCallKind::NewSegment:
        return "NewSegment";
    case SinkCallKind::Sample:
        return "Sample";
    case SinkCallKind::EndOfStream:
        return "EndOfStream";
    case SinkCallKind::BeginFlush:
        return "BeginFlush";
    case SinkCallKind::EndFlush:
        return "EndFlush";
    case SinkCallKind::Stop:
        return "Stop";
    case SinkCallKind::Pause:
        return "Pause";
    case SinkCallKind::Run:
        return "Run";
    }
    // Reached just for values outside the enumerators.
    return "?";
}
