// The player's sink: a renderer-like filter with one input pin that records, in the
// shared output log, every call its upstream output pin makes on it. Built on our
// DirectShow base classes (dshow/), as the filter is. It keeps no allocator of its own
// (the upstream pin brings one, as with the system's renderers), never waits for a
// clock, raises EC_COMPLETE at end of stream like a renderer, and passes IMediaSeeking
// on to the pin it is connected to.
//
// The stream rules are checked on every call with the runtime's rules class (the one
// every checking sink uses, runtime/stream_rules.h); a breach is written to stderr
// and counted (Violations), so that the player fails loudly.
//
// Locks: one, the filter lock (lock_), which is also the pin's; never held while a
// held sample waits, while EC_COMPLETE goes to the graph, or while a call goes
// upstream.
#pragma once

#include <string>

#include "dshow/base_filter.h"
#include "runtime/stream_rules.h"
#include "tools/flvgraph/com_util.h"
#include "tools/flvgraph/output_log.h"

class RecordSink final : public CBaseFilter, public IAMFilterMiscFlags, public IMediaSeeking {
public:
    // A new sink with one reference for the caller, or null. holdAt: the sample number
    // (in a run) at which Receive blocks until ReleaseHold, a flush or Stop; negative
    // for never.
    static RecordSink* Create(OutputLog* log, bool hash, long long holdAt);

    // Observations for the application thread.
    bool AtEndOfStream();
    bool IsHeld();
    DWORD IdleMilliseconds();  // since the last call from upstream, as seen by the caller's looks
    bool HasAllocator(ALLOCATOR_PROPERTIES* props);
    std::string PinName();  // the upstream pin's name, known once connected
    long Violations();
    IPin* InputPin();  // not counted
    void ReleaseHold();

    // IUnknown: the filter's identity, from CBaseFilter.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }
    // Adds IAMFilterMiscFlags and IMediaSeeking to the filter's interfaces.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMediaFilter: the base's state machine; a start from Stopped begins a new run.
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;
    // IAMFilterMiscFlags
    STDMETHODIMP_(ULONG) GetMiscFlags() override;
    // IMediaSeeking: every call goes to the connected upstream pin.
    STDMETHODIMP GetCapabilities(DWORD* caps) override;
    STDMETHODIMP CheckCapabilities(DWORD* caps) override;
    STDMETHODIMP IsFormatSupported(const GUID* format) override;
    STDMETHODIMP QueryPreferredFormat(GUID* format) override;
    STDMETHODIMP GetTimeFormat(GUID* format) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* format) override;
    STDMETHODIMP SetTimeFormat(const GUID* format) override;
    STDMETHODIMP GetDuration(LONGLONG* duration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* stop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* current) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                   const GUID* sourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override;
    STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    STDMETHODIMP SetRate(double rate) override;
    STDMETHODIMP GetRate(double* rate) override;
    STDMETHODIMP GetPreroll(LONGLONG* preroll) override;

    // CBaseFilter: the one input pin.
    int PinCount() override { return 1; }
    CBasePin* PinAt(int n) override;

private:
    class Pin;
    friend class Pin;

    RecordSink(OutputLog* log, bool hash, long long holdAt);
    ~RecordSink() override;
    [[nodiscard]] HRESULT UpstreamSeeking(CComRef<IMediaSeeking>& out);
    void Violation(const char* what);
    void StartRunLocked();
    void NotifyComplete();

    // Calls from the pin, each after the base pin's own part.
    void OnConnected(IPin* peer);
    [[nodiscard]] HRESULT OnReceive(IMediaSample* sample);
    [[nodiscard]] HRESULT OnEndOfStream();
    void OnBeginFlush();
    void OnEndFlush();
    void OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    void OnNotifyAllocator(const ALLOCATOR_PROPERTIES& props);
    void OnDisconnected();
    void Touch();
    void Record(OutputRecord r);

    OutputLog* log_;  // not owned, must outlive the sink
    const bool hash_;
    const long long holdAt_;

    CCritSec lock_;  // the filter and pin lock; guards everything below
    Pin* pin_;       // owned; shares this filter's count
    bool hasAllocator_ = false;
    ALLOCATOR_PROPERTIES props_{};
    std::string pinName_;
    CStreamRules rules_;            // the run's stream rules and the broken ones
    bool completePending_ = false;  // end of stream came while paused
    bool holdDone_ = false;
    bool held_ = false;
    long long count_ = 0;
    long violations_ = 0;          // the sink's own (a hold never released), beside the rules' ones
    unsigned long calls_ = 0;      // calls from upstream (Touch)
    unsigned long callsSeen_ = 0;  // calls_ when IdleMilliseconds last looked
    DWORD lastCall_ = 0;           // the clock when that look saw calls_ move
    Event release_{true};          // ReleaseHold
    Event unblock_{true};          // flush or Stop
};
