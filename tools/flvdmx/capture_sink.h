// The downstream end of each output pin: a sink filter with one input pin that takes
// any media type, uses the upstream pin's allocator and hands every call a renderer
// would see (new segment, sample, end of stream) to an observer as it happens. It keeps
// nothing of the samples, so a file of any length streams through in constant memory.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/platform.h"

// Receives the calls of one or more sink pins; called on the upstream pins' streaming
// threads (one per pin, at the same time), so it must be safe for that. The sample is
// valid only for the call.
class ISinkObserver {
public:
    virtual void OnNewSegment(int pin, REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
    // n counts the samples this pin received since it went active, from 0.
    virtual void OnSample(int pin, LONGLONG n, IMediaSample* sample) = 0;
    virtual void OnEndOfStream(int pin) = 0;

protected:
    ~ISinkObserver() = default;
};

class CCaptureSink;

// The sink's input pin. It shares the sink filter's reference count and identity of
// ownership: the filter holds it as a member.
class CCapturePin final : public IPin, public IMemInputPin {
public:
    CCapturePin(CCaptureSink* filter, int index, ISinkObserver* observer);
    ~CCapturePin();

    // IUnknown: IUnknown, IPin and IMemInputPin; the count is the filter's.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IPin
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

    // IMemInputPin: no allocator of its own (the upstream pin brings one, as with the
    // system's renderers); Receive never blocks.
    STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
    STDMETHODIMP ReceiveCanBlock() override;

    // What the connection agreed, for the reports (valid while connected).
    const AM_MEDIA_TYPE& MediaType() const { return mediaType_; }
    const std::vector<BYTE>& FormatBlock() const { return format_; }
    // The allocator properties in force when the upstream pin announced its allocator.
    const ALLOCATOR_PROPERTIES& Buffers() const { return buffers_; }
    bool IsConnected() const { return connector_ != nullptr; }

    // Filter state changes; from Stopped, the sample count starts again at 0.
    void SetActive(bool active);

private:
    void ReleaseConnection();

    CCaptureSink* filter_;     // not owned: owns this pin
    int index_;
    ISinkObserver* observer_;  // not owned, must outlive the pin
    IPin* connector_ = nullptr;            // counted while connected
    IMemAllocator* allocator_ = nullptr;   // counted while connected
    AM_MEDIA_TYPE mediaType_{};            // pbFormat points into format_
    std::vector<BYTE> format_;
    ALLOCATOR_PROPERTIES buffers_{};
    std::atomic<bool> active_{false};
    std::atomic<bool> flushing_{false};
    LONGLONG received_ = 0;  // touched only by the one streaming thread that delivers here
};

// The sink filter: one input pin, reference counted, never in a graph of its own.
class CCaptureSink final : public IBaseFilter {
public:
    // A new sink with one reference for the caller; null when out of memory.
    static CCaptureSink* Create(int index, ISinkObserver* observer);

    CCapturePin* Pin() { return &pin_; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;
    STDMETHODIMP GetState(DWORD timeout, FILTER_STATE* state) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;
    STDMETHODIMP EnumPins(IEnumPins** out) override;
    STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* info) override;

private:
    CCaptureSink(int index, ISinkObserver* observer);
    ~CCaptureSink() = default;

    std::atomic<ULONG> references_{1};
    std::atomic<int> state_{State_Stopped};
    CCapturePin pin_;
};
