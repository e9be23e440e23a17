// The recording sink's input pin: its COM face, forwarding to the filter.
#include "runtime/sink_filter.h"

#include "runtime/runtime_text.h"

STDMETHODIMP CSinkPin::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPin) {
        *ppv = static_cast<IPin*>(this);
    } else if (riid == IID_IMemInputPin) {
        *ppv = static_cast<IMemInputPin*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CSinkPin::AddRef() { return m_filter->AddRef(); }
STDMETHODIMP_(ULONG) CSinkPin::Release() { return m_filter->Release(); }

STDMETHODIMP CSinkPin::Connect(IPin*, const AM_MEDIA_TYPE*) { return VFW_E_INVALID_DIRECTION; }
STDMETHODIMP CSinkPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
    return m_filter->PinReceiveConnection(connector, mt);
}
STDMETHODIMP CSinkPin::Disconnect() { return m_filter->PinDisconnect(); }
STDMETHODIMP CSinkPin::ConnectedTo(IPin** pin) { return m_filter->PinConnectedTo(pin); }
STDMETHODIMP CSinkPin::ConnectionMediaType(AM_MEDIA_TYPE* mt) { return m_filter->PinConnectionMediaType(mt); }
STDMETHODIMP CSinkPin::QueryPinInfo(PIN_INFO* info) { return m_filter->PinQueryPinInfo(info); }

STDMETHODIMP CSinkPin::QueryDirection(PIN_DIRECTION* dir) {
    if (dir == nullptr) return E_POINTER;
    *dir = PINDIR_INPUT;
    return S_OK;
}

STDMETHODIMP CSinkPin::QueryId(LPWSTR* id) { return RuntimeTaskString(m_filter->m_pinName, id); }
STDMETHODIMP CSinkPin::QueryAccept(const AM_MEDIA_TYPE* mt) { return m_filter->PinQueryAccept(mt); }
STDMETHODIMP CSinkPin::EnumMediaTypes(IEnumMediaTypes** out) { return m_filter->PinEnumMediaTypes(out); }
STDMETHODIMP CSinkPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
STDMETHODIMP CSinkPin::EndOfStream() { return m_filter->PinEndOfStream(); }
STDMETHODIMP CSinkPin::BeginFlush() { return m_filter->PinBeginFlush(); }
STDMETHODIMP CSinkPin::EndFlush() { return m_filter->PinEndFlush(); }
STDMETHODIMP CSinkPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    return m_filter->PinNewSegment(start, stop, rate);
}

STDMETHODIMP CSinkPin::GetAllocator(IMemAllocator** allocator) { return m_filter->PinGetAllocator(allocator); }
STDMETHODIMP CSinkPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    return m_filter->PinNotifyAllocator(allocator, readOnly);
}
STDMETHODIMP CSinkPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
    return m_filter->PinGetAllocatorRequirements(props);
}
STDMETHODIMP CSinkPin::Receive(IMediaSample* sample) {
    if (sample != nullptr && m_filter->m_lean.load(std::memory_order_relaxed)) return m_filter->ReceiveLean(sample);
    return m_filter->PinReceive(sample);
}

STDMETHODIMP CSinkPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
    if (samples == nullptr || processed == nullptr) return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    for (LONG i = 0; i < count && hr == S_OK; ++i) {
        hr = Receive(samples[i]);
        if (hr == S_OK) ++*processed;
    }
    return hr;
}

STDMETHODIMP CSinkPin::ReceiveCanBlock() { return S_OK; }
