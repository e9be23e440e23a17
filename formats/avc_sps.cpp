// The sequence parameter set fields up to the VUI's aspect ratio, in stream order.
// Everything after the aspect ratio is left unread.
#include "formats/avc_sps.h"

#include <vector>

#include "formats/exp_golomb_reader.h"
#include "formats/nal_rbsp.h"

namespace {

constexpr BYTE kNalTypeSps = 7;
// Largest width or height accepted, in luma samples.
constexpr DWORD kMaxSide = 16384;

// Profiles whose SPS carries the chroma and scaling fields ahead of the frame number field. A
// wrong answer here would shift every field read afterwards.
bool HasChromaFields(DWORD profile) {
    switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
        return true;
    default:
        return false;
    }
}

// Walks one scaling list only to move the reader past it; the values are dropped. Each entry is
// coded as a difference from the last one, and once next becomes 0 no more differences are stored.
// With last 8 and a first delta of -8, next is (8 - 8 + 256) % 256 = 0, so a single code covers
// the whole list.
bool SkipScalingList(CExpGolombReader& bits, int count) {
    LONG last = 8;
    LONG next = 8;
    for (int j = 0; j < count; ++j) {
        if (next != 0) {
            LONG delta = 0;
            if (!bits.ReadSe(&delta) || delta < -128 || delta > 127) return false;
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
    return true;
}

struct ChromaInfo {
    DWORD formatIdc = 1;  // 4:2:0 unless the profile says otherwise
    bool separatePlanes = false;
};

bool ReadChromaFields(CExpGolombReader& bits, ChromaInfo* chroma) {
    DWORD value = 0;
    bool flag = false;
    if (!bits.ReadUe(&chroma->formatIdc) || chroma->formatIdc > 3) return false;
    if (chroma->formatIdc == 3 && !bits.ReadFlag(&chroma->separatePlanes)) return false;
    if (!bits.ReadUe(&value) || !bits.ReadUe(&value)) return false;  // bit depths
    if (!bits.ReadFlag(&flag)) return false;                         // transform bypass
    if (!bits.ReadFlag(&flag)) return false;                         // scaling matrix present
    if (!flag) return true;
    // 4:4:4 has 12 lists, the other formats 8. The first six are 4x4 (16 entries), the rest 8x8
    // (64).
    const int lists = chroma->formatIdc == 3 ? 12 : 8;
    for (int i = 0; i < lists; ++i) {
        if (!bits.ReadFlag(&flag)) return false;
        if (flag && !SkipScalingList(bits, i < 6 ? 16 : 64)) return false;
    }
    return true;
}

bool SkipPictureOrderCount(CExpGolombReader& bits) {
    DWORD type = 0;
    DWORD value = 0;
    LONG offset = 0;
    bool flag = false;
    if (!bits.ReadUe(&type)) return false;
    if (type == 0) return bits.ReadUe(&value);  // log2 of the largest lsb, less 4
    // Type 2 stores no further fields; anything above it is invalid.
    if (type != 1) return type == 2;
    if (!bits.ReadFlag(&flag) || !bits.ReadSe(&offset) || !bits.ReadSe(&offset)) return false;
    DWORD cycle = 0;
    // The bound keeps a damaged count from driving a long loop.
    if (!bits.ReadUe(&cycle) || cycle > 255) return false;
    for (DWORD i = 0; i < cycle; ++i) {
        if (!bits.ReadSe(&offset)) return false;
    }
    return true;
}

// The VUI's aspect ratio; an SPS that ends before it, or a VUI without one, leaves
// the ratio unknown (0:0), which is no error: the size is already read.
void ReadAspectRatio(CExpGolombReader& bits, AvcSps* sps) {
    bool vui = false;
    bool present = false;
    DWORD idc = 0;
    if (!bits.ReadFlag(&vui) || !vui || !bits.ReadFlag(&present) || !present || !bits.ReadBits(8, &idc)) return;
    DWORD w = 0;
    DWORD h = 0;
    if (idc == kVuiExtendedSar) {
        if (!bits.ReadBits(16, &w) || !bits.ReadBits(16, &h)) return;
    } else if (!SampleAspectRatioOfIdc(idc, &w, &h)) {
        return;
    }
    // Both sides are stored or neither, so a ratio with one zero stays 0:0.
    if (w == 0 || h == 0) return;
    sps->sarWidth = w;
    sps->sarHeight = h;
}

struct Crop {
    DWORD left = 0, right = 0, top = 0, bottom = 0;
};

// The size in macroblocks, the frame/field flag and the cropping, into luma samples.
bool ReadPictureSize(CExpGolombReader& bits, const ChromaInfo& chroma, AvcSps* sps) {
    DWORD widthMbs = 0;
    DWORD heightUnits = 0;
    bool frameMbsOnly = false;
    bool flag = false;
    if (!bits.ReadUe(&widthMbs) || !bits.ReadUe(&heightUnits) || !bits.ReadFlag(&frameMbsOnly)) return false;
    // Both fields are stored less one: 1023 gives 16384 samples and passes, 1024 is refused.
    if (widthMbs >= kMaxSide / 16 || heightUnits >= kMaxSide / 16) return false;
    if (!frameMbsOnly && !bits.ReadFlag(&flag)) return false;  // adaptive frame/field
    if (!bits.ReadFlag(&flag)) return false;                   // direct 8x8 inference
    bool cropped = false;
    Crop crop;
    if (!bits.ReadFlag(&cropped)) return false;
    if (cropped &&
        !(bits.ReadUe(&crop.left) && bits.ReadUe(&crop.right) && bits.ReadUe(&crop.top) && bits.ReadUe(&crop.bottom))) {
        return false;
    }
    // Separately coded planes crop like monochrome, in single luma columns.
    const DWORD arrayType = chroma.separatePlanes ? 0 : chroma.formatIdc;
    const ULONGLONG unitX = arrayType == 0 || arrayType == 3 ? 1 : 2;
    // 4:2:0 crops in pairs of rows, and field coding doubles that: 2 * 2 = 4 rows per unit.
    const ULONGLONG unitY = (arrayType == 1 ? 2 : 1) * (frameMbsOnly ? 1 : 2);
    const ULONGLONG fullWidth = (widthMbs + 1ULL) * 16;
    // Without frameMbsOnly a map unit spans two macroblock rows, so a stored 17 gives 18 * 16 * 2
    // = 576.
    const ULONGLONG fullHeight = (heightUnits + 1ULL) * 16 * (frameMbsOnly ? 1 : 2);
    // The crop values are unchecked 32-bit numbers; summing in 64 bits keeps a huge pair from
    // wrapping into a small, plausible crop.
    const ULONGLONG cropX = unitX * (static_cast<ULONGLONG>(crop.left) + crop.right);
    const ULONGLONG cropY = unitY * (static_cast<ULONGLONG>(crop.top) + crop.bottom);
    // Equality is refused too, as it would leave an empty picture.
    if (cropX >= fullWidth || cropY >= fullHeight) return false;
    sps->width = static_cast<DWORD>(fullWidth - cropX);
    sps->height = static_cast<DWORD>(fullHeight - cropY);
    // Doubling for field coding can take the height to 32768 despite the earlier check, so it is
    // tested again here, after cropping.
    return sps->height <= kMaxSide;
}

}  // namespace

HRESULT ReadAvcSps(const BYTE* nal, size_t size, AvcSps* sps) {
    if (nal == nullptr || sps == nullptr) return E_POINTER;
    // Four bytes are the NAL header plus profile, constraints and level.
    if (size < 4 || (nal[0] & 0x1F) != kNalTypeSps) return VFW_E_INVALID_FILE_FORMAT;
    const std::vector<BYTE> rbsp = NalRbsp(nal, size, 1);
    CExpGolombReader bits(rbsp.data(), rbsp.size());
    AvcSps out;
    DWORD value = 0;
    ChromaInfo chroma;
    // The && chain is the field order of the stream: the reader only moves forward, so no term can
    // be moved or dropped. Chroma fields are read just for the profiles that have them; otherwise
    // chroma keeps its 4:2:0 default, which ReadPictureSize needs for the crop units.
    const bool ok = bits.ReadBits(8, &out.profileIdc) && bits.ReadBits(8, &out.constraintFlags) &&
                    bits.ReadBits(8, &out.levelIdc) && bits.ReadUe(&value) && value <= 31 &&
                    (!HasChromaFields(out.profileIdc) || ReadChromaFields(bits, &chroma)) && bits.ReadUe(&value) &&
                    value <= 12 &&                                         // log2 of the largest frame number, less 4
                    SkipPictureOrderCount(bits) && bits.ReadUe(&value) &&  // reference frames
                    bits.SkipBits(1) &&                                    // gaps allowed
                    ReadPictureSize(bits, chroma, &out);
    if (!ok) return VFW_E_INVALID_FILE_FORMAT;
    // Runs only after the size is known, and its outcome cannot fail the call.
    ReadAspectRatio(bits, &out);
    *sps = out;
    return S_OK;
}
