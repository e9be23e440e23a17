// Test doubles for the filter tests: a demultiplexer filter that records its hooks,
// an output pin with a simple delivery run, a stream format with one fixed type, an
// upstream pin that offers a byte source, a downstream pin that records and can
// block, an allocator whose answers the test sets, and a graph that records events.
// Header-only: included by the *_test.cpp files of this folder only. Built on the
// Win32 primitives alone, so that the tests also run as Windows programs (under
// Wine): no standard-library threads or locks.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "com/auto_lock.h"
#include "demux/dmx_filter.h"
#include "demux/dmx_input_pin.h"
#include "demux/dmx_output_pin.h"
#include "com/media_type.h"
#include "runtime/memory_byte_source.h"
#include "runtime/runtime_lock.h"

namespace dmxtest {

constexpr DWORD kWaitMs = 5000;
// A Receive the test blocked and never let go fails after this long instead of hanging.
constexpr DWORD kBlockMs = 30000;

// Polls until done() holds; false when it still does not after timeoutMs.
inline bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = kWaitMs) {
    for (DWORD waited = 0;; ++waited) {
        if (done()) return true;
        if (waited >= timeoutMs) return false;
        Sleep(1);
    }
}

// Runs a call on a thread of its own; the destructor waits for it to end.
class CBackgroundCall {
public:
    explicit CBackgroundCall(std::function<HRESULT()> call) : call_(std::move(call)) {
        thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    ~CBackgroundCall() {
        if (thread_ != nullptr) {
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
        }
    }
    CBackgroundCall(const CBackgroundCall&) = delete;
    CBackgroundCall& operator=(const CBackgroundCall&) = delete;

    bool Started() const { return thread_ != nullptr; }
    // Whether the call has returned within timeoutMs.
    bool Wait(DWORD timeoutMs) { return WaitForSingleObject(thread_, timeoutMs) == WAIT_OBJECT_0; }
    HRESULT Result() const { return result_.load(); }

private:
    static DWORD WINAPI Run(void* self) {
        auto* call = static_cast<CBackgroundCall*>(self);
        call->result_.store(call->call_());
        return 0;
    }

    std::function<HRESULT()> call_;
    std::atomic<HRESULT> result_{E_UNEXPECTED};  // until the call returns
    HANDLE thread_ = nullptr;
};

inline ULONG RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// A COM object's count and QueryInterface over a fixed list of faces.
class CTestObject {
public:
    virtual ~CTestObject() = default;
    ULONG Add() { return ++refs_; }
    ULONG Drop() {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    ULONG Refs() const { return refs_; }

private:
    std::atomic<ULONG> refs_{1};
};

#define DMXTEST_IUNKNOWN                                            \
    STDMETHODIMP_(ULONG) AddRef() override { return Add(); }        \
    STDMETHODIMP_(ULONG) Release() override { return Drop(); }

// ---- stream format -----------------------------------------------------------------

// One video type whose format block is `formatBytes` bytes of `fill`.
class CTestFormat : public CFlvStreamFormat {
public:
    CTestFormat() : CFlvStreamFormat(9) {}
    HRESULT GetMediaType(int index, AM_MEDIA_TYPE* mt) override {
        if (index != 0) return VFW_S_NO_MORE_ITEMS;
        FillType(mt, fill);
        return S_OK;
    }
    HRESULT ReadFormat(IAsyncReader*, LONGLONG, const FlvTagHeader&, DWORD) override { return S_OK; }
    LONG MaxSampleSize() override { return 1000; }

    static void FillType(AM_MEDIA_TYPE* mt, BYTE value) {
        DmxInitMediaType(mt);
        mt->majortype = MEDIATYPE_Video;
        mt->subtype = FourccGuid(0x46365056);  // VP6F
        mt->formattype = FORMAT_VideoInfo;
        mt->bFixedSizeSamples = FALSE;
        mt->cbFormat = 16;
        mt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(16));
        std::memset(mt->pbFormat, value, 16);
    }

    BYTE fill = 0x11;
};

// ---- allocator ---------------------------------------------------------------------

// Answers as the test says; records the properties asked for.
class CTestAllocator : public CTestObject, public IMemAllocator {
public:
    DMXTEST_IUNKNOWN
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IMemAllocator) {
            *ppv = static_cast<IMemAllocator*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
        asked = *request;
        ++setCalls;
        *actual = grantAll ? *request : granted;
        return setResult;
    }
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* props) override {
        *props = asked;
        return S_OK;
    }
    STDMETHODIMP Commit() override {
        ++commits;
        return commitResult;
    }
    STDMETHODIMP Decommit() override {
        ++decommits;
        return S_OK;
    }
    STDMETHODIMP GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override {
        *sample = nullptr;
        return VFW_E_NOT_COMMITTED;
    }
    STDMETHODIMP ReleaseBuffer(IMediaSample*) override { return S_OK; }

    HRESULT setResult = S_OK;
    HRESULT commitResult = S_OK;
    bool grantAll = true;
    ALLOCATOR_PROPERTIES granted{};
    ALLOCATOR_PROPERTIES asked{};
    std::atomic<int> setCalls{0};
    std::atomic<int> commits{0};
    std::atomic<int> decommits{0};
};

