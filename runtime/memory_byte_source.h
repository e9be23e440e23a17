// An IAsyncReader over bytes in memory, for tests: it serves concurrent synchronous
// reads like the system's file source, and can be told to fail in chosen ways (the
// k-th read, any read touching a byte range, an estimated or failed Length, an
// available length below the total). It logs every read it serves and counts the
// reader flush calls, so tests can check what the filter read and that it paired
// BeginFlush with EndFlush.
#pragma once

#include <functional>
#include <vector>

#include "com/auto_lock.h"
#include "com/com_object.h"
#include "platform/platform.h"

class CMemoryByteSource final : public CComObject<IAsyncReader> {
public:
    struct ReadRecord {
        LONGLONG position;
        LONG length;
        HRESULT result;
    };
    // Called before each SyncRead is served (outside the source's lock, on the
    // reading thread), with the read's 1-based call number; tests use it to hold a
    // reader at a chosen point.
    using ReadHook = std::function<void(LONG callNumber, LONGLONG position, LONG length)>;

    // *out receives an object with one reference for the caller; E_POINTER, or
    // E_OUTOFMEMORY.
    [[nodiscard]] static HRESULT Create(std::vector<BYTE> bytes, CMemoryByteSource** out);

    CMemoryByteSource(const CMemoryByteSource&) = delete;
    CMemoryByteSource& operator=(const CMemoryByteSource&) = delete;

    // ---- failure injection (set before the reads they concern) ------------------
    // The k-th SyncRead call (1-based, counted over the source's life) fails with hr.
    void FailCall(LONG k, HRESULT hr);
    // Every SyncRead whose range touches [begin, end) fails with hr.
    void FailRange(LONGLONG begin, LONGLONG end, HRESULT hr);
    // Length returns hr; a success code (VFW_S_ESTIMATED) still reports the lengths,
    // a failure leaves them unwritten.
    void SetLengthResult(HRESULT hr);
    // Length reports this as the available length (the total stays the size).
    void SetAvailable(LONGLONG available);
    void SetBeginFlushResult(HRESULT hr);
    void SetReadHook(ReadHook hook);

    // ---- observation --------------------------------------------------------------
    std::vector<ReadRecord> Reads() const;
    LONG ReadCount() const;
    void ClearReads();
    LONG BeginFlushCount() const;
    LONG EndFlushCount() const;
    LONG References() const { return CurrentCount(); }
    const std::vector<BYTE>& Bytes() const { return bytes_; }

    // IAsyncReader; the asynchronous operations are not served (E_NOTIMPL), and
    // WaitForNext returns VFW_E_TIMEOUT at once with no sample.
    STDMETHODIMP RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                  IMemAllocator** actual) override;
    STDMETHODIMP Request(IMediaSample* sample, DWORD_PTR user) override;
    STDMETHODIMP WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) override;
    STDMETHODIMP SyncReadAligned(IMediaSample* sample) override;
    // S_OK when all bytes were copied; S_FALSE when the range runs past the end (the
    // bytes that exist are copied); an injected failure copies nothing.
    STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
    STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

private:
    struct FailedRange {
        LONGLONG begin;
        LONGLONG end;
        HRESULT result;
    };
    struct FailedCall {
        LONG call;
        HRESULT result;
    };
    explicit CMemoryByteSource(std::vector<BYTE> bytes);
    ~CMemoryByteSource() override;

    // IUnknown answers IAsyncReader too.
    IUnknown* FindFace(REFIID riid) override { return riid == IID_IAsyncReader ? Identity() : nullptr; }

    // The injected result for this call, or S_OK; caller holds lock_.
    [[nodiscard]] HRESULT InjectedResult(LONG call, LONGLONG position, LONG length) const;
    [[nodiscard]] HRESULT Copy(LONGLONG position, LONG length, BYTE* buffer) const;

    const std::vector<BYTE> bytes_;  // never changes, so reads copy without the lock
    mutable CCritSec lock_;          // guards everything below
    std::vector<FailedCall> failedCalls_;
    std::vector<FailedRange> failedRanges_;
    HRESULT lengthResult_ = S_OK;
    LONGLONG available_;
    HRESULT beginFlushResult_ = S_OK;
    ReadHook hook_;
    LONG calls_ = 0;
    std::vector<ReadRecord> reads_;
    LONG beginFlushes_ = 0;
    LONG endFlushes_ = 0;
};
