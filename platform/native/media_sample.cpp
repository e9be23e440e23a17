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
    : allocator_(allocator), buffer_(buffer), size_(size), actual_(size) {}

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

STDMETHODIMP_(ULONG) CMediaSample::AddRef() { return ++refs_; }

// At 0 the sample goes home; the allocator may free it there, so nothing of this
// object is touched after the call.
STDMETHODIMP_(ULONG) CMediaSample::Release() {
    const ULONG left = --refs_;
    if (left == 0) allocator_->ReleaseBuffer(this);
    return left;
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** buffer) {
    if (buffer == nullptr) return E_POINTER;
    *buffer = buffer_;
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() { return size_; }

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    if (start == nullptr || stop == nullptr) return E_POINTER;
    if (!timeValid_) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = start_;
    if (!stopValid_) {
        *stop = start_ + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *stop = stop_;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    timeValid_ = start != nullptr;
    stopValid_ = start != nullptr && stop != nullptr;
    start_ = timeValid_ ? *start : 0;
    stop_ = stopValid_ ? *stop : 0;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsSyncPoint() { return sync_ ? S_OK : S_FALSE; }
STDMETHODIMP CMediaSample::SetSyncPoint(BOOL sync) {
    sync_ = sync != FALSE;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsPreroll() { return preroll_ ? S_OK : S_FALSE; }
STDMETHODIMP CMediaSample::SetPreroll(BOOL preroll) {
    preroll_ = preroll != FALSE;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsDiscontinuity() { return discontinuity_ ? S_OK : S_FALSE; }
STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL discontinuity) {
    discontinuity_ = discontinuity != FALSE;
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() { return actual_; }

STDMETHODIMP CMediaSample::SetActualDataLength(LONG length) {
    if (length < 0 || length > size_) return VFW_E_BUFFER_OVERFLOW;
    actual_ = length;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** mt) {
    if (mt == nullptr) return E_POINTER;
    *mt = nullptr;
    if (type_ == nullptr) return S_FALSE;
    *mt = CopyTaskMediaType(*type_);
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
    type_ = copy;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* stop) {
    if (start == nullptr || stop == nullptr) return E_POINTER;
    if (!mediaTimeValid_) return VFW_E_MEDIA_TIME_NOT_SET;
    *start = mediaStart_;
    *stop = mediaStop_;
    return S_OK;
}

// Both ends or none: a null start clears the media time, a start without a stop is
// refused.
STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* stop) {
    if (start != nullptr && stop == nullptr) return E_POINTER;
    mediaTimeValid_ = start != nullptr;
    mediaStart_ = mediaTimeValid_ ? *start : 0;
    mediaStop_ = mediaTimeValid_ ? *stop : 0;
    return S_OK;
}

void CMediaSample::Recycle() {
    ClearMediaType();
    actual_ = size_;
    timeValid_ = stopValid_ = mediaTimeValid_ = false;
    sync_ = preroll_ = discontinuity_ = false;
    start_ = stop_ = mediaStart_ = mediaStop_ = 0;
    refs_ = 1;
}

void CMediaSample::ClearMediaType() {
    DeleteTaskMediaType(type_);
    type_ = nullptr;
}
