/*
 * Carries one pool buffer, with its times, flags and media type, from the allocator to a consumer
 * and back. GetBuffer calls Recycle, which wipes what the last trip left and sets the count to 1;
 * the Release that reaches 0 returns the sample through ReturnSample. The object then waits in the
 * free list, unless the allocator frees it.
 */
#include "dshow/pool_sample.h"

#include "com/media_type.h"
#include "dshow/pool_allocator.h"

CPoolSample::CPoolSample(CPoolAllocator* allocator, BYTE* buffer, LONG size)
    : allocator_(allocator), buffer_(buffer), size_(size), actual_(size) {}

// Frees only the media type; the buffer's memory belongs to the allocator's table entry.
CPoolSample::~CPoolSample() { ClearMediaType(); }

STDMETHODIMP CPoolSample::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMediaSample) {
        *ppv = static_cast<IMediaSample*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CPoolSample::AddRef() { return ++refs_; }

// At 0 the sample goes home; the allocator may free it there, so nothing of this
// object is touched after the call.
STDMETHODIMP_(ULONG) CPoolSample::Release() {
    // The count must drop before ReturnSample, since TakeBack refuses a sample still counted.
    const ULONG left = --refs_;
    if (left == 0) allocator_->ReturnSample(this);
    return left;
}

STDMETHODIMP CPoolSample::GetPointer(BYTE** buffer) {
    if (buffer == nullptr) return E_POINTER;
    *buffer = buffer_;
    return S_OK;
}

STDMETHODIMP_(LONG) CPoolSample::GetSize() { return size_; }

STDMETHODIMP CPoolSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    if (start == nullptr || stop == nullptr) return E_POINTER;
    if (!timeValid_) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = start_;
    // A start of 1000 without a stop reads as 1000 to 1001, with a success code that tells the
    // stop is made up.
    if (!stopValid_) {
        *stop = start_ + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *stop = stop_;
    return S_OK;
}

STDMETHODIMP CPoolSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    timeValid_ = start != nullptr;
    // A stop without a start is ignored: a null start clears both times.
    stopValid_ = start != nullptr && stop != nullptr;
    start_ = timeValid_ ? *start : 0;
    stop_ = stopValid_ ? *stop : 0;
    return S_OK;
}

// S_FALSE is a success code too, so callers must compare with S_OK; SUCCEEDED is true for both
// answers.
STDMETHODIMP CPoolSample::IsSyncPoint() { return sync_ ? S_OK : S_FALSE; }
STDMETHODIMP CPoolSample::SetSyncPoint(BOOL sync) {
    sync_ = sync != FALSE;
    return S_OK;
}

STDMETHODIMP CPoolSample::IsPreroll() { return preroll_ ? S_OK : S_FALSE; }
STDMETHODIMP CPoolSample::SetPreroll(BOOL preroll) {
    preroll_ = preroll != FALSE;
    return S_OK;
}

STDMETHODIMP CPoolSample::IsDiscontinuity() { return discontinuity_ ? S_OK : S_FALSE; }
STDMETHODIMP CPoolSample::SetDiscontinuity(BOOL discontinuity) {
    discontinuity_ = discontinuity != FALSE;
    return S_OK;
}

STDMETHODIMP_(LONG) CPoolSample::GetActualDataLength() { return actual_; }

STDMETHODIMP CPoolSample::SetActualDataLength(LONG length) {
    // With a size of 16, 0 to 16 are accepted; -1 and 17 are refused and the old length stays.
    if (length < 0 || length > size_) return VFW_E_BUFFER_OVERFLOW;
    actual_ = length;
    return S_OK;
}

STDMETHODIMP CPoolSample::GetMediaType(AM_MEDIA_TYPE** mt) {
    if (mt == nullptr) return E_POINTER;
    *mt = nullptr;
    if (type_ == nullptr) return S_FALSE;
    *mt = DmxCreateMediaType(type_);
    return *mt != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CPoolSample::SetMediaType(AM_MEDIA_TYPE* mt) {
    if (mt == nullptr) {
        ClearMediaType();
        return S_OK;
    }
    // Copied before the old type is cleared, so a failed allocation leaves the old type in place.
    AM_MEDIA_TYPE* copy = DmxCreateMediaType(mt);
    if (copy == nullptr) return E_OUTOFMEMORY;
    ClearMediaType();
    type_ = copy;
    return S_OK;
}

STDMETHODIMP CPoolSample::GetMediaTime(LONGLONG* start, LONGLONG* stop) {
    if (start == nullptr || stop == nullptr) return E_POINTER;
    if (!mediaTimeValid_) return VFW_E_MEDIA_TIME_NOT_SET;
    *start = mediaStart_;
    *stop = mediaStop_;
    return S_OK;
}

// Both ends or none: a null start clears the media time, a start without a stop is
// refused.
STDMETHODIMP CPoolSample::SetMediaTime(LONGLONG* start, LONGLONG* stop) {
    // Checked before any field is written, so a refused call keeps the earlier media time.
    if (start != nullptr && stop == nullptr) return E_POINTER;
    mediaTimeValid_ = start != nullptr;
    mediaStart_ = mediaTimeValid_ ? *start : 0;
    mediaStop_ = mediaTimeValid_ ? *stop : 0;
    return S_OK;
}

// Runs under the allocator's lock on a sample just taken from the free list, whose count is 0, so
// no holder can see the fields change. The new count of 1 is the caller's reference.
void CPoolSample::Recycle() {
    ClearMediaType();
    actual_ = size_;
    timeValid_ = stopValid_ = mediaTimeValid_ = false;
    sync_ = preroll_ = discontinuity_ = false;
    start_ = stop_ = mediaStart_ = mediaStop_ = 0;
    refs_ = 1;
}

void CPoolSample::ClearMediaType() {
    DmxDeleteMediaType(type_);
    // Reset to null so that the next Recycle, SetMediaType or the destructor does not free the
    // same record again.
    type_ = nullptr;
}
