#include "demux/dmx_output_pin.h"

#include "com/auto_lock.h"

CDmxOutputPin::CDmxOutputPin(CDmxFilter* filter, int index, HRESULT* phr, LPCWSTR name)
    : CDmxStreamPin(filter, phr, name), filter_(filter), pinIndex_(index) {}

// The filter ended the worker when it dropped the pin; this only covers a pin that
// never was in the table. Ending it here, while the pin is still whole, keeps the
// worker away from a half-destroyed object.
CDmxOutputPin::~CDmxOutputPin() { StopWorker(); }

STDMETHODIMP CDmxOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IMediaSeeking) {
        CFilterHold hold(this, FALSE);
        return GetSeekingFace(hold ? static_cast<IBaseFilter*>(hold.Filter()) : nullptr, ppv);
    }
    return CDmxStreamPin::NonDelegatingQueryInterface(riid, ppv);
}

// The pin's own count, not the filter's.
STDMETHODIMP_(ULONG) CDmxOutputPin::NonDelegatingAddRef() { return CUnknown::NonDelegatingAddRef(); }
STDMETHODIMP_(ULONG) CDmxOutputPin::NonDelegatingRelease() { return CUnknown::NonDelegatingRelease(); }

// Exactly the stream's own type is accepted; any other is refused with S_FALSE (a
// success code such as "no more types" would read as acceptance to a caller that
// tests SUCCEEDED).
HRESULT CDmxOutputPin::CheckMediaType(const AM_MEDIA_TYPE* mt) {
    if (mt == nullptr) return E_POINTER;
    for (int position = 0; position < 2; ++position) {
        CDmxMediaType own;
        HRESULT hr = GetMediaType(position, &own);
        if (FAILED(hr)) return hr;
        if (hr != S_OK) break;
        if (DmxMediaTypesEqual(mt, &own)) return S_OK;
    }
    return S_FALSE;
}

HRESULT CDmxOutputPin::SetMediaType(const AM_MEDIA_TYPE* mt) {
    HRESULT hr = CDmxStreamPin::SetMediaType(mt);
    if (FAILED(hr)) return hr;
    return filter_->SetPinMediaType(PinNumber(), mt);
}

HRESULT CDmxOutputPin::CheckConnect(IPin* peer) {
    HRESULT hr = filter_->CheckPinConnect(PinNumber(), peer);
    if (FAILED(hr)) return hr;
    return CDmxStreamPin::CheckConnect(peer);
}

HRESULT CDmxOutputPin::BreakConnect() {
    if (filter_ != nullptr) filter_->BreakPinConnect(PinNumber());
    const HRESULT hr = CDmxStreamPin::BreakConnect();  // the worker has ended
    DmxFreeMediaType(&deliveredType_);
    formatTags_.clear();
    return hr;
}

HRESULT CDmxOutputPin::CompleteConnect(IPin* peer) {
    HRESULT hr = CDmxStreamPin::CompleteConnect(peer);
    if (FAILED(hr)) return hr;
    pinReader_ = CComRef<IAsyncReader>::Adopt(filter_->GetReader());
    return filter_->CompletePinConnect(PinNumber(), peer);
}

HRESULT CDmxOutputPin::GetMediaType(int position, AM_MEDIA_TYPE* mt) {
    if (streamFormat_ == nullptr) return E_UNEXPECTED;
    return streamFormat_->GetMediaType(position, mt);
}

HRESULT CDmxOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) {
    return filter_->DecidePinBufferSize(PinNumber(), allocator, props);
}

STDMETHODIMP CDmxOutputPin::Notify(IBaseFilter*, Quality) { return S_OK; }

HRESULT CDmxOutputPin::Process() {
    if (filter_ == nullptr) return E_UNEXPECTED;
    return filter_->PinProcess(PinNumber());
}

HRESULT CDmxOutputPin::Rename(LPCWSTR name) {
    if (name == nullptr) return E_POINTER;
    return SetName(name);
}

void CDmxOutputPin::SetStreamFormat(CFlvStreamFormat* format) {
    streamFormat_ = format;
    BumpMediaTypeVersion();
}

// Under the filter lock (taken here as well, for calls from the destructor): the
// worker ends first, so that nothing runs that could still reach the filter; then a
// connection left on this side is broken, and the link goes.
void CDmxOutputPin::DetachFromFilter() {
    CCritSec* lock = PinLock();
    if (lock == nullptr) return;
    {
        CAutoLock hold(lock);
        StopWorker();
        if (IsConnected()) {
            BreakConnect();
            ReleaseConnection();
        }
        filter_ = nullptr;
        DetachFilter();
    }
}
