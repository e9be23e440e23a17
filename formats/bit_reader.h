// Reads a codec header bit by bit, most significant bit first, straight from the
// upstream byte source, at most four bytes per fetch and never past the payload.
#pragma once

#include "platform/platform.h"

class CBitReader {
public:
    // source is not owned and no reference is taken.
    HRESULT Init(IAsyncReader* source, LONGLONG position, LONG byteCount);
    // S_OK with n (0..32) bits in the low bits of value; S_FORMAT_INCOMPLETE when the
    // payload has no bytes left; any other SyncRead result unchanged; E_INVALIDARG for
    // n outside 0..32. value is written only on S_OK.
    HRESULT ReadBits(int n, DWORD* value);

private:
    // Loads the next (at most four) payload bytes into the empty bit buffer.
    HRESULT Refill();

    IAsyncReader* source_ = nullptr;
    LONGLONG position_ = 0;
    DWORD bits_ = 0;
    LONG validBits_ = 0;
    LONG bytesLeft_ = 0;
};
