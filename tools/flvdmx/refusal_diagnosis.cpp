/*
 * Turns a failed result into words, opening the file again only when the result is the general
 * invalid-format code. The checks run from coarse to fine: can it be opened, does it start with
 * the FLV signature, is its first video codec a known one. What passes them all gets the
 * damaged-header text.
 */
#include "tools/flvdmx/refusal_diagnosis.h"

#include <cstring>

#include "flv/flv_reader.h"
#include "flv/tag_link_table.h"
#include "runtime/file_byte_source.h"
#include "tools/common/refusal_reason.h"

namespace {

// The codec id (low four bits of the first payload byte) of the first video tag;
// false when there is no video tag or it cannot be read.
bool FirstVideoCodec(CFlvReader& reader, const FlvFileHeader& header, BYTE* codec) {
    FlvTagHeader tag{};
    LONGLONG pos = 0;
    if (reader.FindNextTag(header.dataOffset, kFlvTagVideo, &tag, &pos, 0) != S_OK || tag.dataSize == 0) return false;
    BYTE first = 0;
    DWORD count = 0;
    if (reader.ReadPayload(pos, tag, &first, 1, 0, &count) != S_OK || count != 1) return false;
    *codec = first & 0x0F;
    return true;
}

std::string DiagnoseFlv(const std::string& path) {
    CFileByteSource* source = nullptr;
    if (FAILED(CFileByteSource::Open(path.c_str(), &source))) return "cannot be read";
    CTagLinkTable links;
    CFlvReader reader;
    reader.Attach(source, &links);
    source->Release();
    FlvFileHeader header{};
    const HRESULT hr = reader.ReadFileHeader(&header);
    // A header that cannot be read gives the same answer as a wrong signature.
    if (FAILED(hr) || std::memcmp(header.signature, "FLV", 3) != 0) return "not an FLV file";
    BYTE codec = 0;
    // With a first payload byte of 0x15 the codec is 5, which is reported as unsupported; without
    // a readable video tag the test is skipped and the general text below is used.
    if (FirstVideoCodec(reader, header, &codec) && codec != 2 && codec != 3 && codec != 4 && codec != 7)
        return "unsupported video codec (FLV codec id " + std::to_string(codec) + ")";
    return "not a usable FLV file (damaged header or codec header)";
}

}  // namespace

std::string DescribeRefusal(const std::string& path, HRESULT hr) {
    if (hr == VFW_E_INVALID_FILE_FORMAT) return DiagnoseFlv(path);
    return RefusalReason(hr);
}
