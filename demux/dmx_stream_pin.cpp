#include "demux/dmx_stream_pin.h"

#include "com/auto_lock.h"

namespace {

// How long a stop waits for the worker's reply before it decommits the allocator to
// wake a worker that waits for a buffer downstream does not give back.
constexpr DWORD kStopPatienceMs = 500;
constexpr int kMaxDrainedSamples = 4096;

}  // namespace

CDmxStreamPin::CDmxStreamPin(CDmxFilter* filter, HRESULT* phr, LPCWSTR name)
    : CDmxPinSeeking(filter, phr),
      CBaseOutputPin(nullptr, filter, filter != nullptr ? filter->FilterLock() : nullptr, phr, name, 1) {}

CDmxStreamPin::~CDmxStreamPin() { StopWorker(); }

HRESULT CDmxStreamPin::Active() {
    CAutoLock access(AccessLock());
    if (!allocator_ || !pinReader_) return E_UNEXPECTED;
    if (!ThreadExists()) {
        HRESULT hr = allocator_->Commit();
        if (FAILED(hr)) return hr;
        if (!Create()) return E_FAIL;
    }
    return static_cast<HRESULT>(CallWorker(CmdRun));
}

HRESULT CDmxStreamPin::Inactive() {
    StopWorker();
    return S_OK;
}

HRESULT CDmxStreamPin::BreakConnect() {
    StopWorker();
    pinReader_.Reset();
    ReleaseAllocator();
    return CBaseOutputPin::BreakConnect();
}

// A failed reader flush does not keep the worker alive: the stop goes on (the flush
// only serves to abort asynchronous reads, which the delivery loop does not use),
// no end of flush is sent for it, and its failure is the result.
HRESULT CDmxStreamPin::StopWorker() {
    CAutoLock access(AccessLock());
    if (!ThreadExists()) return S_FALSE;
    const HRESULT flushed = BeginReaderFlush();
    CallWorker(CmdExit, kStopPatienceMs);
    if (SUCCEEDED(flushed)) EndReaderFlush();
    Close();
    if (allocator_) allocator_->Decommit();
    return SUCCEEDED(flushed) ? S_OK : flushed;
}

void CDmxStreamPin::OnReplyOverdue() {
    if (allocator_) allocator_->Decommit();
}

HRESULT CDmxStreamPin::BeginReaderFlush() {
    CAutoLock flush(&readerFlushLock_);
    if (++readerFlushCount_ == 1 && pinReader_) {
        HRESULT hr = pinReader_->BeginFlush();
        if (FAILED(hr)) {
            --readerFlushCount_;
            return hr;
        }
    }
    return S_OK;
}

HRESULT CDmxStreamPin::EndReaderFlush() {
    CAutoLock flush(&readerFlushLock_);
    if (--readerFlushCount_ == 0 && pinReader_) {
        HRESULT hr = pinReader_->EndFlush();
        if (FAILED(hr)) {
            ++readerFlushCount_;
            return hr;
        }
    }
    return S_OK;
}

void CDmxStreamPin::DrainReader() {
    if (!pinReader_) return;
    // Bounded: a reader that never runs dry cannot hold the worker here.
    for (int i = 0; i < kMaxDrainedSamples; ++i) {
        CComRef<IMediaSample> sample;
        DWORD_PTR user = 0;
        pinReader_->WaitForNext(0, sample.Out(), &user);
        if (!sample) return;
    }
}

DWORD CDmxStreamPin::ThreadProc() {
    for (;;) {
        const DWORD cmd = GetRequest();
        if (cmd == CmdExit) {
            Reply(S_OK);
            return 0;
        }
        if (cmd != CmdRun) {
            Reply(static_cast<DWORD>(E_UNEXPECTED));
            continue;
        }
        Reply(S_OK);
        Process();
        // Only a flush that began is ended, so that the count stays paired.
        const HRESULT flushed = BeginReaderFlush();
        DrainReader();
        if (SUCCEEDED(flushed)) EndReaderFlush();
    }
}
