// The sequence parameter set fields in stream order up to the VUI's colour
// description; everything after it (timing, bitstream restriction) is left unread.
#include "formats/hevc_sps.h"

#include <vector>

#include "formats/exp_golomb_reader.h"
#include "formats/nal_rbsp.h"

namespace {

constexpr DWORD kNalTypeSps = 33;
// Applied to the coded size, before the window is cropped.
constexpr DWORD kMaxSide = 16384;
// The 3-bit field holds the count less one, so 0 to 6 pass and 7 is refused.
constexpr DWORD kMaxSubLayers = 7;
constexpr DWORD kMaxShortTermSets = 64;
// A set has at most 16 negative and 16 positive entries.
constexpr DWORD kMaxDeltaPocs = 32;

// The fields here are skipped by exact width, since one bit too many or too few would shift
// everything read afterwards, the picture size included.
bool ReadProfileTierLevel(CExpGolombReader& bits, DWORD maxSubLayersMinus1, HevcSps* sps) {
    DWORD value = 0;
    if (!bits.ReadBits(2, &value) || !bits.ReadBits(1, &sps->tierFlag) || !bits.ReadBits(5, &sps->profileIdc)) {
        return false;
    }
    // Compatibility flags (32), four source flags and 43 + 1 constraint bits.
    if (!bits.SkipBits(32 + 4 + 44) || !bits.ReadBits(8, &sps->levelIdc)) return false;
    bool profilePresent[kMaxSubLayers] = {};
    bool levelPresent[kMaxSubLayers] = {};
    for (DWORD i = 0; i < maxSubLayersMinus1; ++i) {
        if (!bits.ReadFlag(&profilePresent[i]) || !bits.ReadFlag(&levelPresent[i])) return false;
    }
    // The flag pairs are padded to eight pairs: with 2 sub-layers, 4 flag bits and 12 skipped bits
    // make 16. With none, there are neither flags nor padding.
    if (maxSubLayersMinus1 > 0 && !bits.SkipBits(2 * (8 - maxSubLayersMinus1))) return false;
    // A separate loop, because all the flags come before the first sub-layer's data. The 88 bits
    // are the same profile fields as above (2 + 1 + 5 + 32 + 4 + 44).
    for (DWORD i = 0; i < maxSubLayersMinus1; ++i) {
        if (profilePresent[i] && !bits.SkipBits(88)) return false;
        if (levelPresent[i] && !bits.SkipBits(8)) return false;
    }
    return true;
}

bool SkipScalingListData(CExpGolombReader& bits) {
    for (int sizeId = 0; sizeId < 4; ++sizeId) {
        // The largest size has only matrices 0 and 3, so 6 + 6 + 6 + 2 = 20 lists are read.
        for (int matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
            bool predicted = false;  // scaling_list_pred_mode_flag
            DWORD delta = 0;
            if (!bits.ReadFlag(&predicted)) return false;
            // A clear flag means one delta that refers to another list; a set flag means the
            // coefficients follow.
            if (!predicted) {
                if (!bits.ReadUe(&delta)) return false;
                continue;
            }
            const int coefficients = sizeId == 0 ? 16 : 64;
            LONG coefficient = 0;
            // The two larger sizes carry a separate DC coefficient before the 64 others.
            if (sizeId > 1 && !bits.ReadSe(&coefficient)) return false;
            for (int i = 0; i < coefficients; ++i) {
                if (!bits.ReadSe(&coefficient)) return false;
            }
        }
    }
    return true;
}

// st_ref_pic_set(index); deltaPocs[] holds NumDeltaPocs of the sets read so far.
bool SkipShortTermRefPicSet(CExpGolombReader& bits, DWORD index, DWORD* deltaPocs) {
    bool predicted = false;
    // The first set has no flag and cannot be predicted, which keeps index - 1 below valid.
    if (index != 0 && !bits.ReadFlag(&predicted)) return false;
    DWORD value = 0;
    if (predicted) {
        // In the SPS the reference set is always the one before.
        if (!bits.SkipBits(1) || !bits.ReadUe(&value)) return false;  // sign, abs_delta_rps_minus1
        DWORD count = 0;
        // One entry for each delta of the reference set and one for the reference set itself:
        // after a set of 3, four entries are read.
        for (DWORD j = 0; j <= deltaPocs[index - 1]; ++j) {
            bool used = false;
            bool useDelta = true;
            if (!bits.ReadFlag(&used)) return false;
            // The second flag is stored only when the first is clear; when absent it counts as
            // true. An entry with both clear is dropped from the count.
            if (!used && !bits.ReadFlag(&useDelta)) return false;
            if (used || useDelta) ++count;
        }
        // A full reference set of 32 gives 33 entries, so the count can exceed the limit. The
        // result is the loop bound for the next set.
        if (count > kMaxDeltaPocs) return false;
        deltaPocs[index] = count;
        return true;
    }
    DWORD negative = 0;
    DWORD positive = 0;
    // Both counts are limited before they are added, so the sum cannot exceed 32.
    if (!bits.ReadUe(&negative) || !bits.ReadUe(&positive) || negative > 16 || positive > 16) return false;
    for (DWORD i = 0; i < negative + positive; ++i) {
        if (!bits.ReadUe(&value) || !bits.SkipBits(1)) return false;
    }
    deltaPocs[index] = negative + positive;
    return true;
}

bool SkipReferenceSets(CExpGolombReader& bits, DWORD log2MaxPocLsb) {
    DWORD count = 0;
    // The limit must hold before the loop, as the count indexes the fixed array.
    if (!bits.ReadUe(&count) || count > kMaxShortTermSets) return false;
    DWORD deltaPocs[kMaxShortTermSets] = {};
    for (DWORD i = 0; i < count; ++i) {
        if (!SkipShortTermRefPicSet(bits, i, deltaPocs)) return false;
    }
    bool longTerm = false;
    if (!bits.ReadFlag(&longTerm)) return false;
    if (longTerm) {
        DWORD longTermCount = 0;
        if (!bits.ReadUe(&longTermCount) || longTermCount > 32) return false;
        for (DWORD i = 0; i < longTermCount; ++i) {
            // Each entry is a POC value of log2MaxPocLsb bits and one flag, so a wrong width here
            // would misplace the VUI.
            if (!bits.SkipBits(log2MaxPocLsb + 1)) return false;
        }
    }
    return bits.SkipBits(2);  // temporal MVP, strong intra smoothing
}

// The VUI up to the colour description. Whatever it lacks stays unknown.
void ReadVui(CExpGolombReader& bits, HevcSps* sps) {
    bool flag = false;
    DWORD value = 0;
    if (!bits.ReadFlag(&flag) || !flag) return;  // vui_parameters_present_flag
    if (!bits.ReadFlag(&flag)) return;           // aspect_ratio_info_present_flag
    if (flag) {
        DWORD idc = 0;
        DWORD w = 0;
        DWORD h = 0;
        if (!bits.ReadBits(8, &idc)) return;
        if (idc == kVuiExtendedSar) {
            if (!bits.ReadBits(16, &w) || !bits.ReadBits(16, &h)) return;
        } else if (!SampleAspectRatioOfIdc(idc, &w, &h)) {
            // An unknown ratio does not end the parse, since the colour fields still follow.
            w = h = 0;
        }
        // A ratio with a zero on either side counts as not given.
        if (w != 0 && h != 0) {
            sps->sarWidth = w;
            sps->sarHeight = h;
        }
    }
    if (!bits.ReadFlag(&flag) || (flag && !bits.SkipBits(1))) return;  // overscan
    if (!bits.ReadFlag(&flag) || !flag) return;                        // video_signal_type_present_flag
    bool fullRange = false;
    bool described = false;
    if (!bits.ReadBits(3, &value) || !bits.ReadFlag(&fullRange) || !bits.ReadFlag(&described)) return;
    // Stored before the colour codes are tried, so a cut among them still keeps the range.
    sps->colour.rangeGiven = true;
    sps->colour.fullRange = fullRange;
    VideoColour& c = sps->colour;
    if (described && bits.ReadBits(8, &c.primaries) && bits.ReadBits(8, &c.transfer) && bits.ReadBits(8, &c.matrix)) {
        c.described = true;
    }
}

// Offsets in chroma units, not luma samples; all zero when no window is coded.
struct Window {
    DWORD left = 0, right = 0, top = 0, bottom = 0;
};

bool ReadPictureSize(CExpGolombReader& bits, HevcSps* sps) {
    DWORD width = 0;
    DWORD height = 0;
    bool windowed = false;
    Window w;
    if (!bits.ReadUe(&width) || !bits.ReadUe(&height) || !bits.ReadFlag(&windowed)) return false;
    if (windowed && !(bits.ReadUe(&w.left) && bits.ReadUe(&w.right) && bits.ReadUe(&w.top) && bits.ReadUe(&w.bottom))) {
        return false;
    }
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return false;
    // One unit is 2 x 2 luma samples for 4:2:0, 2 x 1 for 4:2:2 and 1 x 1 otherwise. A 4:2:0
    // height of 1088 with a bottom offset of 4 becomes 1088 - 8 = 1080.
    const ULONGLONG unitX = sps->chromaFormatIdc == 1 || sps->chromaFormatIdc == 2 ? 2 : 1;
    const ULONGLONG unitY = sps->chromaFormatIdc == 1 ? 2 : 1;
    // Summed in 64 bits so that huge offsets cannot wrap round and pass the check below.
    const ULONGLONG cropX = unitX * (static_cast<ULONGLONG>(w.left) + w.right);
    const ULONGLONG cropY = unitY * (static_cast<ULONGLONG>(w.top) + w.bottom);
    // Refuses an empty picture and keeps the subtractions from going below zero.
    if (cropX >= width || cropY >= height) return false;
    sps->width = static_cast<DWORD>(width - cropX);
    sps->height = static_cast<DWORD>(height - cropY);
    return true;
}

bool ReadCodingFields(CExpGolombReader& bits, DWORD maxSubLayersMinus1, DWORD* log2MaxPocLsb, HevcSps* sps) {
    DWORD depthLuma = 0;
    DWORD depthChroma = 0;
    bool flag = false;
    DWORD value = 0;
    if (!bits.ReadUe(&depthLuma) || !bits.ReadUe(&depthChroma) || depthLuma > 8 || depthChroma > 8) return false;
    sps->colour.bitDepth = depthLuma + 8;
    // The field is stored less 4, so the caller gets 4 to 16 bits.
    if (!bits.ReadUe(log2MaxPocLsb) || *log2MaxPocLsb > 12) return false;
    *log2MaxPocLsb += 4;
    if (!bits.ReadFlag(&flag)) return false;  // sub-layer ordering info for every sub-layer
    // With the flag clear only the highest sub-layer has its three values: for maxSubLayersMinus1
    // = 2, one group instead of three.
    for (DWORD i = flag ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
        if (!bits.ReadUe(&value) || !bits.ReadUe(&value) || !bits.ReadUe(&value)) return false;
    }
    for (int i = 0; i < 6; ++i) {  // coding and transform block sizes, hierarchy depths
        if (!bits.ReadUe(&value)) return false;
    }
    if (!bits.ReadFlag(&flag)) return false;  // scaling_list_enabled_flag
    // The flag is read again as "lists present"; lists may be enabled without any being stored.
    if (flag && (!bits.ReadFlag(&flag) || (flag && !SkipScalingListData(bits)))) return false;
    bool pcm = false;
    if (!bits.SkipBits(2) || !bits.ReadFlag(&pcm)) return false;  // AMP, SAO, PCM
    if (pcm && !(bits.SkipBits(8) && bits.ReadUe(&value) && bits.ReadUe(&value) && bits.SkipBits(1))) return false;
    return true;
}

}  // namespace

