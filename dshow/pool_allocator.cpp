#include "dshow/pool_allocator.h"

#include <cstdint>
#include <new>
#include <utility>

#include "com/auto_lock.h"
#include "dshow/pool_sample.h"
#include "platform/allocator_properties.h"

namespace {

// The most memory one allocator gives out over all its buffers: far above what any
// filter of ours asks for, and below what a 32-bit process could ever get.
constexpr int64_t kMaxPoolBytes = int64_t{1} << 30;

}  // namespace

CPoolAllocator::CPoolAllocator() : CUnknown(nullptr, 0) {}

CPoolAllocator::~CPoolAllocator() { FreeBuffers(); }

STDMETHODIMP CPoolAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CPoolAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    if (request == nullptr || actual == nullptr) return E_POINTER;
    const ALLOCATOR_PROPERTIES want = *request;
    CAutoLock hold(changed_.Lock());
    if (committed_) return VFW_E_ALREADY_COMMITTED;
    if (decommitPending_) return VFW_E_BUFFERS_OUTSTANDING;
    const HRESULT hr = CheckAllocatorRequest(want);
    if (FAILED(hr)) return hr;
    props_ = want;
    *actual = props_;
    return S_OK;
}

STDMETHODIMP CPoolAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
    if (props == nullptr) return E_POINTER;
    CAutoLock hold(changed_.Lock());
    *props = props_;
    return S_OK;
}

STDMETHODIMP CPoolAllocator::Commit() {
    CAutoLock hold(changed_.Lock());
    if (committed_) return S_OK;
    const HRESULT judged = CheckAllocatorCommit(props_, kMaxPoolBytes);
    if (FAILED(judged)) return judged;
    if (decommitPending_) {
        // The buffers still exist: take them back into service.
        decommitPending_ = false;
        committed_ = true;
        return S_OK;
    }
    const HRESULT hr = AllocateBuffers();
    if (FAILED(hr)) return hr;
    committed_ = true;
    return S_OK;
}

STDMETHODIMP CPoolAllocator::Decommit() {
    CAutoLock hold(changed_.Lock());
    if (!committed_) return S_OK;
    committed_ = false;
    ++decommits_;
    if (free_.size() == all_.size())
        FreeBuffers();
    else
        decommitPending_ = true;
    WakeWaiters();
    return S_OK;
}

STDMETHODIMP CPoolAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags) {
    if (sample == nullptr) return E_POINTER;
    *sample = nullptr;
    CPoolSample* taken = nullptr;
    {
        CAutoLock hold(changed_.Lock());
        if (!committed_) return VFW_E_NOT_COMMITTED;
        if (free_.empty()) {
            if ((flags & AM_GBF_NOWAIT) != 0) return VFW_E_TIMEOUT;
            const unsigned decommits = decommits_;
            ++waiters_;
            changed_.WaitFor([&] { return decommits != decommits_ || !free_.empty(); }, INFINITE);
            --waiters_;
            if (decommits != decommits_) return VFW_E_TIMEOUT;
        }
        taken = free_.back();
        free_.pop_back();
        taken->out_ = true;
        taken->Recycle();
    }
    AddRef();  // held for the sample until it is back
    *sample = taken;
    return S_OK;
}

// A sample's count has reached 0: it goes back to the free list, or its memory goes
// when a decommit waited for it. Then the reference the sample held on the allocator
// is dropped, which may destroy the allocator (and the sample with it). Only a
// pointer found in the table is one of ours; the pool is a few buffers.
STDMETHODIMP CPoolAllocator::ReleaseBuffer(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    {
        CAutoLock hold(changed_.Lock());
        CPoolSample* own = nullptr;
        for (const Buffer& b : all_) {
            if (static_cast<IMediaSample*>(b.sample.get()) == sample) own = b.sample.get();
        }
        if (own == nullptr || !TakeBack(own)) return E_INVALIDARG;
    }
    Release();
    return S_OK;
}

HRESULT CPoolAllocator::ReturnSample(CPoolSample* sample) {
    {
        CAutoLock hold(changed_.Lock());
        if (!TakeBack(sample)) return E_INVALIDARG;
    }
    Release();
    return S_OK;
}

bool CPoolAllocator::TakeBack(CPoolSample* sample) {
    if (!sample->out_ || sample->References() != 0) return false;
    sample->out_ = false;
    free_.push_back(sample);
    if (decommitPending_ && free_.size() == all_.size()) {
        FreeBuffers();
        decommitPending_ = false;
    }
    WakeWaiters();
    return true;
}

LONG CPoolAllocator::OutstandingCount() {
    CAutoLock hold(changed_.Lock());
    return static_cast<LONG>(all_.size() - free_.size());
}

LONG CPoolAllocator::AllocatedCount() {
    CAutoLock hold(changed_.Lock());
    return static_cast<LONG>(all_.size());
}

void CPoolAllocator::WakeWaiters() {
    if (waiters_ > 0) changed_.Notify();
}

// Under the lock; no buffers exist.
HRESULT CPoolAllocator::AllocateBuffers() {
    const int64_t perBuffer = AllocatorBufferBytes(props_);
    all_.reserve(static_cast<size_t>(props_.cBuffers));
    free_.reserve(static_cast<size_t>(props_.cBuffers));
    for (LONG i = 0; i < props_.cBuffers; ++i) {
        Buffer b;
        b.memory.reset(new (std::nothrow) BYTE[static_cast<size_t>(perBuffer)]);
        if (!b.memory) {
            FreeBuffers();
            return E_OUTOFMEMORY;
        }
        // The buffer itself (after the prefix) starts on an alignment boundary.
        const uintptr_t align = static_cast<uintptr_t>(props_.cbAlign);
        const uintptr_t base = reinterpret_cast<uintptr_t>(b.memory.get());
        const uintptr_t start = base + static_cast<uintptr_t>(props_.cbPrefix);
        BYTE* buffer = b.memory.get() + ((start + align - 1) / align * align - base);
        b.sample.reset(new (std::nothrow) CPoolSample(this, buffer, props_.cbBuffer));
        if (!b.sample) {
            FreeBuffers();
            return E_OUTOFMEMORY;
        }
        free_.push_back(b.sample.get());
        all_.push_back(std::move(b));
    }
    return S_OK;
}

// Under the lock (or in the destructor); every sample is back.
void CPoolAllocator::FreeBuffers() {
    free_.clear();
    all_.clear();
}
