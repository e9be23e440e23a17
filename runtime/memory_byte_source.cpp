// The in-memory byte source for tests.
#include "runtime/memory_byte_source.h"

#include <climits>
#include <cstring>
#include <new>
#include <utility>

HRESULT CMemoryByteSource::Create(std::vector<BYTE> bytes, CMemoryByteSource** out) {
    if (out == nullptr) return E_POINTER;
    *out = new (std::nothrow) CMemoryByteSource(std::move(bytes));
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

// available_ is sized from the member bytes_, since the parameter has been moved from by then.
// This relies on bytes_ being declared before available_.
CMemoryByteSource::CMemoryByteSource(std::vector<BYTE> bytes)
    : bytes_(std::move(bytes)), available_(static_cast<LONGLONG>(bytes_.size())) {}

CMemoryByteSource::~CMemoryByteSource() = default;

// k is compared with calls_, which is never reset: after three reads, the next one is call 4, even
// if ClearReads ran in between.
void CMemoryByteSource::FailCall(LONG k, HRESULT hr) {
    CAutoLock hold(&lock_);
    failedCalls_.push_back({k, hr});
}

void CMemoryByteSource::FailRange(LONGLONG begin, LONGLONG end, HRESULT hr) {
    CAutoLock hold(&lock_);
    failedRanges_.push_back({begin, end, hr});
}

void CMemoryByteSource::SetLengthResult(HRESULT hr) {
    CAutoLock hold(&lock_);
    lengthResult_ = hr;
}

void CMemoryByteSource::SetAvailable(LONGLONG available) {
    CAutoLock hold(&lock_);
    available_ = available;
}

void CMemoryByteSource::SetBeginFlushResult(HRESULT hr) {
    CAutoLock hold(&lock_);
    beginFlushResult_ = hr;
}

void CMemoryByteSource::SetReadHook(ReadHook hook) {
    CAutoLock hold(&lock_);
    hook_ = std::move(hook);
}

std::vector<CMemoryByteSource::ReadRecord> CMemoryByteSource::Reads() const {
    CAutoLock hold(&lock_);
    return reads_;
}

// Counts reads when they start, while reads_ logs them when they finish. A read held in the hook
// is therefore counted here but not yet in Reads().
LONG CMemoryByteSource::ReadCount() const {
    CAutoLock hold(&lock_);
    return calls_;
}

void CMemoryByteSource::ClearReads() {
    CAutoLock hold(&lock_);
    reads_.clear();
}

LONG CMemoryByteSource::BeginFlushCount() const {
    CAutoLock hold(&lock_);
    return beginFlushes_;
}

LONG CMemoryByteSource::EndFlushCount() const {
    CAutoLock hold(&lock_);
    return endFlushes_;
}

STDMETHODIMP CMemoryByteSource::RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator** actual) {
    if (actual != nullptr) *actual = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CMemoryByteSource::Request(IMediaSample*, DWORD_PTR) { return E_NOTIMPL; }

STDMETHODIMP CMemoryByteSource::WaitForNext(DWORD, IMediaSample** sample, DWORD_PTR* user) {
    if (sample != nullptr) *sample = nullptr;
    if (user != nullptr) *user = 0;
    return VFW_E_TIMEOUT;
}

STDMETHODIMP CMemoryByteSource::SyncReadAligned(IMediaSample*) { return E_NOTIMPL; }

// Numbers the call and settles its injected result under the lock, runs the hook and the copy
// without it, then locks again to log. A failure rule added while the hook runs does not affect
// this read, and concurrent reads are logged in order of completion.
STDMETHODIMP CMemoryByteSource::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
    LONG call = 0;
    ReadHook hook;
    HRESULT injected = S_OK;
    {
        CAutoLock hold(&lock_);
        call = ++calls_;
        // A copy of the hook is called, so SetReadHook can replace hook_ while this read is still
        // inside the old one.
        hook = hook_;
        injected = InjectedResult(call, position, length);
    }
    // The lock is free here, so a hook that blocks one reader does not stop other threads from
    // reading or querying the source.
    if (hook) hook(call, position, length);
    HRESULT hr = injected;
    if (hr == S_OK) hr = Copy(position, length, buffer);
    CAutoLock hold(&lock_);
    reads_.push_back({position, length, hr});
    return hr;
}

HRESULT CMemoryByteSource::InjectedResult(LONG call, LONGLONG position, LONG length) const {
    // Call rules take precedence over range rules, and within each list the rule added first wins.
    for (const FailedCall& f : failedCalls_) {
        if (f.call == call) return f.result;
    }
    if (length <= 0 || position < 0) return S_OK;  // Copy rejects what is invalid
    // The last byte touched, inclusive, capped so that the sum cannot overflow. Position 10 with
    // length 4 gives 13, which touches [13, 20) but not [14, 20).
    const LONGLONG last = position > LLONG_MAX - length ? LLONG_MAX : position + (length - 1);
    for (const FailedRange& f : failedRanges_) {
        if (position < f.end && last >= f.begin) return f.result;
    }
    return S_OK;
}

HRESULT CMemoryByteSource::Copy(LONGLONG position, LONG length, BYTE* buffer) const {
    if (buffer == nullptr && length != 0) return E_POINTER;
    if (position < 0 || length < 0) return E_INVALIDARG;
    const auto size = static_cast<LONGLONG>(bytes_.size());
    // At or past the end there is nothing to copy, and only an empty read succeeds. Below this
    // line rest is at least 1.
    if (position >= size) return length == 0 ? S_OK : S_FALSE;
    const LONGLONG rest = size - position;
    // For 1000 bytes, position 995 and length 16, rest is 5, so 5 bytes are copied and the result
    // is S_FALSE.
    const LONGLONG n = rest < length ? rest : length;
    if (n > 0) std::memcpy(buffer, bytes_.data() + position, static_cast<size_t>(n));
    return n == length ? S_OK : S_FALSE;
}

STDMETHODIMP CMemoryByteSource::Length(LONGLONG* total, LONGLONG* available) {
    if (total == nullptr || available == nullptr) return E_POINTER;
    CAutoLock hold(&lock_);
    if (FAILED(lengthResult_)) return lengthResult_;
    *total = static_cast<LONGLONG>(bytes_.size());
    *available = available_;
    return lengthResult_;
}

STDMETHODIMP CMemoryByteSource::BeginFlush() {
    CAutoLock hold(&lock_);
    // The call is counted even when the configured result is a failure.
    ++beginFlushes_;
    return beginFlushResult_;
}

STDMETHODIMP CMemoryByteSource::EndFlush() {
    CAutoLock hold(&lock_);
    ++endFlushes_;
    return S_OK;
}
