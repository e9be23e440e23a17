// The output pins' own memory allocator: a fixed pool of buffers handed out as
// CPoolSample, for a downstream pin that takes it in NotifyAllocator.
//
// Why it exists: the system's allocator under Wine waits on and releases a kernel
// semaphore for every GetBuffer and every returning sample, a round trip to the
// wineserver each. Here the free list is guarded by a critical section alone; its
// wake-up signal is given and waited on only while a GetBuffer finds every buffer out.
//
// Contract, the system allocator's as Wine's settles it (the typed suite in
// tests/support/allocator_contract.h runs it against this allocator, the other one of
// ours and, in the Windows test build under Wine, the system's own):
// - SetProperties: E_POINTER for null records; VFW_E_ALREADY_COMMITTED while
//   committed; VFW_E_BUFFERS_OUTSTANDING while decommitted with samples still out;
//   VFW_E_BADALIGN for an alignment of 0. Anything else is granted as asked (actual =
//   request) and judged by Commit (platform/allocator_properties.h).
// - Commit: the judgement of the properties (VFW_E_BADALIGN, VFW_E_BUFFER_NOTSET,
//   VFW_E_SIZENOTSET, E_INVALIDARG, E_OUTOFMEMORY), VFW_E_BADALIGN before
//   SetProperties. Committing again, or while a decommit waits for samples, keeps the
//   buffers. Each buffer is cbBuffer bytes after cbPrefix bytes, its start aligned on
//   cbAlign (where Wine's allocator is not; the suite shows it).
// - GetBuffer: E_POINTER for a null out pointer; VFW_E_NOT_COMMITTED before Commit or
//   after Decommit; waits while every buffer is out, unless AM_GBF_NOWAIT, which gives
//   VFW_E_TIMEOUT at once; a Decommit ends every wait with VFW_E_TIMEOUT (also when a
//   Commit followed). The sample comes clean (no times, flags or type; actual length =
//   size) with one reference for the caller, and holds a reference on the allocator
//   until it is back.
// - Decommit: succeeds with samples out; the memory goes when the last one returns.
// - ReleaseBuffer: called by a sample of this pool when its count reaches 0;
//   E_INVALIDARG for any other.
// Every method may be called from any thread.
#pragma once

#include <memory>
#include <vector>

#include "com/condition.h"
#include "com/unknown.h"
#include "platform/platform.h"

class CPoolSample;

class CPoolAllocator final : public CUnknown, public IMemAllocator {
public:
    // Reference count 0 (the creator takes the first through QueryInterface or AddRef).
    CPoolAllocator();
    CPoolAllocator(const CPoolAllocator&) = delete;
    CPoolAllocator& operator=(const CPoolAllocator&) = delete;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return NonDelegatingQueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return NonDelegatingAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return NonDelegatingRelease(); }

    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* props) override;
    STDMETHODIMP Commit() override;
    STDMETHODIMP Decommit() override;
    STDMETHODIMP GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override;
    STDMETHODIMP ReleaseBuffer(IMediaSample* sample) override;

    // Buffers handed out and not yet back.
    LONG OutstandingCount();
    // Buffers whose memory exists now.
    LONG AllocatedCount();

private:
    friend class CPoolSample;  // returns itself through ReturnSample

    ~CPoolAllocator() override;
    // ReleaseBuffer for a sample known to be ours (no search of the table).
    HRESULT ReturnSample(CPoolSample* sample);
    // Under the lock: a sample of the table whose count reached 0 goes back; false when
    // it is not out or still counted.
    bool TakeBack(CPoolSample* sample);
    HRESULT AllocateBuffers();
    void FreeBuffers();
    // Under the lock: wakes the GetBuffer calls that wait, if any.
    void WakeWaiters();

    // Its lock, a leaf of the lock order (dshow/base_filter.h), guards everything below;
    // never held while calling out.
    CCondition changed_;
    LONG waiters_ = 0;  // GetBuffer calls waiting for a buffer: only they need a signal
    ALLOCATOR_PROPERTIES props_{0, 0, 0, 0};
    bool committed_ = false;
    bool decommitPending_ = false;  // decommitted, waiting for outstanding samples
    unsigned decommits_ = 0;        // tells a waiting GetBuffer that a Decommit came
    struct Buffer {
        std::unique_ptr<CPoolSample> sample;
        std::unique_ptr<BYTE[]> memory;  // prefix, buffer and alignment slack
    };
    std::vector<Buffer> all_;         // every buffer that exists
    std::vector<CPoolSample*> free_;  // the samples not handed out
};
