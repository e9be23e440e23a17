// The read window: one block read serves every small read inside it. A miss reads
// the block that starts a little before the bytes needed, or, for a walk backwards
// (a miss just before the block held), the block that ends a little after them.
#include "flv/read_window.h"

#include <cstring>
#include <new>

CReadWindow::CReadWindow(LONG capacity) : capacity_(capacity > 0 ? capacity : kDefaultCapacity) {}

void CReadWindow::Attach(IAsyncReader* reader) {
    Detach();
    if (reader == nullptr) return;
    reader_ = reader;
    reader_->AddRef();
    LONGLONG total = 0, available = 0;
    // An estimate (VFW_S_ESTIMATED) is no usable length either.
    if (reader_->Length(&total, &available) == S_OK) {
        total_ = total;
        available_ = available;
        limit_ = available < total ? available : total;
    }
}

void CReadWindow::Detach() {
    held_ = 0;
    begin_ = 0;
    total_ = 0;
    available_ = 0;
    limit_ = 0;
    if (reader_ != nullptr) {
        reader_->Release();
        reader_ = nullptr;
    }
}

bool CReadWindow::Holds(LONGLONG position, LONG length) const {
    return position >= begin_ && position - begin_ <= held_ - length;
}

HRESULT CReadWindow::Direct(LONGLONG position, LONG length, BYTE* buffer) {
    ++upstreamReads_;
    return reader_->SyncRead(position, length, buffer);
}

HRESULT CReadWindow::Read(LONGLONG position, LONG length, BYTE* buffer) {
    const BYTE* data = nullptr;
    const HRESULT hr = Get(position, length, buffer, &data);
    if (hr == S_OK && data != buffer) std::memcpy(buffer, data, static_cast<size_t>(length));
    return hr;
}

HRESULT CReadWindow::Get(LONGLONG position, LONG length, BYTE* buffer, const BYTE** data) {
    *data = buffer;
    if (reader_ == nullptr) return E_POINTER;
    if (length > 0 && position >= 0 && Holds(position, length)) {
        *data = block_.get() + (position - begin_);
        return S_OK;
    }
    // Whatever the window cannot answer from a whole block the reader answers itself.
    if (length <= 0 || position < 0 || length > capacity_ / 2 || position > limit_ - length) {
        return Direct(position, length, buffer);
    }
    // A block that fails or comes back short holds nothing; the reader then answers
    // for the bytes needed alone, so a fault beyond them costs this read nothing.
    if (Fill(position, length) != S_OK) return Direct(position, length, buffer);
    *data = block_.get() + (position - begin_);
    return S_OK;
}

const BYTE* CReadWindow::Span(LONGLONG position, LONG length) {
    if (reader_ == nullptr || length <= 0 || position < 0) return nullptr;
    if (!Holds(position, length)) {
        if (length > capacity_ / 2 || position > limit_ - length) return nullptr;
        if (Fill(position, length) != S_OK) return nullptr;
    }
    return block_.get() + (position - begin_);
}

HRESULT CReadWindow::Fill(LONGLONG position, LONG length) {
    if (!block_) {
        // No more than the stream holds: a small file gets a small window.
        size_ = limit_ < capacity_ ? static_cast<LONG>(limit_) : capacity_;
        block_.reset(new (std::nothrow) BYTE[static_cast<size_t>(size_)]);
        if (!block_) return S_FALSE;  // no window: every read goes to the reader
    }
    // A quarter of the block is kept behind a forward miss (the delivery loop reads a
    // tag's payload after the header that follows it) and ahead of a backward one.
    const bool backwards = held_ > 0 && position < begin_ && position + length > begin_ - size_;
    LONGLONG start = backwards ? position + length - (size_ - size_ / 4) : position - size_ / 4;
    if (start > position) start = position;
    if (start < 0) start = 0;
    const LONGLONG rest = limit_ - start;
    const LONG size = rest < size_ ? static_cast<LONG>(rest) : size_;
    held_ = 0;
    const HRESULT hr = Direct(start, size, block_.get());
    if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
    begin_ = start;
    held_ = size;
    return S_OK;
}