// ---- graph -------------------------------------------------------------------------

struct TestEvent {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

// Disconnects pins as asked and records events; it holds no filters.
class CTestGraphDouble : public CTestObject, public IFilterGraph, public IMediaEventSink {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return Add(); }
    STDMETHODIMP_(ULONG) Release() override { return Drop(); }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IFilterGraph) {
            *ppv = static_cast<IFilterGraph*>(this);
        } else if (riid == IID_IMediaEventSink && withSink) {
            *ppv = static_cast<IMediaEventSink*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        Add();
        return S_OK;
    }
    STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IPin* pin) override {
        disconnected.push_back(pin);
        return pin->Disconnect();
    }
    STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }
    STDMETHODIMP Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override {
        CAutoLock hold(&lock);
        events.push_back({code, param1, param2});
        return S_OK;
    }
    std::vector<TestEvent> Events() {
        CAutoLock hold(&lock);
        return events;
    }

    bool withSink = true;
    std::vector<IPin*> disconnected;

private:
    CCritSec lock;
    std::vector<TestEvent> events;
};

// ---- upstream pin ---------------------------------------------------------------------

// An output pin that offers a byte source through IAsyncReader (or not).
class CUpstreamPin : public CTestObject, public IPin {
public:
    explicit CUpstreamPin(IAsyncReader* reader) : reader_(reader) {
        if (reader_ != nullptr) reader_->AddRef();
    }
    ~CUpstreamPin() override {
        if (reader_ != nullptr) reader_->Release();
    }
    DMXTEST_IUNKNOWN
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IPin) {
            *ppv = static_cast<IPin*>(this);
            Add();
            return S_OK;
        }
        if (riid == IID_IAsyncReader && reader_ != nullptr) {
            *ppv = reader_;
            reader_->AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect() override { return S_OK; }
    STDMETHODIMP ConnectedTo(IPin** pin) override {
        *pin = nullptr;
        return VFW_E_NOT_CONNECTED;
    }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return VFW_E_NOT_CONNECTED; }
    STDMETHODIMP QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryDirection(PIN_DIRECTION* dir) override {
        *dir = direction;
        return S_OK;
    }
    STDMETHODIMP QueryId(LPWSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return S_OK; }
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    PIN_DIRECTION direction = PINDIR_OUTPUT;

private:
    IAsyncReader* reader_;  // counted
};

// The FLV byte stream type the test filter's input pin accepts.
inline void StreamType(AM_MEDIA_TYPE* mt) {
    DmxInitMediaType(mt);
    mt->majortype = MEDIATYPE_Stream;
    mt->subtype = FourccGuid(0x564C464B);  // KFLV
}

// ---- downstream pin -----------------------------------------------------------------

