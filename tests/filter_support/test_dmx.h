// A demultiplexer filter double that records its hooks, and its output pin with a
// simple delivery run.
// Built on the Win32 primitives alone, so that the tests also run as Windows programs
// (under Wine): no standard-library threads or locks.
#pragma once

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "com/auto_lock.h"
#include "demux/dmx_filter.h"
#include "demux/dmx_output_pin.h"

namespace dmxtest {

// Drives the filter base under test control: the overridden hooks log their calls through Record,
// then answer with a result field the test has set, a fixed value or the base class's own
// behaviour. NewOutputPin gives the filter CTestOutputPin objects, whose Process runs the delivery
// loop and counts its progress. The log has its own lock and the pin's counters are atomic, so a
// test can read both while a run is going on. The result fields are plain members, so set them
// before the call that reads them.
class CTestDmx;

// Delivers one-byte samples until `samplesPerRun` went out (-1: until a command is
// pending), then ends the stream: the shape of the real delivery run.
class CTestOutputPin : public CDmxOutputPin {
public:
    CTestOutputPin(CTestDmx* filter, int index, HRESULT* phr, LPCWSTR name);
    HRESULT Process() override;

    std::atomic<int> runs{0};
    // Counts only samples that Deliver answered with S_OK, and adds up over all runs since nothing
    // here resets it.
    std::atomic<int> delivered{0};
    // Read again at every loop test, so a change takes effect during a run; 0 gives a run with a
    // new segment and an end of stream but no sample.
    std::atomic<int> samplesPerRun{-1};
};

// Records every hook call as "Name n"; each result is what the test sets.
class CTestDmx : public CDmxFilter {
public:
    explicit CTestDmx(int capacity = 2) : CDmxFilter(GUID_NULL, L"test", nullptr, capacity) {}
    // The pins go while the object is still a CTestDmx: in the base destructor, virtual calls
    // would no longer reach these overrides, and lock_ and calls_ would be gone.
    ~CTestDmx() override { RemoveAllOutputPins(); }

    // Returns a copy made under the lock, so the caller can walk it while hooks go on recording.
    std::vector<std::string> Calls() {
        CAutoLock hold(&lock_);
        return calls_;
    }
    void ClearCalls() {
        CAutoLock hold(&lock_);
        calls_.clear();
    }
    // A negative pin means the hook belongs to the whole filter: Record("Pause") logs "Pause",
    // Record("SetPinMediaType", 0) logs "SetPinMediaType 0".
    void Record(const char* name, int pin = -1) {
        CAutoLock hold(&lock_);
        calls_.push_back(pin < 0 ? std::string(name) : std::string(name) + " " + std::to_string(pin));
    }
    // The unchecked cast holds because NewOutputPin creates nothing but CTestOutputPin.
    CTestOutputPin* Output(int i) { return static_cast<CTestOutputPin*>(GetOutputPin(i)); }

    STDMETHODIMP Pause() override {
        Record("Pause");
        return CDmxFilter::Pause();
    }
    HRESULT PrepareStreaming() override {
        Record("PrepareStreaming");
        return prepareResult;
    }
    HRESULT AfterStop() override {
        Record("AfterStop");
        return afterStopResult;
    }
    HRESULT CheckPinMediaType(int pin, const AM_MEDIA_TYPE* mt) override {
        Record("CheckPinMediaType", pin);
        // inputTypeResult counts only for stream types; the input pin turns down any other major
        // type with S_FALSE whatever the test has set.
        if (pin == 0) return mt->majortype == MEDIATYPE_Stream ? inputTypeResult : S_FALSE;
        return S_OK;
    }
    HRESULT SetPinMediaType(int pin, const AM_MEDIA_TYPE* mt) override {
        Record("SetPinMediaType", pin);
        return CDmxFilter::SetPinMediaType(pin, mt);
    }
    HRESULT DecidePinBufferSize(int pin, IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override {
        Record("DecidePinBufferSize", pin);
        // Only a failure code replaces the base's decision; a success code such as S_FALSE still
        // goes on to CDmxFilter.
        if (FAILED(decideResult)) return decideResult;
        return CDmxFilter::DecidePinBufferSize(pin, allocator, props);
    }
    HRESULT CheckPinConnect(int pin, IPin* peer) override {
        Record("CheckPinConnect", pin);
        return pin == 0 ? checkConnectResult : CDmxFilter::CheckPinConnect(pin, peer);
    }
    HRESULT CompletePinConnect(int pin, IPin*) override {
        Record("CompletePinConnect", pin);
        return pin == 0 ? completeConnectResult : S_OK;
    }
    HRESULT BreakPinConnect(int pin) override {
        Record("BreakPinConnect", pin);
        return S_OK;
    }
    HRESULT ReceivePinSample(int pin, IMediaSample*) override {
        Record("ReceivePinSample", pin);
        return receiveResult;
    }
    CDmxOutputPin* NewOutputPin(int index, HRESULT* phr, LPCWSTR name) override {
        // The failure is set before construction and the pin is still returned, so the caller
        // meets a failed result together with an object.
        if (failPinCreation) *phr = E_FAIL;
        return new (std::nothrow) CTestOutputPin(this, index, phr, name);
    }

    HRESULT prepareResult = S_OK;
    HRESULT afterStopResult = S_OK;
    HRESULT inputTypeResult = S_OK;
    HRESULT decideResult = S_OK;
    HRESULT checkConnectResult = S_OK;
    HRESULT completeConnectResult = S_OK;
    HRESULT receiveResult = S_OK;
    bool failPinCreation = false;

private:
    CCritSec lock_;
    std::vector<std::string> calls_;
};

// Defined after CTestDmx because handing filter to the base constructor needs that class complete.
inline CTestOutputPin::CTestOutputPin(CTestDmx* filter, int index, HRESULT* phr, LPCWSTR name)
    : CDmxOutputPin(filter, index, phr, name) {}

inline HRESULT CTestOutputPin::Process() {
    ++runs;
    DeliverNewSegment(0, 0, 1.0);
    for (int n = 0; samplesPerRun.load() < 0 || n < samplesPerRun.load(); ++n) {
        IMediaSample* sample = nullptr;
        HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        sample->SetActualDataLength(1);
        hr = Deliver(sample);
        // Released before the result is looked at, so that the early return below does not keep
        // the buffer.
        sample->Release();
        // Any result but S_OK, S_FALSE included, ends the run without an end of stream; a pending
        // command breaks out of the loop and still sends one.
        if (hr != S_OK) return hr;
        ++delivered;
        if (CheckRequest(nullptr)) break;
    }
    DeliverEndOfStream();
    return S_OK;
}

}  // namespace dmxtest
