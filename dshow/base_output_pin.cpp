#include "dshow/base_output_pin.h"

#include "com/auto_lock.h"
#include "dshow/base_filter.h"
#include "dshow/pool_allocator.h"

#include <new>

CBaseOutputPin::CBaseOutputPin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name,
                               LONG initialCount)
    : CBasePin(objectName, filter, lock, phr, name, PINDIR_OUTPUT, initialCount) {}

CBaseOutputPin::~CBaseOutputPin() {
    ReleaseAllocator();
    if (inputPin_ != nullptr) inputPin_->Release();
}

HRESULT CBaseOutputPin::CheckConnect(IPin* peer) {
    HRESULT hr = CBasePin::CheckConnect(peer);
    if (FAILED(hr)) return hr;
    IMemInputPin* input = nullptr;
    hr = peer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
    if (FAILED(hr)) return hr;
    if (input == nullptr) return E_NOINTERFACE;
    if (inputPin_ != nullptr) inputPin_->Release();
    inputPin_ = input;
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
    if (inputPin_ == nullptr) return E_UNEXPECTED;
    return DecideAllocator(inputPin_, &allocator_);
}

HRESULT CBaseOutputPin::BreakConnect() {
    ReleaseAllocator();
    if (inputPin_ != nullptr) {
        inputPin_->Release();
        inputPin_ = nullptr;
    }
    return S_OK;
}

void CBaseOutputPin::ReleaseAllocator() {
    if (allocator_ != nullptr) {
        allocator_->Release();
        allocator_ = nullptr;
    }
}

HRESULT CBaseOutputPin::Active() { return allocator_ != nullptr ? allocator_->Commit() : VFW_E_NO_ALLOCATOR; }

HRESULT CBaseOutputPin::Inactive() { return allocator_ != nullptr ? allocator_->Decommit() : VFW_E_NO_ALLOCATOR; }

// Our own pool first: it costs no kernel call per sample, where the system's
// allocator under Wine costs two. A downstream pin that refuses it in NotifyAllocator
// gets its own allocator; then, when it has none or any step fails, the system's.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
    ALLOCATOR_PROPERTIES required = {};
    pin->GetAllocatorRequirements(&required);  // E_NOTIMPL: no requirements
    if (required.cbAlign == 0) required.cbAlign = 1;

    auto* pool = new (std::nothrow) CPoolAllocator();
    if (pool != nullptr) {
        pool->AddRef();
        if (SUCCEEDED(TryAllocator(pin, pool, required))) {
            *allocator = pool;
            return S_OK;
        }
        pool->Release();
    }
    IMemAllocator* offered = nullptr;
    HRESULT hr = pin->GetAllocator(&offered);
    if (SUCCEEDED(hr) && offered != nullptr) {
        hr = TryAllocator(pin, offered, required);
        if (SUCCEEDED(hr)) {
            *allocator = offered;
            return S_OK;
        }
        offered->Release();
    }
    IMemAllocator* system = nullptr;
    hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                          reinterpret_cast<void**>(&system));
    if (FAILED(hr) || system == nullptr) return FAILED(hr) ? hr : E_NOINTERFACE;
    hr = TryAllocator(pin, system, required);
    if (FAILED(hr)) {
        system->Release();
        return hr;
    }
    *allocator = system;
    return S_OK;
}

HRESULT CBaseOutputPin::TryAllocator(IMemInputPin* pin, IMemAllocator* allocator,
                                     const ALLOCATOR_PROPERTIES& required) {
    ALLOCATOR_PROPERTIES props = required;
    HRESULT hr = DecideBufferSize(allocator, &props);
    if (FAILED(hr)) return hr;
    return pin->NotifyAllocator(allocator, FALSE);
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                          DWORD flags) {
    if (sample == nullptr) return E_POINTER;
    *sample = nullptr;
    if (allocator_ == nullptr) return E_NOINTERFACE;
    return allocator_->GetBuffer(sample, start, stop, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
    if (inputPin_ == nullptr) return VFW_E_NOT_CONNECTED;
    return inputPin_->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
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