// An input pin that takes what it is given, like a renderer that never presents:
// it records every call, can block in Receive until a flush or a release, and can
// keep the samples it received (so that the upstream allocator runs dry).
class CDownstreamPin : public CTestObject, public IPin, public IMemInputPin {
public:
    ~CDownstreamPin() override {
        ReleaseKept();
        if (peer_ != nullptr) peer_->Release();
        if (offered != nullptr) offered->Release();
        if (notified != nullptr) notified->Release();
    }
    DMXTEST_IUNKNOWN
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IPin) {
            *ppv = static_cast<IPin*>(this);
        } else if (riid == IID_IMemInputPin && withMemInput) {
            *ppv = static_cast<IMemInputPin*>(this);
        } else {
            return E_NOINTERFACE;
        }
        Add();
        return S_OK;
    }
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return VFW_E_INVALID_DIRECTION; }
    STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override {
        if (peer_ != nullptr) return VFW_E_ALREADY_CONNECTED;
        if (FAILED(receiveResult)) return receiveResult;
        peer_ = connector;
        peer_->AddRef();
        DmxFreeMediaType(&type);
        DmxCopyMediaType(&type, mt);
        return S_OK;
    }
    STDMETHODIMP Disconnect() override {
        ++disconnects;
        if (peer_ == nullptr) return S_FALSE;
        peer_->Release();
        peer_ = nullptr;
        return S_OK;
    }
    STDMETHODIMP ConnectedTo(IPin** pin) override {
        *pin = peer_;
        if (peer_ == nullptr) return VFW_E_NOT_CONNECTED;
        peer_->AddRef();
        return S_OK;
    }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* mt) override { return DmxCopyMediaType(mt, &type); }
    STDMETHODIMP QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryDirection(PIN_DIRECTION* dir) override {
        *dir = direction;
        return S_OK;
    }
    STDMETHODIMP QueryId(LPWSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override {
        ++endOfStreams;
        return S_OK;
    }
    STDMETHODIMP BeginFlush() override {
        {
            CRuntimeAutoLock hold(gate_.Lock());
            flushing_ = true;
            gate_.Notify();
        }
        ++beginFlushes;
        ReleaseKept();
        return S_OK;
    }
    STDMETHODIMP EndFlush() override {
        {
            CRuntimeAutoLock hold(gate_.Lock());
            flushing_ = false;
        }
        ++endFlushes;
        return S_OK;
    }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override {
        ++newSegments;
        return S_OK;
    }

    STDMETHODIMP GetAllocator(IMemAllocator** allocator) override {
        *allocator = offered;
        if (offered == nullptr) return VFW_E_NO_ALLOCATOR;
        offered->AddRef();
        return S_OK;
    }
    STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override {
        ++notifyCalls;
        if (FAILED(notifyResult)) return notifyResult;
        if (onlyOffered && allocator != offered) return E_FAIL;
        allocator->AddRef();
        if (notified != nullptr) notified->Release();
        notified = allocator;
        notifiedReadOnly = readOnly;
        return S_OK;
    }
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    // S_FALSE while flushing; waits while blocking is set, until a flush or Unblock.
    // A wait of kBlockMs fails the test and the call (VFW_E_TIMEOUT).
    STDMETHODIMP Receive(IMediaSample* sample) override {
        if (!PassGate()) {
            ADD_FAILURE() << "Receive stayed blocked for " << kBlockMs << " ms";
            return VFW_E_TIMEOUT;
        }
        {
            CRuntimeAutoLock hold(gate_.Lock());
            if (flushing_) return S_FALSE;
        }
        if (probe) ProbeUpstream();
        if (keep) {
            sample->AddRef();
            CAutoLock hold(&lock_);
            kept_.push_back(sample);
        }
        ++received;
        return S_OK;
    }
    STDMETHODIMP ReceiveMultiple(IMediaSample**, LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveCanBlock() override { return S_OK; }

    void SetBlock(bool value) {
        CRuntimeAutoLock hold(gate_.Lock());
        block_ = value;
        gate_.Notify();
    }
    void Unblock() { SetBlock(false); }
    // Until a Receive is blocked, at most kWaitMs.
    bool WaitForBlocked() {
        CRuntimeAutoLock hold(gate_.Lock());
        return gate_.WaitFor([this] { return blocked_ > 0; }, kWaitMs);
    }
    bool WaitForReceived(int count) {
        return WaitUntil([&] { return received.load() >= count; });
    }
    bool WaitForEndOfStream(int count) {
        return WaitUntil([&] { return endOfStreams.load() >= count; });
    }
    void ReleaseKept() {
        std::vector<IMediaSample*> samples;
        {
            CAutoLock hold(&lock_);
            samples.swap(kept_);
        }
        for (IMediaSample* s : samples) s->Release();
    }
    IPin* Peer() const { return peer_; }

    // What renderers ask of the upstream pin from inside Receive, on its thread.
    void ProbeUpstream() {
        probeResults.push_back(peer_->QueryAccept(&type));
        AM_MEDIA_TYPE mt;
        probeResults.push_back(peer_->ConnectionMediaType(&mt));
        DmxFreeMediaType(&mt);
        PIN_INFO info{};
        probeResults.push_back(peer_->QueryPinInfo(&info));
        if (info.pFilter != nullptr) info.pFilter->Release();
        IQualityControl* quality = nullptr;
        probeResults.push_back(peer_->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&quality)));
        if (quality != nullptr) {
            probeResults.push_back(quality->Notify(nullptr, Quality{}));
            quality->Release();
        }
    }

    PIN_DIRECTION direction = PINDIR_INPUT;
    bool withMemInput = true;
    bool keep = false;
    bool probe = false;
    std::vector<HRESULT> probeResults;  // written on the delivering thread
    HRESULT receiveResult = S_OK;
    HRESULT notifyResult = S_OK;
    bool onlyOffered = false;           // NotifyAllocator refuses every allocator but offered
    IMemAllocator* offered = nullptr;   // counted
    IMemAllocator* notified = nullptr;  // counted
    BOOL notifiedReadOnly = TRUE;
    CDmxMediaType type;
    std::atomic<int> received{0}, endOfStreams{0}, beginFlushes{0}, endFlushes{0}, newSegments{0},
        disconnects{0}, notifyCalls{0};

