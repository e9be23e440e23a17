// One complete life of the FLV demultiplexer over bytes in memory, as a graph would
// drive it: a source filter serving the bytes, connection (the scan), sinks on every
// output pin, play to the end, a seek, a rate change, stop and release. Shared by the
// whole-filter fuzz target and the fault matrix, which injects read failures.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

struct FilterRunOptions {
    // The SyncRead call (1-based, over the source's life) that fails with failResult;
    // 0 for none.
    LONG failCall = 0;
    // Every SyncRead touching [failBegin, failEnd) fails with failResult; an empty
    // range for none.
    LONGLONG failBegin = 0;
    LONGLONG failEnd = 0;
    HRESULT failResult = E_FAIL;
    bool InjectsFailure() const { return failCall > 0 || failBegin < failEnd; }
    // Every wait for the pins to finish a phase gives up after this long; giving up
    // is reported as a hang.
    DWORD phaseTimeoutMs = 5000;
    bool seekAndRate = true;  // the seek and rate change phases
};

struct FilterRunReport {
    HRESULT connect = E_UNEXPECTED;  // the input connection (the scan)
    std::vector<HRESULT> outputConnects;
    HRESULT pause = S_OK;
    HRESULT seek = S_OK;
    HRESULT rate = S_OK;
    HRESULT stop = S_OK;
    size_t outputPins = 0;
    std::vector<LONG> bufferSizes;  // the buffer size of each connected pin's allocator
    size_t samples = 0;             // over every sink and phase
    std::vector<HRESULT> aborts;    // the results EC_ERRORABORT reported to the graph
    LONG reads = 0;                 // SyncRead calls the memory source served
    std::string failure;            // the first broken invariant, empty when all held
};

// Over a memory source holding bytes, with the options' read failure injected.
FilterRunReport RunFilterOnce(const std::vector<BYTE>& bytes, const FilterRunOptions& options);
// Over any reader holding one reference, the caller's; failCall is not applied.
FilterRunReport RunFilterOnReader(IAsyncReader* reader, const FilterRunOptions& options);

// The results of connecting the input pin to an FLV byte stream: success, the
// scan's failures, a failed read passed on unchanged, or (S_FALSE) a short read in
// the first audio tag, which the scan passes on as a success code.
bool IsDocumentedConnectResult(HRESULT hr, const FilterRunOptions& options);
// The failures a delivery run reports to the graph: a failed read passed on, a
// forward search that meets a wrong back-pointer, a tag too large for its sample
// (or smaller than its codec bytes).
bool IsDocumentedStreamError(HRESULT hr, const FilterRunOptions& options);
