// Bit fields over a byte range in memory, bounded by its size before every read.
#include "formats/exp_golomb_reader.h"

bool CExpGolombReader::ReadBits(int n, DWORD* value) {
    // The sign is tested before the cast, which would turn a negative n into a huge size.
    if (n < 0 || n > 32 || static_cast<size_t>(n) > BitsLeft()) {
        bitPos_ = size_ * 8;
        return false;
    }
    ULONGLONG result = 0;
    // At bit position 10 this takes byte 1 and shifts it right by 5, as bit 0 is the top bit of a
    // byte.
    for (int i = 0; i < n; ++i, ++bitPos_) {
        const BYTE byte = data_[bitPos_ / 8];
        result = (result << 1) | ((byte >> (7 - bitPos_ % 8)) & 1u);
    }
    *value = static_cast<DWORD>(result);
    return true;
}

bool CExpGolombReader::ReadFlag(bool* value) {
    DWORD bit = 0;
    if (!ReadBits(1, &bit)) return false;
    *value = bit != 0;
    return true;
}

bool CExpGolombReader::SkipBits(size_t n) {
    if (n > BitsLeft()) {
        bitPos_ = size_ * 8;
        return false;
    }
    bitPos_ += n;
    return true;
}

// For 00100 two zeros are counted, the 1 ends them and the suffix 00 gives 3 + 0 = 3.
bool CExpGolombReader::ReadUe(DWORD* value) {
    int zeros = 0;
    DWORD bit = 0;
    for (;;) {
        if (!ReadBits(1, &bit)) return false;
        if (bit == 1) break;
        // The 32nd zero fails at once, with the reader just behind it and not at the end.
        if (++zeros > 31) return false;
    }
    DWORD suffix = 0;
    // A lone 1 has no zeros: reading 0 bits succeeds and the value is 0.
    if (!ReadBits(zeros, &suffix)) return false;
    // 2^zeros - 1 + suffix, at most 2^32 - 2 for 31 zeros.
    *value = static_cast<DWORD>((1ULL << zeros) - 1 + suffix);
    return true;
}

bool CExpGolombReader::ReadSe(LONG* value) {
    DWORD code = 0;
    if (!ReadUe(&code)) return false;
    // Code 3 gives 2 and code 4 gives -2. The largest code, 2^32 - 2, gives a magnitude of 2^31 -
    // 1, which fits a LONG.
    const LONGLONG magnitude = (static_cast<LONGLONG>(code) + 1) / 2;
    *value = static_cast<LONG>((code & 1) ? magnitude : -magnitude);
    return true;
}