HRESULT ReadHevcSps(const BYTE* nal, size_t size, HevcSps* sps) {
    if (sps == nullptr || (nal == nullptr && size != 0)) return E_POINTER;
    // The type sits in bits 1 to 6 of the first byte: 0x42 >> 1 is 33.
    if (size < 3 || ((nal[0] >> 1) & 0x3F) != kNalTypeSps) return VFW_E_INVALID_FILE_FORMAT;
    const std::vector<BYTE> rbsp = NalRbsp(nal, size, 2);
    CExpGolombReader bits(rbsp.data(), rbsp.size());
    HevcSps out;
    DWORD maxSubLayersMinus1 = 0;
    DWORD value = 0;
    bool separatePlanes = false;
    // The chain runs in stream order and stops at the first failure; each read depends on the
    // position the one before it left.
    bool ok = bits.ReadBits(4, &value) && bits.ReadBits(3, &maxSubLayersMinus1) && maxSubLayersMinus1 < kMaxSubLayers &&
              bits.SkipBits(1) && ReadProfileTierLevel(bits, maxSubLayersMinus1, &out) && bits.ReadUe(&value) &&
              value <= 15 && bits.ReadUe(&out.chromaFormatIdc) && out.chromaFormatIdc <= 3 &&
              (out.chromaFormatIdc != 3 || bits.ReadFlag(&separatePlanes)) && ReadPictureSize(bits, &out);
    if (!ok) return VFW_E_INVALID_FILE_FORMAT;
    // The size is known; the VUI lies behind the coding fields and reference sets.
    DWORD log2MaxPocLsb = 0;
    // A failure here is no error, but the VUI is then skipped because its position is unknown.
    if (ReadCodingFields(bits, maxSubLayersMinus1, &log2MaxPocLsb, &out) && SkipReferenceSets(bits, log2MaxPocLsb)) {
        ReadVui(bits, &out);
    }
    *sps = out;
    return S_OK;
}
