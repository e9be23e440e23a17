// The demultiplexer's output pin: one elementary stream, its media type from the
// linked stream format, its connection decisions and buffer sizing through the
// filter's hooks (pin number = index + 1), an IMediaSeeking face that forwards to
// the filter, and the fields the delivery run works with.
//
// Identity: IUnknown, IPin, IQualityControl and IMediaSeeking share the pin's own
// reference count (not the filter's). It starts at 1, the filter's pin table's. The
// count is changed with indivisible operations rather than under the filter lock:
// downstream filters add and drop references on our worker thread (quality
// messages), and a pin that outlives its filter has no filter lock left.
//
// The pin may outlive its filter (the graph or a downstream pin may still hold it):
// the filter detaches it when it drops it (DetachFromFilter), and from then on the
// pin answers without touching the filter.
#pragma once

#include <atomic>
#include <vector>

#include "com/media_type.h"

#include "demux/dmx_stream_pin.h"
#include "formats/stream_format.h"

class CDmxOutputPin : public CDmxStreamPin {
public:
    CDmxOutputPin(CDmxFilter* filter, int index, HRESULT* phr, LPCWSTR name);
    ~CDmxOutputPin() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;
    // The IUnknown of every face (IPin, IQualityControl, IMediaSeeking).
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return NonDelegatingQueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return NonDelegatingAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return NonDelegatingRelease(); }

    // S_OK for the stream's own type, S_FALSE for any other; E_UNEXPECTED without a
    // stream format.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* mt) override;
    HRESULT CheckConnect(IPin* peer) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* peer) override;
    // The stream format's media type; E_UNEXPECTED without one.
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* mt) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;
    // Quality messages are ignored.
    STDMETHODIMP Notify(IBaseFilter* sender, Quality q) override;

    // One delivery run: the filter's PinProcess hook for this pin; E_UNEXPECTED once
    // detached.
    HRESULT Process() override;

    // Replaces the pin's name; E_OUTOFMEMORY leaves it without one.
    HRESULT Rename(LPCWSTR name);

    // Called by the filter before it drops the pin: ends the worker, breaks a
    // connection that still exists on this side, and forgets the filter. Later calls
    // into the pin answer as for a pin without a filter.
    void DetachFromFilter();

    // The owning filter (not counted), or null once detached. The worker may use it
    // while it runs: the filter ends the worker before it lets go of the pin.
    CDmxFilter* Filter() const { return filter_; }
    int PinIndex() const { return pinIndex_; }
    int PinNumber() const { return pinIndex_ + 1; }
    // The filter moved the pin to another table entry.
    void SetPinIndex(int index) { pinIndex_ = index; }

    CFlvStreamFormat* StreamFormat() const { return streamFormat_; }
    // Links the stream format (not owned, must outlive the pin's use of it).
    void SetStreamFormat(CFlvStreamFormat* format);
    LONG MaxSampleSize() const { return maxSampleSize_; }
    void SetMaxSampleSize(LONG size) { maxSampleSize_ = size; }

    // Raised for a position change without flush; cleared by Process at each start.
    std::atomic<BOOL> restart_{FALSE};
    // The delivery run's own fields, used on the worker thread only.
    double rate_ = 1.0;
    LONGLONG sampleCounter_ = 0;
    // The media type the connected pin has now: empty for the connection's own, else
    // the last one a delivered sample carried. Kept across runs, forgotten with the
    // connection.
    CDmxMediaType deliveredType_;
    // The positions of the codec configs (tags that describe the format) the runs
    // met, ascending, for the type in force at a new start; at most kMaxFormatTags.
    std::vector<LONGLONG> formatTags_;
    static constexpr size_t kMaxFormatTags = 4096;

private:
    CDmxFilter* filter_;  // not counted; null once detached
    int pinIndex_;
    LONG maxSampleSize_ = 0;
    CFlvStreamFormat* streamFormat_ = nullptr;  // not owned
};
