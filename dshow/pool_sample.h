// A media sample of the output pins' own allocator (CPoolAllocator): a buffer of fixed
// size with the times, flags and media type a sender sets on it.
//
// Contract, as the system's samples behave (tests/support/allocator_contract.h): GetTime
// gives VFW_E_SAMPLE_TIME_NOT_SET until a start is set, VFW_S_NO_STOP_TIME with stop =
// start + 1 when only a start was; SetTime(NULL, ...) clears the time. SetMediaTime
// takes both ends, E_POINTER for a start without a stop, and NULL as the start clears
// the media time (GetMediaTime: VFW_E_MEDIA_TIME_NOT_SET). SetActualDataLength refuses a length below 0 or above
// GetSize() with VFW_E_BUFFER_OVERFLOW. GetMediaType gives S_FALSE and NULL without a
// type, else a task-memory copy; SetMediaType(NULL) clears it.
//
// The reference count is the sample's own; when it reaches 0 the sample goes back to
// its allocator (ReleaseBuffer), which cleans it for the next GetBuffer. Samples are
// used by one thread at a time (the sender, then the receiver), so the fields other
// than the count are not guarded.
#pragma once

#include <atomic>

#include "platform/platform.h"

class CPoolAllocator;

class CPoolSample final : public IMediaSample {
public:
    // buffer: size bytes, not owned (the allocator owns the memory and the sample).
    CPoolSample(CPoolAllocator* allocator, BYTE* buffer, LONG size);
    ~CPoolSample();
    CPoolSample(const CPoolSample&) = delete;
    CPoolSample& operator=(const CPoolSample&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetPointer(BYTE** buffer) override;
    STDMETHODIMP_(LONG) GetSize() override;
    STDMETHODIMP GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    STDMETHODIMP SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL sync) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL preroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    STDMETHODIMP SetActualDataLength(LONG length) override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** mt) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL discontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* start, LONGLONG* stop) override;
    STDMETHODIMP SetMediaTime(LONGLONG* start, LONGLONG* stop) override;

    // For the allocator, under its lock: makes the sample clean with one reference for
    // its taker.
    void Recycle();
    ULONG References() const { return refs_.load(); }
    // The allocator's bookkeeping, under its lock: handed out and not yet back.
    bool out_ = false;

private:
    void ClearMediaType();

    std::atomic<ULONG> refs_{0};
    CPoolAllocator* const allocator_;  // not counted here: the allocator counts itself per sample out
    BYTE* const buffer_;               // not owned
    const LONG size_;
    LONG actual_;
    bool timeValid_ = false;
    bool stopValid_ = false;
    bool mediaTimeValid_ = false;
    bool sync_ = false;
    bool preroll_ = false;
    bool discontinuity_ = false;
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME stop_ = 0;
    LONGLONG mediaStart_ = 0;
    LONGLONG mediaStop_ = 0;
    AM_MEDIA_TYPE* type_ = nullptr;  // owned, task memory (DmxCreateMediaType's kind)
};
