// Reads bit fields and exp-Golomb codes, most significant bit first, from a byte
// range held in memory. It never reads outside the range: a read that would run
// past its end fails and leaves the reader at the end.
#pragma once

#include <cstddef>

#include "platform/platform.h"

class CExpGolombReader {
public:
    // data is not owned and must outlive the reader; size bytes are readable.
    CExpGolombReader(const BYTE* data, size_t size) : data_(data), size_(size) {}

    // n in 0..32; false (value untouched) when fewer than n bits are left.
    bool ReadBits(int n, DWORD* value);
    bool ReadFlag(bool* value);
    bool SkipBits(size_t n);
    // An unsigned exp-Golomb code, ue(v). Codes of more than 31 leading zeros
    // (values past 32 bits) fail as a malformed field.
    bool ReadUe(DWORD* value);
    // A signed exp-Golomb code, se(v): 1, -1, 2, -2, ... for codes 1, 2, 3, 4, ...
    bool ReadSe(LONG* value);

    size_t BitsLeft() const { return size_ * 8 - bitPos_; }

private:
    const BYTE* data_;
    size_t size_;
    size_t bitPos_ = 0;
};
