// The demultiplexer filter base: one pull-mode input pin (pin 0) and a fixed number
// of output pin slots (pins 1 ... capacity) that a derived filter fills once it has
// learned what the source holds. The pins decide little by themselves: their
// stream-related operations come to the virtual hooks below with the pin number, so
// a derived filter overrides hooks of this one class.
//
// The lock order of the filter and of every object it is made of: dshow's order
// (dshow/base_filter.h) with the demultiplexer's locks in their places (the other
// demux headers say what their locks guard and point here). A thread takes the locks
// it needs in this order, outermost first:
//  1. an enumerator's lock;
//  2. the filter lock or the receive lock (the input pin's pushed samples and end of
//     stream);
//  3. an output pin's thread access lock;
//  4. that pin's reader-flush lock (reader flush begin and end);
//  5. the leaves, inside which none of these locks is taken: dshow's (a worker's
//     command channel lock, the graph lock, a pin's link lock, the pool allocator's
//     lock) and the positions lock (CDmxSeeking), the link table's lock
//     (CTagLinkTable) and the pin-table lock.
// The output pins' workers take neither the filter lock nor a thread access lock;
// in their clean-up they take the reader-flush lock with nothing held.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "com/com_ref.h"
#include "dshow/base_filter.h"

class CBasePin;
class CDmxInputPin;
class CDmxOutputPin;
class CFlvStreamFormat;

class CDmxFilter : public CBaseFilter {
public:
    // capacity: the number of output pin slots, the derived filter's (none below 0).
    CDmxFilter(REFCLSID clsid, LPCWSTR objectName, IUnknown* outer, int capacity);
    // A derived filter whose output pins' workers use its own members must call
    // RemoveAllOutputPins() in its destructor, before those members go.
    ~CDmxFilter() override;

    // The pin count (output pins plus one) and pin n, created on first access.
    int PinCount() override;
    CBasePin* PinAt(int n) override;

    // IMediaFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;
    // The state at once, S_OK; the time-out is not used.
    STDMETHODIMP GetState(DWORD timeoutMs, FILTER_STATE* state) override;

    // EC_ERRORABORT to the graph with hr, and hr; S_OK and nothing while flushing.
    virtual HRESULT ReportStreamError(HRESULT hr);

    // Hooks, in slot order (defaults in the .cpp).
    virtual HRESULT PrepareStreaming();
    virtual HRESULT AfterStop();
    virtual HRESULT CheckPinMediaType(int pin, const AM_MEDIA_TYPE* mt);
    virtual HRESULT SetPinMediaType(int pin, const AM_MEDIA_TYPE* mt);
    virtual HRESULT GetPinMediaType(int pin, int position, AM_MEDIA_TYPE* mt);
    virtual HRESULT DecidePinBufferSize(int pin, IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props);
    virtual HRESULT CheckPinConnect(int pin, IPin* peer);
    virtual HRESULT CompletePinConnect(int pin, IPin* peer);
    virtual HRESULT BreakPinConnect(int pin);
    virtual HRESULT ReceivePinSample(int pin, IMediaSample* sample);
    virtual HRESULT PinEndOfStream(int pin);
    virtual HRESULT DeliverEndOfStreamAll();
    virtual HRESULT PinEndFlush(int pin);
    virtual HRESULT PinBeginFlush(int pin);
    virtual HRESULT DeliverNewSegmentAll(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    // One delivery run of output pin `pin` (n >= 1), on that pin's worker thread with
    // no lock held; it returns when the run ends (the end of the stream, a refused
    // delivery or a command for the worker). The default delivers nothing: E_NOTIMPL.
    virtual HRESULT PinProcess(int pin);
    // PINDIR_INPUT, PINDIR_OUTPUT, or -1 when there is no pin n (may create it).
    virtual LONG GetPinDirection(int n);
    // Reserves the next slot (E_FAIL when full); the pin object comes on first access.
    virtual HRESULT AddOutputPin();
    // Disconnects (through the graph, when in one) and drops every output pin.
    virtual HRESULT RemoveAllOutputPins();
    virtual CDmxInputPin* GetInputPin();
    // The input pin's reader with a reference added (the caller releases it), or null.
    virtual IAsyncReader* GetReader();
    virtual int GetOutputPinCount();
    // Output pin i (pin number i + 1), created on first access, or null; not counted.
    virtual CDmxOutputPin* GetOutputPin(int i);
    // Whether an output pin in the table is linked to format; creates no pin.
    bool HasOutputPinOf(const CFlvStreamFormat* format);
    // Makes the object for output slot i; the default is a CDmxOutputPin. Called
    // under the pin-table lock: it must take no lock.
    virtual CDmxOutputPin* NewOutputPin(int index, HRESULT* phr, LPCWSTR name);

    // Drops output pin i (no disconnection, no pin version change) and moves the
    // later pins down by one.
    void RemoveOutputPin(int i);

    CCritSec* FilterLock() { return &filterLock_; }
    CCritSec* ReceiveLock() { return &receiveLock_; }
    BOOL IsFlushing() const { return flushing_.load(); }
    int Capacity() const { return static_cast<int>(pinTable_.size()); }

private:
    CBasePin* InputPinAt();
    CBasePin* OutputPinAt(int i);
    // The connected output pins, taken under the table lock.
    std::vector<CComRef<CDmxOutputPin>> ConnectedOutputPins();
    void DropOutputPin(CComRef<CDmxOutputPin> pin);
    void DisconnectThroughGraph(IFilterGraph* graph, CDmxOutputPin* pin);

    CCritSec receiveLock_;
    CCritSec filterLock_;
    CCritSec pinTableLock_;
    std::unique_ptr<CDmxInputPin> inputPin_;  // shares the filter's count
    int outputPinCount_ = 0;
    // capacity entries: the first outputPinCount_ are the slots in use, each pin made
    // on first access.
    std::vector<CComRef<CDmxOutputPin>> pinTable_;
    std::atomic<BOOL> flushing_{FALSE};
};
