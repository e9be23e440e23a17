/*
 * Connects to a downstream IMemInputPin, settles an allocator with it and pushes samples and
 * stream events to it. CheckConnect fetches the interface, CompleteConnect negotiates through it
 * and BreakConnect drops both, so the hooks depend on that order. Samples go through the kept
 * IMemInputPin, while end of stream, flushes and new segments go to the connected IPin. The
 * deliveries take no lock here and count on the connection staying in place while they run.
 */
#include "dshow/base_output_pin.h"

#include "com/auto_lock.h"
#include "dshow/base_filter.h"
#include "dshow/pool_allocator.h"

#include <new>

CBaseOutputPin::CBaseOutputPin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name,
                               LONG initialCount)
    : CBasePin(objectName, filter, lock, phr, name, PINDIR_OUTPUT, initialCount) {}

CBaseOutputPin::~CBaseOutputPin() = default;

HRESULT CBaseOutputPin::CheckConnect(IPin* peer) {
    HRESULT hr = CBasePin::CheckConnect(peer);
    if (FAILED(hr)) return hr;
    CComRef<IMemInputPin> input;
    hr = peer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(input.Out()));
    if (FAILED(hr)) return hr;
    if (!input) return E_NOINTERFACE;
    // Kept only once the direction and the interface are both right. If a later step of the
    // attempt fails, BreakConnect releases it.
    inputPin_ = std::move(input);
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
    if (!inputPin_) return E_UNEXPECTED;
    return DecideAllocator(inputPin_.Get(), &allocator_);
}

HRESULT CBaseOutputPin::BreakConnect() {
    ReleaseAllocator();
    inputPin_.Reset();
    return S_OK;
}

void CBaseOutputPin::ReleaseAllocator() { allocator_.Reset(); }

HRESULT CBaseOutputPin::Active() { return allocator_ ? allocator_->Commit() : VFW_E_NO_ALLOCATOR; }

HRESULT CBaseOutputPin::Inactive() { return allocator_ ? allocator_->Decommit() : VFW_E_NO_ALLOCATOR; }

// Our own pool first: it costs no kernel call per sample, where the system's
// allocator under Wine costs two. A downstream pin that refuses it in NotifyAllocator
// gets its own allocator; then, when it has none or any step fails, the system's.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, CComRef<IMemAllocator>* allocator) {
    ALLOCATOR_PROPERTIES required = {};
    pin->GetAllocatorRequirements(&required);  // E_NOTIMPL: no requirements
    // An alignment of 0 becomes 1, which any address meets; a request for 16 stays 16.
    if (required.cbAlign == 0) required.cbAlign = 1;

    // When memory runs out the pool is null and the negotiation moves on to downstream's
    // allocator.
    const CComRef<IMemAllocator> pool(new (std::nothrow) CPoolAllocator());
    if (pool && SUCCEEDED(TryAllocator(pin, pool.Get(), required))) {
        *allocator = pool;
        return S_OK;
    }
    CComRef<IMemAllocator> offered;
    HRESULT hr = pin->GetAllocator(offered.Out());
    if (SUCCEEDED(hr) && offered) {
        hr = TryAllocator(pin, offered.Get(), required);
        if (SUCCEEDED(hr)) {
            *allocator = std::move(offered);
            return S_OK;
        }
    }
    CComRef<IMemAllocator> system;
    hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                          reinterpret_cast<void**>(system.Out()));
    // Success with a null pointer is turned into an error, so S_OK from here means that there is
    // an allocator.
    if (FAILED(hr) || !system) return FAILED(hr) ? hr : E_NOINTERFACE;
    hr = TryAllocator(pin, system.Get(), required);
    // The caller sees the error of this last attempt; the refusals of the first two allocators are
    // not reported.
    if (FAILED(hr)) return hr;
    *allocator = std::move(system);
    return S_OK;
}

HRESULT CBaseOutputPin::TryAllocator(IMemInputPin* pin, IMemAllocator* allocator,
                                     const ALLOCATOR_PROPERTIES& required) {
    // DecideBufferSize may change the properties, so each allocator starts from the downstream
    // requirements and not from what the previous attempt left behind.
    ALLOCATOR_PROPERTIES props = required;
    HRESULT hr = DecideBufferSize(allocator, &props);
    if (FAILED(hr)) return hr;
    // Offered only after DecideBufferSize has succeeded, so downstream is not given an allocator
    // that could not be set up.
    return pin->NotifyAllocator(allocator, FALSE);
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                          DWORD flags) {
    if (sample == nullptr) return E_POINTER;
    *sample = nullptr;
    if (!allocator_) return E_NOINTERFACE;
    return allocator_->GetBuffer(sample, start, stop, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
    if (!inputPin_) return VFW_E_NOT_CONNECTED;
    // The receiver's answer is passed on as it is. CBaseInputPin answers S_FALSE while flushing,
    // so a sender must compare with S_OK to know that the sample was taken.
    return inputPin_->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
    // The peer is borrowed without a reference. Disconnect refuses until the filter is stopped, so
    // the pointer holds as long as deliveries have ended by then.
    IPin* peer = GetConnected();
    return peer != nullptr ? peer->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    IPin* peer = GetConnected();
    return peer != nullptr ? peer->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    IPin* peer = GetConnected();
    return peer != nullptr ? peer->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    IPin* peer = GetConnected();
    return peer != nullptr ? peer->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}
