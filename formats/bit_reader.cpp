// Codec header bits, most significant first, fetched at most four bytes at a time and
// only when the bit buffer is empty, so a reader never fetches past its payload.
#include "formats/bit_reader.h"

#include "formats/stream_format.h"

HRESULT CBitReader::Init(IAsyncReader* source, LONGLONG position, LONG byteCount) {
    if (source == nullptr) return E_POINTER;
    source_ = source;
    position_ = position;
    bytesLeft_ = byteCount;
    bits_ = 0;
    validBits_ = 0;
    return S_OK;
}

HRESULT CBitReader::Refill() {
    if (bytesLeft_ <= 0) return S_FORMAT_INCOMPLETE;
    if (source_ == nullptr) return E_POINTER;
    const LONG k = bytesLeft_ < 4 ? bytesLeft_ : 4;
    BYTE scratch[4] = {};
    const HRESULT hr = source_->SyncRead(position_, k, scratch);
    if (hr != S_OK) return hr;
    position_ += k;
    bytesLeft_ -= k;
    bits_ = 0;
    for (LONG i = 0; i < k; ++i) bits_ |= static_cast<DWORD>(scratch[i]) << (24 - 8 * i);
    validBits_ = 8 * k;
    return S_OK;
}

HRESULT CBitReader::ReadBits(int n, DWORD* value) {
    if (n < 0 || n > 32) return E_INVALIDARG;
    ULONGLONG result = 0;  // 64 bits: a 32-bit shift of a DWORD would be undefined
    while (n > 0) {
        if (validBits_ == 0) {
            const HRESULT hr = Refill();
            if (hr != S_OK) return hr;
        }
        const int t = n < validBits_ ? n : static_cast<int>(validBits_);
        result = (result << t) | (static_cast<ULONGLONG>(bits_) >> (32 - t));
        bits_ = t == 32 ? 0 : bits_ << t;
        validBits_ -= t;
        n -= t;
    }
    *value = static_cast<DWORD>(result);
    return S_OK;
}
