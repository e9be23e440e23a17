// The native memory allocator's media sample.
#include "media_sample.h"

#include "memory_allocator.h"

namespace {

// A task-memory deep copy of mt (format block and pUnk reference included); null when
// memory runs out. The sample stands in for one of Windows' own objects and the
// platform is the lowest layer, so it cannot use com/media_type.h: this copy and the
// delete below are the platform's own, as Windows' sample has its own.
AM_MEDIA_TYPE* CopyTaskMediaType(const AM_MEDIA_TYPE& mt) {
    auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (copy == nullptr) return nullptr;
    *copy = mt;
    copy->pbFormat = nullptr;
    copy->cbFormat = 0;
    if (mt.cbFormat != 0 && mt.pbFormat != nullptr) {
        copy->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(mt.cbFormat));
        if (copy->pbFormat == nullptr) {
            CoTaskMemFree(copy);
            return nullptr;
        }
        std::memcpy(copy->pbFormat, mt.pbFormat, mt.cbFormat);
        copy->cbFormat = mt.cbFormat;
    }
    if (copy->pUnk != nullptr) copy->pUnk->AddRef();
    return copy;
}

void DeleteTaskMediaType(AM_MEDIA_TYPE* mt) {
    if (mt == nullptr) return;
    CoTaskMemFree(mt->pbFormat);
    if (mt->pUnk != nullptr) mt->pUnk->Release();
    CoTaskMemFree(mt);
}

}  // namespace

CMediaSample::CMediaSample(CMemoryAllocator* allocator, BYTE* buffer, LONG size)
    : m_allocator(allocator), m_buffer(buffer), m_size(size), m_actual(size) {}

CMediaSample::~CMediaSample() { ClearMediaType(); }

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMediaSample) {
        *ppv = static_cast<IMediaSample*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() { return ++m_refs; }

// At 0 the sample goes home; the allocator may free it there, so nothing of this
// object is touched after the call.
STDMETHODIMP_(ULONG) CMediaSample::Release() {
    const ULONG left = --m_refs;
    if (left == 0) m_allocator->ReleaseBuffer(this);
    return left;
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** buffer) {
    if (buffer == nullptr) return E_POINTER;
    *buffer = m_buffer;
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() { return m_size; }

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    if (start == nullptr || stop == nullptr) return E_POINTER;
    if (!m_timeValid) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = m_start;
    if (!m_stopValid) {
        *stop = m_start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *stop = m_stop;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    m_timeValid = start != nullptr;
    m_stopValid = start != nullptr && stop != nullptr;
    m_start = m_timeValid ? *start : 0;
    m_stop = m_stopValid ? *stop : 0;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsSyncPoint() { return m_sync ? S_OK : S_FALSE; }
STDMETHODIMP CMediaSample::SetSyncPoint(BOOL sync) {
    m_sync = sync != FALSE;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsPreroll() { return m_preroll ? S_OK : S_FALSE; }
STDMETHODIMP CMediaSample::SetPreroll(BOOL preroll) {
    m_preroll = preroll != FALSE;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsDiscontinuity() { return m_discontinuity ? S_OK : S_FALSE; }
STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL discontinuity) {
    m_discontinuity = discontinuity != FALSE;
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() { return m_actual; }

STDMETHODIMP CMediaSample::SetActualDataLength(LONG length) {
    if (length < 0 || length > m_size) return VFW_E_BUFFER_OVERFLOW;
    m_actual = length;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** mt) {
    if (mt == nullptr) return E_POINTER;
    *mt = nullptr;
    if (m_type == nullptr) return S_FALSE;
    *mt = CopyTaskMediaType(*m_type);
    return *mt != nullptr ? S_OK : E_OUTOFMEMORY;
}

// A null type clears the one attached.
STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* mt) {
    if (mt == nullptr) {
        ClearMediaType();
        return S_OK;
    }
    AM_MEDIA_TYPE* copy = CopyTaskMediaType(*mt);
    if (copy == nullptr) return E_OUTOFMEMORY;
    ClearMediaType();
    m_type = copy;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* stop) {
    if (start == nullptr || stop == nullptr) return E_POINTER;
    if (!m_mediaTimeValid) return VFW_E_MEDIA_TIME_NOT_SET;
    *start = m_mediaStart;
    *stop = m_mediaStop;
    return S_OK;
}

// Both or neither: a null start (or stop) clears the media time.
STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* stop) {
    m_mediaTimeValid = start != nullptr && stop != nullptr;
    m_mediaStart = m_mediaTimeValid ? *start : 0;
    m_mediaStop = m_mediaTimeValid ? *stop : 0;
    return S_OK;
}

void CMediaSample::Recycle() {
    ClearMediaType();
    m_actual = m_size;
    m_timeValid = m_stopValid = m_mediaTimeValid = false;
    m_sync = m_preroll = m_discontinuity = false;
    m_start = m_stop = m_mediaStart = m_mediaStop = 0;
    m_refs = 1;
}

void CMediaSample::ClearMediaType() {
    DeleteTaskMediaType(m_type);
    m_type = nullptr;
}
