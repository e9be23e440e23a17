// A recording sink: a filter with one input pin that takes whatever is delivered to
// it like a renderer would, records every call and checks the stream rules on every
// call. Tests set its behaviour: refuse deliveries, block in Receive, consume slowly,
// offer an allocator.
#pragma once

#include "com/auto_lock.h"
#include "com/com_object.h"
#include "com/com_ref.h"
#include "com/condition.h"
#include "platform/platform.h"
#include "runtime/sink_records.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class CSinkFilter;

// The input pin: IPin and IMemInputPin. It shares its filter's reference count and
// forwards everything to the filter, which holds the state.
class CSinkPin final : public CComPart<IPin, IMemInputPin> {
public:
    explicit CSinkPin(CSinkFilter* filter);

    // IPin. ReceiveConnection checks, in order: E_POINTER, VFW_E_ALREADY_CONNECTED,
    // VFW_E_NOT_STOPPED, VFW_E_INVALID_DIRECTION, VFW_E_TYPE_NOT_ACCEPTED. Connect
    // gives VFW_E_INVALID_DIRECTION (an input pin never connects).
    STDMETHODIMP Connect(IPin* receiver, const AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* dir) override;
    STDMETHODIMP QueryId(LPWSTR* id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** out) override;
    STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // IMemInputPin. GetAllocator gives VFW_E_NO_ALLOCATOR and GetAllocatorRequirements
    // E_NOTIMPL, as the system's renderers do, unless the test set otherwise.
    // Receive: VFW_E_WRONG_STATE while stopped, S_FALSE while flushing or after end of
    // stream, else the behaviour set (S_OK by default). ReceiveCanBlock: S_OK.
    STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
    STDMETHODIMP ReceiveCanBlock() override;

private:
    // IUnknown answers IPin and IMemInputPin.
    IUnknown* FindFace(REFIID riid) override;

    CSinkFilter* filter_;  // not owned: owns this pin
};

// Receives each accepted sample's record and payload on the delivering thread,
// outside the sink's lock (for tools that hash or write samples as they come).
using SinkSampleObserver = std::function<void(const SinkSample& sample, const BYTE* data)>;

// Told of what a sink accepted, as it comes: on the delivering thread, outside the
// sink's lock, once the call has been checked against the stream rules. Several sinks
// may report to one observer at once (one streaming thread each), so it must be safe
// for that. sink is the number given with SetStreamObserver.
class ISinkStreamObserver {
public:
    virtual void OnNewSegment(int sink, REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
    // n counts the samples the sink accepted since it last left Stopped, from 0. seen is
    // what the sink read of the sample (without bytes); data its payload, null when it
    // is empty. The sample and data are valid only for the call.
    virtual void OnSample(int sink, LONGLONG n, IMediaSample* sample, const SinkSample& seen, const BYTE* data) = 0;
    // An end of stream accepted while paused or running (not one dropped by a flush).
    virtual void OnEndOfStream(int sink) = 0;

protected:
    ~ISinkStreamObserver() = default;
};

// The filter. Created with a reference count of 1, owned by the creator.
//
// Threads: the pin's streaming calls come on the upstream filter's worker threads;
// state changes and the test's setters and readers on any other thread. Everything
// is guarded by one lock, which is never held while the sink calls out (to the graph,
// the upstream pin or the observer). A blocked Receive is released by
// ReleaseBlocked(), by BeginFlush (it then answers S_OK) and by Stop (it then answers
// VFW_E_WRONG_STATE).
class CSinkFilter final : public CComObject<IBaseFilter> {
public:
    explicit CSinkFilter(LPCWSTR pinName = L"Input");

    STDMETHODIMP GetClassID(CLSID* clsid) override;  // GUID_NULL: the sink has no class

