// A read window over the upstream IAsyncReader: small reads (header fields, key-frame
// tests, codec headers, small payloads) are served from one block read of the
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

    // Read's answer, without a copy where the window holds the bytes: S_OK with *data
    // pointing into the window (valid until the next call); otherwise the reader's
    // answer for the bytes, read into buffer (room for length bytes), with *data =
    // buffer.
    HRESULT Get(LONGLONG position, LONG length, BYTE* buffer, const BYTE** data);

    // The length bytes at position inside the window, read into it first when that
    // takes one whole block; null when the window cannot hold them (the caller then
    // reads as it would without the window). Valid until the next call.
    const BYTE* Span(LONGLONG position, LONG length);

    IAsyncReader* Reader() const { return reader_; }
    LONGLONG TotalLength() const { return total_; }
    LONGLONG AvailableLength() const { return available_; }
    LONG Capacity() const { return capacity_; }
    // Upstream SyncRead calls made through the window (blocks and pass-throughs).
    LONGLONG UpstreamReads() const { return upstreamReads_; }

private:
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
};
