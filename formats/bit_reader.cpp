// Codec header bits, most significant first, out of a bounded byte array.
#include "formats/bit_reader.h"

#include "formats/stream_format.h"

CBitReader::CBitReader(const BYTE* data, size_t size, size_t payloadSize)
    : data_(data), size_(data == nullptr ? 0 : size), payloadSize_(payloadSize < size_ ? size_ : payloadSize) {
    if (size_ < payloadSize_) size_ -= size_ % 4;
}

HRESULT CBitReader::ReadBits(int n, DWORD* value) {
    if (n < 0 || n > 32) return E_INVALIDARG;
    const size_t end = bitPos_ + static_cast<size_t>(n);
    if (end > size_ * 8) return size_ < payloadSize_ ? S_FALSE : S_FORMAT_INCOMPLETE;
    ULONGLONG result = 0;  // 64 bits: 32 bits shifted in would overflow a DWORD shift
    while (bitPos_ < end) {
        const size_t inByte = bitPos_ % 8;
        const size_t take = 8 - inByte < end - bitPos_ ? 8 - inByte : end - bitPos_;
        const DWORD byte = data_[bitPos_ / 8];
        const DWORD bits = (byte >> (8 - inByte - take)) & ((1u << take) - 1);
        result = (result << take) | bits;
        bitPos_ += take;
    }
    *value = static_cast<DWORD>(result);
    return S_OK;
}