    // IMediaFilter. Pause from Stopped starts a new run (the stream rules start
    // afresh); Run from Stopped pauses first; Run sends EC_COMPLETE when end of stream
    // came while paused. GetState never blocks and reports the commanded state (see
    // SetReportPreroll).
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;
    STDMETHODIMP GetState(DWORD timeout, FILTER_STATE* state) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;

    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins** out) override;
    STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* info) override;

    // The input pin (not counted: lives as long as the filter).
    CSinkPin* InputPin() { return &pin_; }

    // ---- behaviour (any thread, any time) ----
    // The type to accept (major, sub and format type; GUID_NULL in it is a wildcard)
    // and to offer from EnumMediaTypes; null accepts every type and offers none.
    void SetAcceptedType(const AM_MEDIA_TYPE* mt);
    // From now on, Receive answers hr once `after` more samples have been answered
    // S_OK (hr = S_OK restores normal delivery). The sample is recorded either way.
    void SetReceiveResult(HRESULT hr, size_t after = 0);
    // Every Receive blocks until released (see the class comment).
    void SetBlockReceive(bool block);
    // Like a renderer: Receive blocks while the sink is paused, until Run, a flush or
    // Stop.
    void SetBlockWhilePaused(bool block);
    // Like a renderer: while paused, GetState answers VFW_S_STATE_INTERMEDIATE until a
    // sample or end of stream came in this run (or since the last flush).
    void SetReportPreroll(bool report);
    // Like a downstream filter with a queue: the last `count` accepted samples stay
    // referenced after Receive returns (0, the default: none), so the sender's
    // allocator can run dry. They are let go at BeginFlush, Stop, ReleaseHeld() or a
    // smaller count.
    void SetHoldSamples(size_t count);
    void ReleaseHeld();
    size_t HeldCount() const;
    // Releases every Receive blocked now.
    void ReleaseBlocked();
    // Sleeps this long in every accepted Receive (a slow consumer).
    void SetSampleDelay(DWORD ms);
    // Offer an allocator from GetAllocator (the system memory allocator, created at
    // the first request), and requirements from GetAllocatorRequirements (null: none).
    void SetOfferAllocator(bool offer);
    void SetAllocatorRequirements(const ALLOCATOR_PROPERTIES* props);
    // NotifyAllocator answers hr (after recording the allocator when hr succeeds).
    void SetNotifyAllocatorResult(HRESULT hr);
    // Send EC_COMPLETE to the graph at end of stream while running (default on).
    void SetSendCompletion(bool send);
    // Call back into the upstream pin as the system's renderers do: IQualityControl
    // Notify on every sample, IMediaSeeking GetStopPosition at end of stream.
    void SetProbeUpstream(bool probe);
    void SetChecks(unsigned checks);
    // At most this many payload bytes are kept over all samples (default 64 MiB);
    // later samples keep their size and hash only.
    void SetByteBudget(size_t bytes);
    void SetSampleObserver(SinkSampleObserver observer);
    // Every accepted call goes to observer (not owned, must outlive the sink's
    // streaming; null for none) as `sink`. Set while stopped.
    void SetStreamObserver(ISinkStreamObserver* observer, int sink);
    // Off: no call, sample or segment is recorded and no payload is hashed, so a tool
    // streams a file of any length through the sink in constant memory, and Receive
    // takes a short path that only checks the stream rules (their violations are kept)
    // and tells the stream observer: the delivery behaviours above (results, blocks,
    // delays, held samples, probes, the sample observer) are not applied, and
    // SinkSample::hasMediaType is not read (ask the sample). On by default; set while
    // stopped.
    void SetKeepRecords(bool keep);

    // ---- what came (copies, any thread) ----
    std::vector<SinkCall> Calls() const;
    std::vector<SinkSample> Samples() const;
    std::vector<SinkSegment> Segments() const;
    std::vector<std::string> Violations() const;
    size_t SampleCount() const;
    // End-of-stream calls accepted while paused or running.
    size_t EndOfStreamCount() const;
    size_t CountCalls(SinkCallKind kind) const;
    // Receive calls blocked right now.
    size_t BlockedCount() const;
    IMemAllocator* NotifiedAllocator() const;  // not counted; null before NotifyAllocator
    BOOL NotifiedReadOnly() const;
    bool IsConnected() const;
    FILTER_STATE State() const;
    // Forgets every record but the broken rules (the settings stay): a test graph
    // reports those at its end, whatever the test cleared in between.
    void ClearRecords();
    // Forgets the broken rules, for a test that breaks them on purpose.
    void ClearViolations();

    // ---- waits (false on time-out) ----
    bool WaitForSamples(size_t count, DWORD timeoutMs);
    bool WaitForEndOfStream(DWORD timeoutMs, size_t count = 1);
    bool WaitForCalls(SinkCallKind kind, size_t count, DWORD timeoutMs);
    bool WaitForBlocked(size_t count, DWORD timeoutMs);

