/*
 * Strips emulation prevention bytes from a NAL unit's payload and maps aspect ratio codes to
 * ratios through a table.
 */
#include "formats/nal_rbsp.h"

namespace {

// The sample aspect ratios of aspect_ratio_idc 1 to 16 (the same table in both codecs).
constexpr WORD kSarTable[16][2] = {{1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},  {24, 11}, {20, 11}, {32, 11},
                                   {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1}};

}  // namespace

std::vector<BYTE> NalRbsp(const BYTE* nal, size_t size, size_t headerBytes) {
    std::vector<BYTE> out;
    if (nal == nullptr || size <= headerBytes) return out;
    out.reserve(size - headerBytes);
    int zeros = 0;
    for (size_t i = headerBytes; i < size; ++i) {
        // The count restarts after a dropped 03, so 00 00 03 03 becomes 00 00 03.
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        out.push_back(nal[i]);
    }
    return out;
}

bool SampleAspectRatioOfIdc(DWORD idc, DWORD* width, DWORD* height) {
    // The table starts at code 1, so this check also keeps idc - 1 in range.
    if (idc < 1 || idc > 16) return false;
    *width = kSarTable[idc - 1][0];
    *height = kSarTable[idc - 1][1];
    return true;
}
