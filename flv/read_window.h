// A read window over the upstream IAsyncReader: small reads (header fields, key-frame
// tests, codec-header bits, small payloads) are served from one block read of the
// window instead of one SyncRead each. Each reader of the file (the scan, each pin's
// worker) owns its own window, so no lock guards it; it is never shared between
// threads.
//
// What a caller receives is what the upstream reader gives for the same read:
// - a read that reaches past the available length, that the window cannot hold (more
//   than half its capacity), or that runs while the window has no buffer, goes
//   straight to the reader, so short reads at the end of the stream are the reader's;
// - a block read that fails or comes back short (the stream is shorter than its
//   length said) is no result: the read that needed the bytes then goes straight to
//   the reader, whose HRESULT for those bytes alone is the answer. A fault in the
//   stream therefore fails exactly the reads that touch it, as without the window.
// The bytes of the window are the file's as they were when read: the upstream stream
// does not change while a filter is connected.
#pragma once

#include <memory>

#include "platform/platform.h"

class CReadWindow {
public:
    // About ten SyncRead calls per MB of file: under Wine their fixed cost is then
    // small beside the rest of a sample's way. Other sizes were not compared.
    static constexpr LONG kDefaultCapacity = 256 * 1024;

    explicit CReadWindow(LONG capacity = kDefaultCapacity);
    ~CReadWindow() { Detach(); }
    CReadWindow(const CReadWindow&) = delete;
    CReadWindow& operator=(const CReadWindow&) = delete;

    // Takes a reference on reader (null detaches) and its lengths; a Length result
    // other than S_OK leaves both lengths 0, and every read then goes to the reader.
    void Attach(IAsyncReader* reader);
    void Detach();

    // SyncRead's contract: S_OK with all length bytes, the reader's S_FALSE for a
    // short read, or a failure; E_POINTER without a reader.
    HRESULT Read(LONGLONG position, LONG length, BYTE* buffer);

    // The length bytes at position inside the window, read into it first when that
    // takes one whole block; null when the window cannot hold them (the caller then
    // reads as it would without the window). Valid until the next call.
    const BYTE* Span(LONGLONG position, LONG length);

    // An IAsyncReader whose SyncRead reads through this window and whose other calls
    // go to the upstream reader, for code that takes a reader (format descriptors,
    // the key-frame test). Not counted: valid while the window lives, never to be
    // kept beyond the call it is passed to. Null without a reader.
    IAsyncReader* Source() { return reader_ != nullptr ? &face_ : nullptr; }

    IAsyncReader* Reader() const { return reader_; }
    LONGLONG TotalLength() const { return total_; }
    LONGLONG AvailableLength() const { return available_; }
    LONG Capacity() const { return capacity_; }
    // Upstream SyncRead calls made through the window (blocks and pass-throughs).
    LONGLONG UpstreamReads() const { return upstreamReads_; }

private:
    class CFace final : public IAsyncReader {
    public:
        explicit CFace(CReadWindow& window) : window_(window) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override { return 1; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                      IMemAllocator** actual) override;
        STDMETHODIMP Request(IMediaSample* sample, DWORD_PTR user) override;
        STDMETHODIMP WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) override;
        STDMETHODIMP SyncReadAligned(IMediaSample* sample) override;
        STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
        STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override;
        STDMETHODIMP BeginFlush() override;
        STDMETHODIMP EndFlush() override;

    private:
        CReadWindow& window_;
    };

    bool Holds(LONGLONG position, LONG length) const;
    // Reads a block that holds [position, position + length); S_OK, or anything
    // else with nothing held.
    HRESULT Fill(LONGLONG position, LONG length);
    HRESULT Direct(LONGLONG position, LONG length, BYTE* buffer);

    const LONG capacity_;
    std::unique_ptr<BYTE[]> block_;   // size_ bytes once the first block is read
    LONG size_ = 0;                   // the capacity, or the stream's length if less
    LONGLONG begin_ = 0;              // file position of block_[0]
    LONG held_ = 0;                   // bytes of block_ that hold the file
    IAsyncReader* reader_ = nullptr;  // counted
    LONGLONG total_ = 0;
    LONGLONG available_ = 0;
    LONGLONG limit_ = 0;  // the lesser length (never negative): no block reaches past it
    LONGLONG upstreamReads_ = 0;
    CFace face_{*this};
};
