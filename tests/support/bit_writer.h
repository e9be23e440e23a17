// Writes fields of any width, most significant bit first, and exp-Golomb codes,
// into bytes: the codec headers of the test fixtures.
#pragma once

#include <vector>

#include "platform/platform.h"

class CBitWriter {
public:
    void Put(DWORD value, int bits) {
        for (int i = bits - 1; i >= 0; --i) PutBit((value >> i) & 1);
    }
    void PutFlag(bool value) { PutBit(value ? 1 : 0); }
    // ue(v): as many zeros as the bits of value + 1 less one, then value + 1.
    void PutUe(DWORD value) {
        const ULONGLONG code = static_cast<ULONGLONG>(value) + 1;
        int bits = 0;
        while ((code >> bits) > 1) ++bits;
        Put(0, bits);
        for (int i = bits; i >= 0; --i) PutBit(static_cast<DWORD>((code >> i) & 1));
    }
    // se(v): 1, -1, 2, -2, ... as ue 1, 2, 3, 4, ...
    void PutSe(LONG value) { PutUe(value > 0 ? 2 * static_cast<DWORD>(value) - 1 : 2 * static_cast<DWORD>(-value)); }
    // Zero bits up to the byte boundary.
    std::vector<BYTE> Finish() {
        while (count_ % 8 != 0) PutBit(0);
        return bytes_;
    }
    // The stop bit, then zero bits up to the byte boundary.
    std::vector<BYTE> FinishRbsp() {
        PutBit(1);
        return Finish();
    }

private:
    void PutBit(DWORD bit) {
        if (count_ % 8 == 0) bytes_.push_back(0);
        if (bit) bytes_.back() |= static_cast<BYTE>(0x80 >> (count_ % 8));
        ++count_;
    }
    std::vector<BYTE> bytes_;
    int count_ = 0;
};
