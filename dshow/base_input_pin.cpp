/*
 * Takes samples pushed from upstream and decides whether each may go on. Receive holds the filter
 * without the pin lock, so a streaming thread does not wait here for the filter lock, then asks
 * CheckStreaming and CheckSampleType. The flushing and error marks are atomic because that thread
 * reads them while BeginFlush, EndFlush or Inactive changes them. The allocator comes from
 * GetAllocator or NotifyAllocator, is committed by Active, decommitted by Inactive and dropped by
 * BreakConnect.
 */
#include "dshow/base_input_pin.h"

#include "com/auto_lock.h"
#include "dshow/base_filter.h"

CBaseInputPin::CBaseInputPin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name)
    : CBasePin(objectName, filter, lock, phr, name, PINDIR_INPUT) {}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IMemInputPin) {
        *ppv = nullptr;
        return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    }
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::EndOfStream() {
    CFilterHold hold(this, FALSE);
    if (!hold) return E_UNEXPECTED;
    // Only the stopped or detached state is reported; while flushing or after a run-time error the
    // answer is still S_OK.
    return CheckStreaming() == VFW_E_WRONG_STATE ? VFW_E_WRONG_STATE : S_OK;
}

STDMETHODIMP CBaseInputPin::BeginFlush() {
    CFilterHold hold(this);
    if (!hold) return E_UNEXPECTED;
    flushing_.store(TRUE);
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() {
    CFilterHold hold(this);
    if (!hold) return E_UNEXPECTED;
    flushing_.store(FALSE);
    // Without this, one refused sample type would go on blocking the samples that follow the
    // flush.
    runTimeError_.store(FALSE);
    return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
    if (allocator == nullptr) return E_POINTER;
    *allocator = nullptr;
    CFilterHold hold(this);
    if (!hold) return E_UNEXPECTED;
    // A created allocator is kept, so later calls hand out the same one until NotifyAllocator
    // replaces it.
    if (!allocator_) {
        HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                      reinterpret_cast<void**>(allocator_.Out()));
        if (FAILED(hr)) {
            allocator_.Reset();
            return hr;
        }
    }
    allocator_.CopyTo(allocator);
    return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    if (allocator == nullptr) return E_POINTER;
    CFilterHold hold(this);
    if (!hold) return E_UNEXPECTED;
    allocator_ = CComRef<IMemAllocator>(allocator);
    readOnly_ = readOnly;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

STDMETHODIMP CBaseInputPin::Receive(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    CFilterHold hold(this, FALSE);
    if (!hold) return E_UNEXPECTED;
    HRESULT hr = CheckStreaming();
    // S_FALSE (flushing) goes out unchanged, so a derived pin must compare with S_OK; SUCCEEDED
    // would let the sample through.
    if (hr != S_OK) return hr;
    return CheckSampleType(sample);
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
    if (samples == nullptr || processed == nullptr) return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    // With three samples and the second refused, *processed ends at 1 and the refusal is returned.
    // A count of zero or less gives S_OK.
    while (*processed < count) {
        hr = Receive(samples[*processed]);
        if (hr != S_OK) break;
        ++*processed;
    }
    return hr;
}

STDMETHODIMP CBaseInputPin::ReceiveCanBlock() { return S_OK; }

HRESULT CBaseInputPin::Active() { return allocator_ ? allocator_->Commit() : S_OK; }

HRESULT CBaseInputPin::Inactive() {
    runTimeError_.store(FALSE);
    if (!allocator_) return VFW_E_NO_ALLOCATOR;
    flushing_.store(FALSE);
    return allocator_->Decommit();
}

HRESULT CBaseInputPin::BreakConnect() {
    allocator_.Reset();
    return S_OK;
}

HRESULT CBaseInputPin::CheckStreaming() {
    CBaseFilter* filter = FilterLink();
    // The link is not counted: callers need a CFilterHold to keep the filter alive through
    // IsStopped.
    if (filter == nullptr || filter->IsStopped()) return VFW_E_WRONG_STATE;
    if (flushing_.load()) return S_FALSE;
    if (runTimeError_.load()) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

HRESULT CBaseInputPin::CheckSampleType(IMediaSample* sample) {
    AM_MEDIA_TYPE* attached = nullptr;
    // A sample without a type of its own continues in the connection's type.
    if (sample->GetMediaType(&attached) != S_OK || attached == nullptr) return S_OK;
    HRESULT hr = CheckMediaType(attached);
    DmxDeleteMediaType(attached);
    if (hr == S_OK) return S_OK;
    // The mark outlasts this sample: later ones get VFW_E_RUNTIME_ERROR until EndFlush or Inactive
    // clears it.
    runTimeError_.store(TRUE);
    return VFW_E_INVALIDMEDIATYPE;
}
