// The system memory allocator of the native build: what
// CoCreateInstance(CLSID_MemoryAllocator, ..., IID_IMemAllocator) returns.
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
// - ReleaseBuffer: called by a sample when its count reaches 0.
// Every method may be called from any thread.
#pragma once

#include "com.h"
#include "dshow.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <vector>

class CMediaSample;

class CMemoryAllocator final : public IMemAllocator {
public:
    CMemoryAllocator();  // reference count 0
    CMemoryAllocator(const CMemoryAllocator&) = delete;
    CMemoryAllocator& operator=(const CMemoryAllocator&) = delete;

    // IUnknown is written here rather than taken from com/com_object.h: this object
    // stands in for one of Windows' own, and the platform, the lowest layer, uses
    // nothing above it.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* props) override;
    STDMETHODIMP Commit() override;
    STDMETHODIMP Decommit() override;
    STDMETHODIMP GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override;
    STDMETHODIMP ReleaseBuffer(IMediaSample* sample) override;

    // Buffers handed out and not yet back (for tests).
    LONG OutstandingCount() const;
    // Buffers whose memory exists now (for tests).
    LONG AllocatedCount() const;

private:
    ~CMemoryAllocator();
    HRESULT AllocateBuffers();
    void FreeBuffers();

    std::atomic<ULONG> refs_{0};
    mutable std::mutex lock_;  // guards everything below
    std::condition_variable bufferFreed_;
    ALLOCATOR_PROPERTIES props_{0, 0, 0, 0};
    bool committed_ = false;
    bool decommitPending_ = false;  // decommitted, waiting for outstanding samples
    unsigned decommits_ = 0;        // tells a waiting GetBuffer that a Decommit came
    struct Buffer {
        CMediaSample* sample;  // owned
        BYTE* memory;          // owned (new[]): prefix, buffer and alignment slack
        bool out;              // handed out and not yet back
    };
    std::vector<Buffer> all_;                                // every buffer that exists
    std::vector<size_t> free_;                               // indices in all_ of the buffers not handed out
    std::unordered_map<const IMediaSample*, size_t> slots_;  // sample -> its index in all_
};

// The creation entry CoCreateInstance uses for CLSID_MemoryAllocator. Aggregation is
// not supported (CLASS_E_NOAGGREGATION).
HRESULT CreateMemoryAllocator(IUnknown* outer, REFIID riid, void** ppv);
