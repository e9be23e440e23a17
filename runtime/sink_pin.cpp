// The recording sink's input pin: its COM face, forwarding to the filter.
#include "runtime/sink_filter.h"

#include "runtime/runtime_text.h"

CSinkPin::CSinkPin(CSinkFilter* filter) : CComPart(filter->Identity()), filter_(filter) {}

IUnknown* CSinkPin::FindFace(REFIID riid) {
    // The single IUnknown that identifies the pin also serves as its IPin face.
    if (riid == IID_IPin) return Identity();
    // The cast selects the IMemInputPin base and its vtable; converting this straight to IUnknown*
    // would be ambiguous, since IPin derives from IUnknown too.
    if (riid == IID_IMemInputPin) return static_cast<IMemInputPin*>(this);
    return nullptr;
}

// An input pin does not start a connection; the output pin does, by calling ReceiveConnection
// here.
STDMETHODIMP CSinkPin::Connect(IPin*, const AM_MEDIA_TYPE*) { return VFW_E_INVALID_DIRECTION; }
STDMETHODIMP CSinkPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
    return filter_->PinReceiveConnection(connector, mt);
}
STDMETHODIMP CSinkPin::Disconnect() { return filter_->PinDisconnect(); }
STDMETHODIMP CSinkPin::ConnectedTo(IPin** pin) { return filter_->PinConnectedTo(pin); }
STDMETHODIMP CSinkPin::ConnectionMediaType(AM_MEDIA_TYPE* mt) { return filter_->PinConnectionMediaType(mt); }
STDMETHODIMP CSinkPin::QueryPinInfo(PIN_INFO* info) { return filter_->PinQueryPinInfo(info); }

STDMETHODIMP CSinkPin::QueryDirection(PIN_DIRECTION* dir) {
    if (dir == nullptr) return E_POINTER;
    *dir = PINDIR_INPUT;
    return S_OK;
}

STDMETHODIMP CSinkPin::QueryId(LPWSTR* id) { return RuntimeTaskString(filter_->pinName_, id); }
STDMETHODIMP CSinkPin::QueryAccept(const AM_MEDIA_TYPE* mt) { return filter_->PinQueryAccept(mt); }
STDMETHODIMP CSinkPin::EnumMediaTypes(IEnumMediaTypes** out) { return filter_->PinEnumMediaTypes(out); }
STDMETHODIMP CSinkPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
STDMETHODIMP CSinkPin::EndOfStream() { return filter_->PinEndOfStream(); }
STDMETHODIMP CSinkPin::BeginFlush() { return filter_->PinBeginFlush(); }
STDMETHODIMP CSinkPin::EndFlush() { return filter_->PinEndFlush(); }
STDMETHODIMP CSinkPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    return filter_->PinNewSegment(start, stop, rate);
}

STDMETHODIMP CSinkPin::GetAllocator(IMemAllocator** allocator) { return filter_->PinGetAllocator(allocator); }
STDMETHODIMP CSinkPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    return filter_->PinNotifyAllocator(allocator, readOnly);
}
STDMETHODIMP CSinkPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
    return filter_->PinGetAllocatorRequirements(props);
}
STDMETHODIMP CSinkPin::Receive(IMediaSample* sample) {
    // Null samples must take the PinReceive path, which answers E_POINTER, because ReceiveLean
    // dereferences the sample unchecked. The relaxed load reads just the flag and orders no other
    // data between threads.
    if (sample != nullptr && filter_->lean_.load(std::memory_order_relaxed)) return filter_->ReceiveLean(sample);
    return filter_->PinReceive(sample);
}

STDMETHODIMP CSinkPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
    if (samples == nullptr || processed == nullptr) return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    // Compares with S_OK rather than using SUCCEEDED, since S_FALSE (flushing, or after end of
    // stream) must also end the batch. With three samples and S_FALSE for the second, *processed
    // is 1 and the third is not delivered. A count of zero or less returns S_OK with *processed 0.
    for (LONG i = 0; i < count && hr == S_OK; ++i) {
        hr = Receive(samples[i]);
        if (hr == S_OK) ++*processed;
    }
    return hr;
}

// S_OK means Receive may block: PinReceive can sleep for the set delay or wait in
// WaitWhileBlocked.
STDMETHODIMP CSinkPin::ReceiveCanBlock() { return S_OK; }
