// The native system memory allocator.
#include "memory_allocator.h"

#include "media_sample.h"
#include "platform/allocator_properties.h"

#include <cstdint>
#include <new>

namespace {

// The most memory one allocator gives out over all its buffers: far above what any
// filter of ours asks for, and below what a 32-bit process could ever get.
constexpr int64_t kMaxPoolBytes = int64_t{1} << 30;

}  // namespace

CMemoryAllocator::CMemoryAllocator() = default;

CMemoryAllocator::~CMemoryAllocator() { FreeBuffers(); }

STDMETHODIMP CMemoryAllocator::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMemAllocator) {
        *ppv = static_cast<IMemAllocator*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMemoryAllocator::AddRef() { return ++refs_; }

STDMETHODIMP_(ULONG) CMemoryAllocator::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP CMemoryAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    if (request == nullptr || actual == nullptr) return E_POINTER;
    const ALLOCATOR_PROPERTIES want = *request;
    std::lock_guard<std::mutex> hold(lock_);
    if (committed_) return VFW_E_ALREADY_COMMITTED;
    if (decommitPending_) return VFW_E_BUFFERS_OUTSTANDING;
    const HRESULT hr = CheckAllocatorRequest(want);
    if (FAILED(hr)) return hr;
    props_ = want;
    *actual = props_;
    return S_OK;
}

STDMETHODIMP CMemoryAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
    if (props == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    *props = props_;
    return S_OK;
}

STDMETHODIMP CMemoryAllocator::Commit() {
    std::lock_guard<std::mutex> hold(lock_);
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

STDMETHODIMP CMemoryAllocator::Decommit() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!committed_) return S_OK;
    committed_ = false;
    ++decommits_;
    if (free_.size() == all_.size())
        FreeBuffers();
    else
        decommitPending_ = true;
    bufferFreed_.notify_all();
    return S_OK;
}

STDMETHODIMP CMemoryAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags) {
    if (sample == nullptr) return E_POINTER;
    *sample = nullptr;
    std::unique_lock<std::mutex> hold(lock_);
    if (!committed_) return VFW_E_NOT_COMMITTED;
    const unsigned decommits = decommits_;
    while (free_.empty()) {
        if ((flags & AM_GBF_NOWAIT) != 0) return VFW_E_TIMEOUT;
        bufferFreed_.wait(hold);
        if (decommits_ != decommits) return VFW_E_TIMEOUT;
    }
    Buffer& b = all_[free_.back()];
    free_.pop_back();
    b.out = true;
    CMediaSample* s = b.sample;
    s->Recycle();
    AddRef();  // held for the sample until it is back
    *sample = s;
    return S_OK;
}

// The sample's count has reached 0: it goes back to the free list, or its memory goes
// when a decommit waited for it. Then the reference the sample held on the allocator
// is dropped, which may destroy the allocator (and the sample with it).
STDMETHODIMP CMemoryAllocator::ReleaseBuffer(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    {
        std::lock_guard<std::mutex> hold(lock_);
        const auto slot = slots_.find(sample);
        if (slot == slots_.end()) return E_INVALIDARG;
        Buffer& b = all_[slot->second];
        if (!b.out || b.sample->References() != 0) return E_INVALIDARG;
        b.out = false;
        free_.push_back(slot->second);
        if (decommitPending_ && free_.size() == all_.size()) {
            FreeBuffers();
            decommitPending_ = false;
        }
        bufferFreed_.notify_all();
    }
    Release();
    return S_OK;
}

LONG CMemoryAllocator::OutstandingCount() const {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<LONG>(all_.size() - free_.size());
}

LONG CMemoryAllocator::AllocatedCount() const {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<LONG>(all_.size());
}

// Caller holds lock_; no buffers exist.
HRESULT CMemoryAllocator::AllocateBuffers() {
    const int64_t perBuffer = AllocatorBufferBytes(props_);
    for (LONG i = 0; i < props_.cBuffers; ++i) {
        BYTE* memory = new (std::nothrow) BYTE[static_cast<size_t>(perBuffer)];
        if (memory == nullptr) {
            FreeBuffers();
            return E_OUTOFMEMORY;
        }
        // The buffer itself (after the prefix) starts on an alignment boundary.
        const uintptr_t align = static_cast<uintptr_t>(props_.cbAlign);
        const uintptr_t start = reinterpret_cast<uintptr_t>(memory) + static_cast<uintptr_t>(props_.cbPrefix);
        BYTE* buffer = memory + ((start + align - 1) / align * align - reinterpret_cast<uintptr_t>(memory));
        auto* s = new (std::nothrow) CMediaSample(this, buffer, props_.cbBuffer);
        if (s == nullptr) {
            delete[] memory;
            FreeBuffers();
            return E_OUTOFMEMORY;
        }
        slots_.emplace(s, all_.size());
        free_.push_back(all_.size());
        all_.push_back({s, memory, false});
    }
    return S_OK;
}

// Caller holds lock_ (or is the destructor); every sample is back.
void CMemoryAllocator::FreeBuffers() {
    for (Buffer& b : all_) {
        delete b.sample;
        delete[] b.memory;
    }
    all_.clear();
    free_.clear();
    slots_.clear();
}

HRESULT CreateMemoryAllocator(IUnknown* outer, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* allocator = new (std::nothrow) CMemoryAllocator();
    if (allocator == nullptr) return E_OUTOFMEMORY;
    allocator->AddRef();
    const HRESULT hr = allocator->QueryInterface(riid, ppv);
    allocator->Release();
    return hr;
}