private:
    friend class CSinkPin;
    struct Data;
    ~CSinkFilter() override;

    // IUnknown answers IPersist, IMediaFilter and IBaseFilter.
    IUnknown* FindFace(REFIID riid) override;

    [[nodiscard]] HRESULT PinReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt);
    [[nodiscard]] HRESULT PinDisconnect();
    [[nodiscard]] HRESULT PinConnectedTo(IPin** pin);
    [[nodiscard]] HRESULT PinConnectionMediaType(AM_MEDIA_TYPE* mt);
    [[nodiscard]] HRESULT PinQueryPinInfo(PIN_INFO* info);
    [[nodiscard]] HRESULT PinQueryAccept(const AM_MEDIA_TYPE* mt);
    [[nodiscard]] HRESULT PinEnumMediaTypes(IEnumMediaTypes** out);
    [[nodiscard]] HRESULT PinEndOfStream();
    [[nodiscard]] HRESULT PinBeginFlush();
    [[nodiscard]] HRESULT PinEndFlush();
    [[nodiscard]] HRESULT PinNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    [[nodiscard]] HRESULT PinGetAllocator(IMemAllocator** allocator);
    [[nodiscard]] HRESULT PinNotifyAllocator(IMemAllocator* allocator, BOOL readOnly);
    [[nodiscard]] HRESULT PinGetAllocatorRequirements(ALLOCATOR_PROPERTIES* props);
    [[nodiscard]] HRESULT PinReceive(IMediaSample* sample);
    // What Receive does outside the lock with a sample it took.
    struct Accepted {
        SinkSample seen;  // the record, without its bytes
        const BYTE* data = nullptr;
        size_t index = 0;
        size_t callIndex = 0;
        LONGLONG runIndex = 0;
        SinkSampleObserver observer;
        ISinkStreamObserver* streamObserver = nullptr;
        int streamSink = 0;
        DWORD delay = 0;
        bool mayBlock = false;               // a block was set when the sample came
        CComRef<IPin> probe;                 // the upstream pin, when probing
        std::vector<IMediaSample*> dropped;  // held samples pushed out by this one (counted)
    };
    [[nodiscard]] HRESULT AcceptSample(IMediaSample* sample, Accepted* a);
    // Receive with records off (see SetKeepRecords).
    [[nodiscard]] HRESULT ReceiveLean(IMediaSample* sample);
    // Caller holds the lock: the held samples beyond keep, to be released (by
    // ReleaseSamples) once the lock is let go.
    std::vector<IMediaSample*> TakeHeld(size_t keep);
    static void ReleaseSamples(const std::vector<IMediaSample*>& samples);
    size_t CountCallsLocked(SinkCallKind kind) const;
    void ChangeState(FILTER_STATE to);
    SinkSample ReadSample(IMediaSample* sample, const BYTE** data);
    [[nodiscard]] HRESULT WaitWhileBlocked(HRESULT result, size_t sampleIndex, size_t callIndex);
    // cond_.WaitFor, counted in the waiters the sample path looks at; lock held.
    template <typename Ready>
    bool WaitLocked(Ready ready, DWORD timeoutMs);
    void SendCompletion();
    void ProbeOnSample(IPin* peer, const SinkSample& s);
    void ProbeAtEnd(IPin* peer);

    std::atomic<bool> lean_{false};  // records off: Receive takes ReceiveLean
    std::wstring pinName_;
    Data* data_;  // owned; everything below the COM face, guarded by cond_
    mutable CCondition cond_;
    CSinkPin pin_{this};
};
