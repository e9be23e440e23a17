// The Enhanced FLV readers over an input: its first byte picks the reader (by its
// value modulo 7: 0 the video tag header and its tracks, 1 the audio tag header and
// its tracks, 2 hvcC, 3 av1C, 4 vpcC, 5 a VP9 and a VP8 frame header, 6 a Metadata
// packet's colorInfo), the rest is what the reader is given, as a copy of exactly
// that many bytes so that the sanitizers see any read past them.
#include <initializer_list>
#include <string>
#include <vector>

#include "flv/color_info.h"
#include "formats/ex_tag_header.h"
#include "formats/ex_video_config.h"
#include "formats/stream_format.h"
#include "formats/vp_config_record.h"
#include "tests/fuzz/fuzz_inputs.h"

namespace {

// Checks readers on two counts: the result code must be in the list given to Documented, and after
// a success the values read must keep their ranges and stay inside the input. RunEnhancedInput
// sends the input to one Run function, which returns an empty string when all holds or a text
// naming the first broken rule. The functions share no state, so an input gives its answer
// independently of those before it.
bool Documented(HRESULT hr, std::initializer_list<HRESULT> allowed) {
    for (HRESULT a : allowed) {
        if (hr == a) return true;
    }
    return false;
}

// Reads the header, then walks the tracks it announces with CExTrackReader, which needs the same
// bytes and the header just read.
std::string RunHeader(const std::vector<BYTE>& bytes, bool video) {
    ExTagHeader header;
    const HRESULT hr = video ? ReadExVideoHeader(bytes.data(), bytes.size(), &header)
                             : ReadExAudioHeader(bytes.data(), bytes.size(), &header);
    if (hr != S_OK) {
        return Documented(hr, {S_FALSE, S_FORMAT_INCOMPLETE, VFW_E_INVALID_FILE_FORMAT, VFW_E_UNSUPPORTED_VIDEO,
                               VFW_E_UNSUPPORTED_AUDIO})
                   ? ""
                   : "header reader answered an undocumented result";
    }
    if (header.bodyOffset > bytes.size()) return "body starts past the payload";
    if (header.timestampNanos > kExMaxTimestampNanos) return "nanosecond offset out of range";
    // Once the multitrack flag is set, packetType has to be the type of the tracks inside, so
    // finding the multitrack type there again means the header was not resolved.
    if (header.multitrack && header.packetType == (video ? kExVideoMultitrack : kExAudioMultitrack)) {
        return "multitrack inside multitrack";
    }
    CExTrackReader tracks(bytes.data(), bytes.size(), header);
    ExTrack track;
    // Tracks must come in order without overlap, starting at the body: after a track at offset 8
    // with size 10, end is 18 and a next track at 17 fails.
    size_t end = header.bodyOffset;
    HRESULT next;
    while ((next = tracks.Next(&track)) == S_OK) {
        if (track.offset < end || track.offset + track.size > bytes.size()) return "track outside the payload";
        end = track.offset + track.size;
    }
    // The loop stops at the first result other than S_OK, so this judges how the walk ended:
    // S_FALSE or cut-short data.
    return Documented(next, {S_FALSE, S_FORMAT_INCOMPLETE}) ? "" : "track reader answered an undocumented result";
}

std::string RunRecord(const std::vector<BYTE>& bytes, DWORD fourcc) {
    ExVideoConfig config;
    const HRESULT hr = ReadExVideoConfig(fourcc, bytes.data(), bytes.size(), &config);
    if (hr != S_OK) {
        return Documented(hr, {VFW_E_INVALID_FILE_FORMAT, E_OUTOFMEMORY})
                   ? ""
                   : "record reader answered an undocumented result";
    }
    if (config.width > 65536 || config.height > 65536) return "picture size out of range";
    // Only the HEVC record is held to a NAL length size here; the AV1 and VP9 records go through
    // the same function without this test.
    if (fourcc == kFlvFourccHevc && config.nalLengthSize != 1 && config.nalLengthSize != 2 && config.nalLengthSize != 4)
        return "NAL length size";
    if (config.codecData.size() > bytes.size()) return "more codec data than the record holds";
    AM_MEDIA_TYPE mt = {};
    const HRESULT typeHr = ExVideoMediaType(config, 0, &mt);
    // Freed before the result is judged, so that neither outcome leaks the format block; mt starts
    // zeroed, and CoTaskMemFree ignores a null pointer.
    CoTaskMemFree(mt.pbFormat);
    return Documented(typeHr, {S_OK, VFW_E_INVALID_FILE_FORMAT}) ? "" : "media type answered an undocumented result";
}

// Gives the same bytes to both frame readers in turn, so one input exercises the two parsers.
std::string RunFrames(const std::vector<BYTE>& bytes) {
    DWORD width = 0;
    DWORD height = 0;
    HRESULT hr = ReadVp9FrameSize(bytes.data(), bytes.size(), &width, &height);
    if (!Documented(hr, {S_OK, S_FALSE, VFW_E_INVALID_FILE_FORMAT}))
        return "VP9 frame reader answered an undocumented result";
    // The size is looked at only after S_OK, as the other allowed results promise no picture size.
    if (hr == S_OK && (width == 0 || height == 0 || width > 65536 || height > 65536)) return "VP9 size out of range";
    hr = ReadVp8FrameSize(bytes.data(), bytes.size(), &width, &height);
    if (!Documented(hr, {S_OK, S_FALSE, VFW_E_INVALID_FILE_FORMAT}))
        return "VP8 frame reader answered an undocumented result";
    return "";
}

std::string RunColorInfo(const std::vector<BYTE>& bytes) {
    VideoColour colour;
    const HRESULT hr = ReadColorInfo(bytes.data(), bytes.size(), &colour);
    if (!Documented(hr, {S_OK, S_FALSE})) return "colorInfo reader answered an undocumented result";
    // Each code point has to fit in one byte; the colour is not inspected after S_FALSE.
    if (hr == S_OK && (colour.primaries > 255 || colour.transfer > 255 || colour.matrix > 255))
        return "code point out of range";
    return "";
}

}  // namespace

std::string RunEnhancedInput(const uint8_t* data, size_t size) {
    if (size == 0) return "";
    // An input of one byte leaves an empty vector, so the readers are also tried with size 0.
    const std::vector<BYTE> bytes(data + 1, data + size);
    // The modulo gives every first byte a reader: 9 leaves 2 and picks the HEVC record.
    switch (data[0] % 7) {
    case 0:
        return RunHeader(bytes, true);
    case 1:
        return RunHeader(bytes, false);
    case 2:
        return RunRecord(bytes, kFlvFourccHevc);
    case 3:
        return RunRecord(bytes, kFlvFourccAv1);
    case 4:
        return RunRecord(bytes, kFlvFourccVp9);
    case 5:
        return RunFrames(bytes);
    default:
        return RunColorInfo(bytes);
    }
}