private:
    // False when the wait for Unblock or a flush took kBlockMs.
    bool PassGate() {
        CRuntimeAutoLock hold(gate_.Lock());
        if (!block_ || flushing_) return true;
        ++blocked_;
        gate_.Notify();
        const bool released = gate_.WaitFor([this] { return !block_ || flushing_; }, kBlockMs);
        --blocked_;
        return released;
    }

    IPin* peer_ = nullptr;  // counted
    CRuntimeCondition gate_;  // guards block_, flushing_ and blocked_
    bool block_ = false;
    bool flushing_ = false;
    int blocked_ = 0;  // Receive calls waiting at the gate
    CCritSec lock_;  // guards kept_
    std::vector<IMediaSample*> kept_;
};

// ---- the filter and its output pin ------------------------------------------------

class CTestDmx;

// Delivers one-byte samples until `samplesPerRun` went out (-1: until a command is
// pending), then ends the stream: the shape of the real delivery run.
class CTestOutputPin : public CDmxOutputPin {
public:
    CTestOutputPin(CTestDmx* filter, int index, HRESULT* phr, LPCWSTR name);
    HRESULT Process() override;

    std::atomic<int> runs{0};
    std::atomic<int> delivered{0};
    std::atomic<int> samplesPerRun{-1};
};

// Records every hook call as "Name n"; each result is what the test sets.
class CTestDmx : public CDmxFilter {
public:
    explicit CTestDmx(int capacity = 2) : CDmxFilter(GUID_NULL, L"test", nullptr, nullptr, capacity) {}
    ~CTestDmx() override { RemoveAllOutputPins(); }

    std::vector<std::string> Calls() {
        CAutoLock hold(&lock_);
        return calls_;
    }
    void ClearCalls() {
        CAutoLock hold(&lock_);
        calls_.clear();
    }
    void Record(const char* name, int pin = -1) {
        CAutoLock hold(&lock_);
        calls_.push_back(pin < 0 ? std::string(name) : std::string(name) + " " + std::to_string(pin));
    }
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
        if (pin == 0) return mt->majortype == MEDIATYPE_Stream ? inputTypeResult : S_FALSE;
        return S_OK;
    }
    HRESULT SetPinMediaType(int pin, const AM_MEDIA_TYPE* mt) override {
        Record("SetPinMediaType", pin);
        return CDmxFilter::SetPinMediaType(pin, mt);
    }
    HRESULT DecidePinBufferSize(int pin, IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override {
        Record("DecidePinBufferSize", pin);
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
        sample->Release();
        if (hr != S_OK) return hr;
        ++delivered;
        if (CheckRequest(nullptr)) break;
    }
    DeliverEndOfStream();
    return S_OK;
}

// ---- a filter with its input connected to a byte source ----------------------------

// The test filter (one reference, the fixture's), its input pin connected to a
// memory byte source, and `outputs` reserved output slots linked to a test format.
class FilterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        liveObjects = DmxLiveObjectCount();
        filter = new CTestDmx();
        filter->AddRef();
        ASSERT_EQ(S_OK, CMemoryByteSource::Create(std::vector<BYTE>(64, 0), &source));
        upstream = new CUpstreamPin(source);
    }
    void TearDown() override {
        if (filter != nullptr) {
            filter->Stop();
            EXPECT_EQ(0u, filter->Release());
        }
        upstream->Release();
        EXPECT_EQ(1, source->References());
        source->Release();
        // Every object of the library is gone: DllCanUnloadNow could say yes.
        EXPECT_EQ(liveObjects, DmxLiveObjectCount());
    }

    IPin* InputPin() { return filter->PinAt(0); }
    // References to the byte source beyond the fixture's and the upstream pin's.
    LONG ExtraReaderRefs() const { return source->References() - 2; }
    HRESULT ConnectInput() {
        CDmxMediaType mt;
        StreamType(&mt);
        return InputPin()->ReceiveConnection(upstream, &mt);
    }
    // Reserves an output slot, links it to the format and returns the pin.
    CTestOutputPin* AddOutput() {
        EXPECT_EQ(S_OK, filter->AddOutputPin());
        CTestOutputPin* pin = filter->Output(filter->GetOutputPinCount() - 1);
        if (pin != nullptr) pin->SetStreamFormat(&format);
        return pin;
    }
    // A downstream pin connected to output pin `pin`.
    CDownstreamPin* ConnectOutput(CTestOutputPin* pin) {
        auto* down = new CDownstreamPin();
        EXPECT_EQ(S_OK, pin->Connect(down, nullptr));
        return down;
    }

    LONG liveObjects = 0;
    CTestDmx* filter = nullptr;
    CMemoryByteSource* source = nullptr;
    CUpstreamPin* upstream = nullptr;
    CTestFormat format;
};

}  // namespace dmxtest
