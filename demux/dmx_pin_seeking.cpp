/*
 * Hands seeking calls made on an output pin to one interface pointer of the filter, kept in an
 * atomic member. GetSeekingFace fills that pointer on the first successful request, and the
 * forwarding methods load it and answer E_NOTIMPL while it is null. Once set it stays the same
 * until the destructor, so forwarding takes no lock.
 */
#include "demux/dmx_pin_seeking.h"

CDmxPinSeeking::CDmxPinSeeking(CDmxFilter* filter, HRESULT* phr) {
    // The filter is tested but not stored: GetSeekingFace is given it anew with each request. With
    // a valid filter *phr keeps what it held.
    if (filter == nullptr && phr != nullptr) *phr = E_POINTER;
}

CDmxPinSeeking::~CDmxPinSeeking() {
    IMediaSeeking* seeking = filterSeeking_.exchange(nullptr);
    if (seeking != nullptr) seeking->Release();
}

HRESULT CDmxPinSeeking::GetSeekingFace(IBaseFilter* filter, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (filterSeeking_.load() == nullptr && filter != nullptr) {
        IMediaSeeking* fresh = nullptr;
        // The reference that QueryInterface adds becomes the member's own when the exchange below
        // succeeds, hence no AddRef on the filter here.
        if (SUCCEEDED(filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&fresh))) &&
            fresh != nullptr) {
            IMediaSeeking* expected = nullptr;
            // Two first requests at once: the one that comes second gives its
            // reference back.
            if (!filterSeeking_.compare_exchange_strong(expected, fresh)) fresh->Release();
        }
    }
    // Loaded again because another thread may have set it. A pointer already held also serves a
    // request whose filter is null.
    if (filterSeeking_.load() == nullptr) return E_NOTIMPL;
    *ppv = static_cast<IMediaSeeking*>(this);
    // Counts the pin, not the filter.
    AddRef();
    return S_OK;
}

HRESULT CDmxPinSeeking::GetOwnCurrentPosition(LONGLONG*) { return E_FAIL; }

// Expands to a declaration and a return, so it must end a braced body. One load serves both the
// test and the call.
#define DMX_FORWARD(call)                           \
    IMediaSeeking* seeking = filterSeeking_.load(); \
    return seeking != nullptr ? seeking->call : E_NOTIMPL

STDMETHODIMP CDmxPinSeeking::GetCapabilities(DWORD* capabilities) { DMX_FORWARD(GetCapabilities(capabilities)); }
STDMETHODIMP CDmxPinSeeking::CheckCapabilities(DWORD* capabilities) { DMX_FORWARD(CheckCapabilities(capabilities)); }
STDMETHODIMP CDmxPinSeeking::IsFormatSupported(const GUID* format) { DMX_FORWARD(IsFormatSupported(format)); }
STDMETHODIMP CDmxPinSeeking::QueryPreferredFormat(GUID* format) { DMX_FORWARD(QueryPreferredFormat(format)); }
STDMETHODIMP CDmxPinSeeking::GetTimeFormat(GUID* format) { DMX_FORWARD(GetTimeFormat(format)); }
STDMETHODIMP CDmxPinSeeking::IsUsingTimeFormat(const GUID* format) { DMX_FORWARD(IsUsingTimeFormat(format)); }
STDMETHODIMP CDmxPinSeeking::SetTimeFormat(const GUID* format) { DMX_FORWARD(SetTimeFormat(format)); }
STDMETHODIMP CDmxPinSeeking::GetDuration(LONGLONG* duration) { DMX_FORWARD(GetDuration(duration)); }
STDMETHODIMP CDmxPinSeeking::GetStopPosition(LONGLONG* stop) { DMX_FORWARD(GetStopPosition(stop)); }

STDMETHODIMP CDmxPinSeeking::GetCurrentPosition(LONGLONG* current) {
    // Another success code from the pin, such as S_FALSE, becomes S_OK here.
    if (SUCCEEDED(GetOwnCurrentPosition(current))) return S_OK;
    DMX_FORWARD(GetCurrentPosition(current));
}

STDMETHODIMP CDmxPinSeeking::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                               const GUID* sourceFormat) {
    DMX_FORWARD(ConvertTimeFormat(target, targetFormat, source, sourceFormat));
}

STDMETHODIMP CDmxPinSeeking::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
    DMX_FORWARD(SetPositions(current, currentFlags, stop, stopFlags));
}

STDMETHODIMP CDmxPinSeeking::GetPositions(LONGLONG* current, LONGLONG* stop) {
    DMX_FORWARD(GetPositions(current, stop));
}
STDMETHODIMP CDmxPinSeeking::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
    DMX_FORWARD(GetAvailable(earliest, latest));
}
STDMETHODIMP CDmxPinSeeking::SetRate(double rate) { DMX_FORWARD(SetRate(rate)); }
STDMETHODIMP CDmxPinSeeking::GetRate(double* rate) { DMX_FORWARD(GetRate(rate)); }
STDMETHODIMP CDmxPinSeeking::GetPreroll(LONGLONG* preroll) { DMX_FORWARD(GetPreroll(preroll)); }

#undef DMX_FORWARD
