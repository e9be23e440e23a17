// Reads a codec header bit by bit, most significant bit first, from the leading
// bytes of a tag's payload, never past them.
#pragma once

#include <cstddef>

#include "platform/platform.h"

class CBitReader {
public:
    // data: the first size bytes of a payload of payloadSize bytes, not owned. size is
    // below payloadSize only where the end of the file cut the payload short; the
    // bytes are then taken in whole words (four bytes from data on), and a word the
    // end of the file cuts is missing whole, so that a cut header answers the same
    // wherever in its last word the file ends.
    CBitReader(const BYTE* data, size_t size, size_t payloadSize);

    // S_OK with n (0..32) bits in the low bits of value; S_FORMAT_INCOMPLETE when the
    // payload has no bits left; S_FALSE when the bits lie inside the payload but past
    // the bytes given (the file ends first: the answer of a short read); E_INVALIDARG
    // for n outside 0..32. value is written only on S_OK, and a failed read consumes
    // nothing.
    HRESULT ReadBits(int n, DWORD* value);

private:
    const BYTE* data_;
    size_t size_;
    size_t payloadSize_;
    size_t bitPos_ = 0;
};
