// A downstream input pin double that records every call and can block in Receive.
// Built on the Win32 primitives alone, so that the tests also run as Windows programs
// (under Wine): no standard-library threads or locks.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "com/auto_lock.h"
#include "com/condition.h"
#include "com/media_type.h"
#include "runtime/stream_rules.h"
#include "tests/support/test_object.h"
#include "tests/support/wait_until.h"

namespace dmxtest {

// A Receive the test blocked and never let go fails after this long instead of hanging.
constexpr DWORD kBlockMs = 30000;

// An input pin that takes what it is given, like a renderer that never presents:
// it records every call, can block in Receive until a flush or a release, and can
// keep the samples it received (so that the upstream allocator runs dry). It checks
// the stream rules with the same class as the runtime's sink filter (CStreamRules)
// and fails the test for a broken one when it goes. It is written on CTestObject, not
// on our DirectShow base classes, on purpose: it checks those classes, so it must not
// share their faults.
class CDownstreamPin : public CTestObject<IPin, IMemInputPin> {
public:
    ~CDownstreamPin() override {
        for (const std::string& v : rules.Violations()) ADD_FAILURE() << "downstream pin: " << v;
        ReleaseKept();
        if (peer_ != nullptr) peer_->Release();
        if (offered != nullptr) offered->Release();
        if (notified != nullptr) notified->Release();
    }
    IUnknown* FindFace(REFIID riid) override {
        if (riid == IID_IPin) return Identity();
        if (riid == IID_IMemInputPin && withMemInput) return static_cast<IMemInputPin*>(this);
        return nullptr;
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
        if (!rules.Flushing()) rules.EndOfStream();
        ++endOfStreams;
        return S_OK;
    }
    STDMETHODIMP BeginFlush() override {
        rules.BeginFlush();
        {
            CAutoLock hold(gate_.Lock());
            flushing_ = true;
            gate_.Notify();
        }
        ++beginFlushes;
        ReleaseKept();
        return S_OK;
    }
    STDMETHODIMP EndFlush() override {
        rules.EndFlush();
        {
            CAutoLock hold(gate_.Lock());
            flushing_ = false;
        }
        ++endFlushes;
        return S_OK;
    }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override {
        rules.NewSegment();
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
            CAutoLock hold(gate_.Lock());
            if (flushing_) return S_FALSE;
        }
        if (rules.Admit() == S_OK) rules.Sample(Seen(sample));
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

    static SinkSample Seen(IMediaSample* sample) {
        SinkSample s{};
        s.timeResult = sample->GetTime(&s.start, &s.stop);
        s.syncPoint = sample->IsSyncPoint() == S_OK;
        s.discontinuity = sample->IsDiscontinuity() == S_OK;
        s.preroll = sample->IsPreroll() == S_OK;
        s.size = sample->GetActualDataLength();
        return s;
    }
    void SetBlock(bool value) {
        CAutoLock hold(gate_.Lock());
        block_ = value;
        gate_.Notify();
    }
    void Unblock() { SetBlock(false); }
    // Until a Receive is blocked, at most kWaitMs.
    bool WaitForBlocked() {
        CAutoLock hold(gate_.Lock());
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
    // The stream rules, checked on every call; a broken one fails the test when the pin
    // goes. The owner starts each run after the first (StartRun), as a filter's state
    // change would.
    CStreamRules rules;
    void StartRun() { rules.StartRun(); }
    std::atomic<int> received{0}, endOfStreams{0}, beginFlushes{0}, endFlushes{0}, newSegments{0}, disconnects{0},
        notifyCalls{0};

private:
    // False when the wait for Unblock or a flush took kBlockMs.
    bool PassGate() {
        CAutoLock hold(gate_.Lock());
        if (!block_ || flushing_) return true;
        ++blocked_;
        gate_.Notify();
        const bool released = gate_.WaitFor([this] { return !block_ || flushing_; }, kBlockMs);
        --blocked_;
        return released;
    }

    IPin* peer_ = nullptr;  // counted
    CCondition gate_;       // guards block_, flushing_ and blocked_
    bool block_ = false;
    bool flushing_ = false;
    int blocked_ = 0;  // Receive calls waiting at the gate
    CCritSec lock_;    // guards kept_
    std::vector<IMediaSample*> kept_;
};

}  // namespace dmxtest
