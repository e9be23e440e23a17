/*
 * Writes a FileReport either as one line of JSON or as a text table with its values in a common
 * column. Both writers take the pins one by one and read each pin's raw format block through the
 * same small readers, which check the format type and the length before they copy anything out. A
 * reader that returns false simply leaves its part out of the report. The readers ask for
 * different format types, so at most one video description applies to a pin. Nothing is kept
 * between calls, and the writers return no status, so the caller has to check the stream for write
 * errors.
 */
#include "tools/flvdmx/info_report.h"

#include <cstring>

#include <nlohmann/json.hpp>

#include "formats/aac_config.h"

#include "tools/common/audio_config_text.h"
#include "tools/common/control_colour.h"
#include "tools/common/guid_text.h"
#include "tools/common/time_text.h"

namespace {

using Json = nlohmann::ordered_json;

// Each byte gives two upper-case digits, high half first, with no separators: the bytes 0x0A and
// 0xFF become "0AFF". An empty block gives an empty string.
std::string HexBytes(const std::vector<BYTE>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (BYTE b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0F]);
    }
    return text;
}

// The format block read as the record its format type names, only when it is
// long enough to hold that record.
bool ReadVideoInfo(const PinReport& pin, VIDEOINFOHEADER* vih) {
    // On false the caller's structure is left untouched. The block is a plain byte vector, so it
    // is copied into a real structure instead of being read through a cast pointer.
    if (pin.formatType != FORMAT_VideoInfo || pin.format.size() < sizeof(VIDEOINFOHEADER)) return false;
    std::memcpy(vih, pin.format.data(), sizeof *vih);
    return true;
}

bool ReadWaveFormat(const PinReport& pin, WAVEFORMATEX* wfx) {
    // The whole WAVEFORMATEX must be there, including cbSize. Bytes that follow it are not an
    // error; ReadAac takes them up.
    if (pin.formatType != FORMAT_WaveFormatEx || pin.format.size() < sizeof(WAVEFORMATEX)) return false;
    std::memcpy(wfx, pin.format.data(), sizeof *wfx);
    return true;
}

// The MPEG2VIDEOINFO of an AVC pin and its sequence header bytes.
bool ReadMpeg2VideoInfo(const PinReport& pin, MPEG2VIDEOINFO* info, std::vector<BYTE>* sequence) {
    // MPEG2VIDEOINFO declares its sequence header as an array at the end, while the real length is
    // in cbSequenceHeader. Measuring up to that array, not with sizeof, lets a block with a short
    // or empty header pass.
    constexpr size_t kFixed = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    if (pin.formatType != FORMAT_MPEG2Video || pin.format.size() < kFixed) return false;
    std::memcpy(info, pin.format.data(), kFixed);
    // The length comes from the block itself and must fit in what is left after the fixed part.
    // The subtraction cannot wrap, since the size was checked above. With 40 bytes left, a stated
    // 41 is refused; info has then been filled already, but sequence is unchanged.
    if (info->cbSequenceHeader > pin.format.size() - kFixed) return false;
    sequence->assign(pin.format.begin() + kFixed, pin.format.begin() + kFixed + info->cbSequenceHeader);
    return true;
}

// The VIDEOINFOHEADER2 of an AV1, VP9 or VP8 pin and the codec record after it.
bool ReadVideoInfo2(const PinReport& pin, VIDEOINFOHEADER2* vih, std::vector<BYTE>* record) {
    if (pin.formatType != FORMAT_VideoInfo2 || pin.format.size() < sizeof(VIDEOINFOHEADER2)) return false;
    std::memcpy(vih, pin.format.data(), sizeof *vih);
    // No length is stored for the codec record, so it is everything up to the end of the block,
    // and is empty when the block ends with the header.
    record->assign(pin.format.begin() + sizeof(VIDEOINFOHEADER2), pin.format.end());
    return true;
}

// The values are written without regard to c.present, so the JSON keeps the same keys for every
// such pin, whereas WriteColour drops its line.
Json ColourJson(const ControlColour& c) {
    return Json{{"nominal_range", c.range},
                {"transfer_matrix", c.matrix},
                {"primaries", c.primaries},
                {"transfer_function", c.transfer}};
}

// The name of the codec an MPEG2VIDEOINFO describes, by its compression FourCC.
const char* NalCodecName(DWORD compression) { return compression == 0x43564548 ? "HEVC" : "H.264"; }

// An Enhanced FLV FourCC (big-endian, 'hvc1' = 0x68766331) as its four characters.
std::string FlvFourccText(DWORD fourcc) {
    // Reverses the four bytes, because FourccText is used here for compression codes that hold
    // their first character in the low byte. 0x68766331 becomes 0x31637668 and reads as "hvc1".
    return FourccText(((fourcc & 0xFF) << 24) | ((fourcc & 0xFF00) << 8) | ((fourcc >> 8) & 0xFF00) | (fourcc >> 24));
}

// A codec id of onMetaData as text: the number, and for an Enhanced FLV FourCC (every
// classic id is below 256) its characters.
std::string MetadataCodecText(DWORD id) {
    // An id of 7 gives "7", while 0x68766331 gives "1752589105 ('hvc1')".
    std::string text = std::to_string(id);
    if (id > 0xFF) text += " ('" + FlvFourccText(id) + "')";
    return text;
}

// The AudioSpecificConfig after the WAVEFORMATEX of an AAC pin.
bool ReadAac(const PinReport& pin, const WAVEFORMATEX& w, AacConfig* config, std::vector<BYTE>* bytes) {
    // At least one byte must follow the header, hence the <= in the test. The bytes run to the end
    // of the block and cbSize is not consulted. They are stored before parsing, so bytes may have
    // changed even when the result is false.
    if (w.wFormatTag != WAVE_FORMAT_RAW_AAC1 || pin.format.size() <= sizeof(WAVEFORMATEX)) return false;
    bytes->assign(pin.format.begin() + sizeof(WAVEFORMATEX), pin.format.end());
    return ReadAacConfig(bytes->data(), bytes->size(), config) == S_OK;
}

// Serves every FORMAT_MPEG2Video pin, HEVC as well as H.264; the compression field tells them
// apart. The dwFlags member carries the NAL length size in this format. The aspect ratio, a brace
// list of two numbers, becomes a JSON array such as [16,9], not an object.
Json AvcJson(const MPEG2VIDEOINFO& m, const std::vector<BYTE>& sequence) {
    const VIDEOINFOHEADER2& v = m.hdr;
    return Json{{"width", v.bmiHeader.biWidth},
                {"height", v.bmiHeader.biHeight},
                {"bit_count", v.bmiHeader.biBitCount},
                {"compression", FourccText(v.bmiHeader.biCompression)},
                {"avg_time_per_frame", v.AvgTimePerFrame},
                {"aspect_ratio", Json{v.dwPictAspectRatioX, v.dwPictAspectRatioY}},
                {"profile", m.dwProfile},
                {"level", m.dwLevel},
                {"nal_length_size", m.dwFlags},
                {"sequence_header", HexBytes(sequence)},
                {"colour", ColourJson(ReadControlColour(v))}};
}

// The counterpart of AvcJson for a VIDEOINFOHEADER2: it has no profile, level or NAL length
// fields, so those are only to be found inside the codec record, given here in hex.
Json Video2Json(const VIDEOINFOHEADER2& v, const std::vector<BYTE>& record) {
    return Json{{"width", v.bmiHeader.biWidth},
                {"height", v.bmiHeader.biHeight},
                {"bit_count", v.bmiHeader.biBitCount},
                {"compression", FourccText(v.bmiHeader.biCompression)},
                {"avg_time_per_frame", v.AvgTimePerFrame},
                {"aspect_ratio", Json{v.dwPictAspectRatioX, v.dwPictAspectRatioY}},
                {"codec_record", HexBytes(record)},
                {"colour", ColourJson(ReadControlColour(v))}};
}

Json VideoJson(const VIDEOINFOHEADER& v) {
    return Json{{"width", v.bmiHeader.biWidth},
                {"height", v.bmiHeader.biHeight},
                {"bit_count", v.bmiHeader.biBitCount},
                {"compression", FourccText(v.bmiHeader.biCompression)},
                {"avg_time_per_frame", v.AvgTimePerFrame}};
}

// The cb_size value is the one stated in the header; it is not compared with the number of bytes
// that really follow.
Json AudioJson(const WAVEFORMATEX& w) {
    return Json{{"format_tag", w.wFormatTag},
                {"channels", w.nChannels},
                {"samples_per_sec", w.nSamplesPerSec},
                {"avg_bytes_per_sec", w.nAvgBytesPerSec},
                {"block_align", w.nBlockAlign},
                {"bits_per_sample", w.wBitsPerSample},
                {"cb_size", w.cbSize}};
}

// Json is the ordered variant, so the keys come out in the order in which they are added here.
// Moving a line changes the output.
Json PinJson(const PinReport& pin) {
    Json j{{"name", pin.name},
           {"number", pin.number},
           {"major_type", GuidText(pin.majorType)},
           {"subtype", GuidText(pin.subtype)},
           {"format_type", GuidText(pin.formatType)},
           {"sample_size", pin.sampleSize},
           {"fixed_size_samples", pin.fixedSizeSamples},
           {"temporal_compression", pin.temporalCompression},
           {"max_sample_size", pin.maxSampleSize},
           {"buffers", Json{{"count", pin.bufferCount}, {"size", pin.bufferSize}}}};
    VIDEOINFOHEADER vih{};
    WAVEFORMATEX wfx{};
    // The "video" key is created only by a reader that succeeds. A pin with an empty format block
    // fails all the length tests and gets no such key.
    if (ReadVideoInfo(pin, &vih)) j["video"] = VideoJson(vih);
    MPEG2VIDEOINFO m2v{};
    std::vector<BYTE> bytes;
    if (ReadMpeg2VideoInfo(pin, &m2v, &bytes)) j["video"] = AvcJson(m2v, bytes);
    VIDEOINFOHEADER2 vih2{};
    if (ReadVideoInfo2(pin, &vih2, &bytes)) j["video"] = Video2Json(vih2, bytes);
    if (ReadWaveFormat(pin, &wfx)) j["audio"] = AudioJson(wfx);
    AacConfig aac;
    // ReadAac needs a filled wfx, so the wave format test guards it again. The same success above
    // has already created the "audio" object, into which the AAC details are nested.
    if (ReadWaveFormat(pin, &wfx) && ReadAac(pin, wfx, &aac, &bytes)) {
        j["audio"]["aac"] = Json{{"object_type", aac.objectType},
                                 {"rate", aac.rate},
                                 {"channels", aac.channels},
                                 {"sbr", aac.sbr},
                                 {"ps", aac.ps},
                                 {"config", HexBytes(bytes)}};
    }
    // AudioConfigJson returns bare members without the outer braces, or an empty string when there
    // is nothing to add. The braces are put on before parsing, and text that is not valid JSON
    // would make parse throw.
    const std::string config = AudioConfigJson(pin.format.data(), pin.format.size());
    // If no wave format was read, the "audio" value starts as null here and update turns it into
    // an object. A key that is already present is overwritten.
    if (!config.empty()) j["audio"].update(Json::parse("{" + config + "}"));
    // The raw block is given for every pin, so a format that none of the readers takes can still
    // be examined.
    j["format_bytes"] = HexBytes(pin.format);
    return j;
}

std::string Seconds(REFERENCE_TIME t) {
    char text[32];
    FormatSeconds(t, text, sizeof text);
    return text;
}

void WriteColour(const ControlColour& c, FILE* out) {
    // Without colour information the line is left out, so that zeros are not mistaken for real
    // values.
    if (!c.present) return;
    std::fprintf(out, "  colour (DXVA)         range %lu, matrix %lu, primaries %lu, transfer function %lu\n",
                 static_cast<unsigned long>(c.range), static_cast<unsigned long>(c.matrix),
                 static_cast<unsigned long>(c.primaries), static_cast<unsigned long>(c.transfer));
}

// Follows the same readers as PinJson, so a new format has to be added in both places. Labels are
// padded so that values start after 24 characters. The casts make each argument match its printf
// conversion whatever the width of the Windows types on the platform.
void WritePinTable(const PinReport& pin, FILE* out) {
    std::fprintf(out, "\nPin %d: %s\n", pin.number, pin.name.c_str());
    std::fprintf(out, "  major type            %s\n", GuidText(pin.majorType).c_str());
    std::fprintf(out, "  subtype               %s\n", GuidText(pin.subtype).c_str());
    std::fprintf(out, "  format type           %s\n", GuidText(pin.formatType).c_str());
    std::fprintf(out, "  sample size           %lu%s%s\n", static_cast<unsigned long>(pin.sampleSize),
                 pin.fixedSizeSamples ? ", fixed size" : "", pin.temporalCompression ? ", temporal compression" : "");
    std::fprintf(out, "  max sample size       %ld\n", static_cast<long>(pin.maxSampleSize));
    std::fprintf(out, "  buffers               %ld x %ld bytes\n", static_cast<long>(pin.bufferCount),
                 static_cast<long>(pin.bufferSize));
    VIDEOINFOHEADER v{};
    WAVEFORMATEX w{};
    if (ReadVideoInfo(pin, &v)) {
        std::fprintf(out, "  video                 %ldx%ld, %u bits, %s, %s s per frame\n",
                     static_cast<long>(v.bmiHeader.biWidth), static_cast<long>(v.bmiHeader.biHeight),
                     static_cast<unsigned>(v.bmiHeader.biBitCount), FourccText(v.bmiHeader.biCompression).c_str(),
                     Seconds(v.AvgTimePerFrame).c_str());
    }
    if (ReadWaveFormat(pin, &w)) {
        std::fprintf(out,
                     "  audio                 tag 0x%04X, %u ch, %lu Hz, %lu bytes/s, align %u, %u bits, cbSize %u\n",
                     static_cast<unsigned>(w.wFormatTag), static_cast<unsigned>(w.nChannels),
                     static_cast<unsigned long>(w.nSamplesPerSec), static_cast<unsigned long>(w.nAvgBytesPerSec),
                     static_cast<unsigned>(w.nBlockAlign), static_cast<unsigned>(w.wBitsPerSample),
                     static_cast<unsigned>(w.cbSize));
    }
    MPEG2VIDEOINFO m{};
    std::vector<BYTE> bytes;
    if (ReadMpeg2VideoInfo(pin, &m, &bytes)) {
        const BITMAPINFOHEADER& b = m.hdr.bmiHeader;
        std::fprintf(out, "  video                 %ldx%ld (aspect %lu:%lu), %s, %s s per frame\n",
                     static_cast<long>(b.biWidth), static_cast<long>(b.biHeight),
                     static_cast<unsigned long>(m.hdr.dwPictAspectRatioX),
                     static_cast<unsigned long>(m.hdr.dwPictAspectRatioY), FourccText(b.biCompression).c_str(),
                     Seconds(m.hdr.AvgTimePerFrame).c_str());
        // The codec name stands as the label here; two spaces and a field of 22 bring the value to
        // the common column.
        std::fprintf(out, "  %-22sprofile %lu, level %lu, NAL length size %lu\n", NalCodecName(b.biCompression),
                     static_cast<unsigned long>(m.dwProfile), static_cast<unsigned long>(m.dwLevel),
                     static_cast<unsigned long>(m.dwFlags));
        std::fprintf(out, "  sequence header       %zu bytes: %s\n", bytes.size(), HexBytes(bytes).c_str());
        WriteColour(ReadControlColour(m.hdr), out);
    }
    VIDEOINFOHEADER2 v2{};
    // The bytes vector is shared by the readers in turn. Each one assigns to it, so nothing from
    // an earlier reader is left in the result, but it must be printed before the next one runs.
    if (ReadVideoInfo2(pin, &v2, &bytes)) {
        const BITMAPINFOHEADER& b = v2.bmiHeader;
        std::fprintf(out, "  video                 %ldx%ld (aspect %lu:%lu), %s, %s s per frame\n",
                     static_cast<long>(b.biWidth), static_cast<long>(b.biHeight),
                     static_cast<unsigned long>(v2.dwPictAspectRatioX),
                     static_cast<unsigned long>(v2.dwPictAspectRatioY), FourccText(b.biCompression).c_str(),
                     Seconds(v2.AvgTimePerFrame).c_str());
        std::fprintf(out, "  codec record          %zu bytes: %s\n", bytes.size(), HexBytes(bytes).c_str());
        WriteColour(ReadControlColour(v2), out);
    }
    AacConfig aac;
    if (ReadWaveFormat(pin, &w) && ReadAac(pin, w, &aac, &bytes)) {
        std::fprintf(out, "  AAC                   object type %lu, %lu Hz, %lu ch%s%s, config %s\n",
                     static_cast<unsigned long>(aac.objectType), static_cast<unsigned long>(aac.rate),
                     static_cast<unsigned long>(aac.channels), aac.sbr ? ", SBR" : "", aac.ps ? ", PS" : "",
                     HexBytes(bytes).c_str());
    }
    // The text goes through fputs because it is not a format string, so a percent sign in it is
    // printed as it is. No newline is added here: the returned text has to end its own line, and
    // an empty one prints nothing.
    std::fputs(AudioConfigLine(pin.format.data(), pin.format.size()).c_str(), out);
    std::fprintf(out, "  format block          %zu bytes: %s\n", pin.format.size(), HexBytes(pin.format).c_str());
}

}  // namespace

// Builds the lists first and then the outer object, so the text is written in one piece, on a
// single line with a newline after it. Empty lists still appear, as [].
void WriteInfoJson(const FileReport& r, FILE* out) {
    Json pins = Json::array();
    for (const PinReport& pin : r.pins) pins.push_back(PinJson(pin));
    Json missing = Json::array();
    for (const FileReport::Missing& m : r.withoutPin)
        missing.push_back(Json{{"stream", m.name}, {"result", HresultText(m.result)}, {"reason", m.reason}});
    // This list holds the audio tracks; it is filled further down.
    Json tracks = Json::array();
    Json videoTracks = Json::array();
    for (const FileReport::Track& t : r.videoTracks)
        videoTracks.push_back(Json{{"track", t.id}, {"fourcc", t.fourcc}, {"on_pin", t.onPin}});
    Json metadata = Json::array();
    for (const FileReport::MetadataCodec& m : r.metadataCodecs) {
        Json entry{{"stream", m.stream}};
        // A negative track id means that the entry belongs to no particular track, and the key is
        // then left out.
        if (m.trackId >= 0) entry["track_id"] = m.trackId;
        // A default-made Json is null, which lets a reader of the output tell a missing codec id
        // from an id of 0.
        entry["codec_id"] = m.hasCodecId ? Json(m.codecId) : Json();
        // Classic ids fit in one byte, so only a larger value is also spelled out as characters.
        if (m.hasCodecId && m.codecId > 0xFF) entry["fourcc"] = FlvFourccText(m.codecId);
        metadata.push_back(entry);
    }
    for (const FileReport::Track& t : r.audioTracks)
        tracks.push_back(Json{{"track", t.id}, {"fourcc", t.fourcc}, {"on_pin", t.onPin}});
    const Json j{{"file", r.file},
                 {"result", HresultText(r.result)},
                 {"duration", r.duration},
                 {"data_offset", r.dataOffset},
                 {"avg_time_per_frame", r.avgTimePerFrame},
                 {"links", r.links},
                 {"pins", pins},
                 {"streams_without_pin", missing},
                 {"video_tracks", videoTracks},
                 {"audio_tracks", tracks},
                 {"metadata_codecs", metadata}};
    // An indent of -1 keeps everything on one line, and non-ASCII text is left as UTF-8. A file
    // name may hold bytes that are not valid UTF-8; the default handler would throw on them, while
    // replace puts the replacement character in their place.
    const std::string text = j.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::fprintf(out, "%s\n", text.c_str());
}

void WriteInfoTable(const FileReport& r, FILE* out) {
    std::fprintf(out, "File                    %s\n", r.file.c_str());
    std::fprintf(out, "Connection              %s\n", HresultText(r.result).c_str());
    // Times are in units of 100 ns, so 15000000 stands for 1.5 seconds. Both the seconds and the
    // exact count are printed, here and for the frame time.
    std::fprintf(out, "Duration                %s s (%lld)\n", Seconds(r.duration).c_str(),
                 static_cast<long long>(r.duration));
    std::fprintf(out, "Average time per frame  %s s (%lld)\n", Seconds(r.avgTimePerFrame).c_str(),
                 static_cast<long long>(r.avgTimePerFrame));
    std::fprintf(out, "Data offset             %llu\n", static_cast<unsigned long long>(r.dataOffset));
    std::fprintf(out, "Corrected back-links    %llu\n", static_cast<unsigned long long>(r.links));
    std::fprintf(out, "Output pins             %zu\n", r.pins.size());
    for (const FileReport::Missing& m : r.withoutPin)
        std::fprintf(out, "No %s pin            %s (%s)\n", m.name.c_str(), m.reason.c_str(),
                     HresultText(m.result).c_str());
    // A negative track id gives a label such as "video codec id", otherwise one such as "video
    // track 2".
    for (const FileReport::MetadataCodec& m : r.metadataCodecs) {
        const std::string what =
            m.trackId < 0 ? m.stream + " codec id" : m.stream + " track " + std::to_string(m.trackId);
        // The nine characters of "Metadata " and the field of 15 make up the 24 of the label
        // column. The space added to the label keeps it apart from the value even when it is
        // longer than the field.
        std::fprintf(out, "Metadata %-15s%s\n", (what + " ").c_str(),
                     m.hasCodecId ? MetadataCodecText(m.codecId).c_str() : "(no codec id)");
    }
    // The padded number keeps the column for ids of up to three digits; a longer one shifts its
    // own line only.
    for (const FileReport::Track& t : r.videoTracks)
        std::fprintf(out, "Video track %-3d         %s%s\n", t.id, t.fourcc.c_str(), t.onPin ? " (the Video pin)" : "");
    for (const FileReport::Track& t : r.audioTracks)
        std::fprintf(out, "Audio track %-3d         %s%s\n", t.id, t.fourcc.c_str(), t.onPin ? " (the Audio pin)" : "");
    // The pin sections come last because each one opens with a blank line and its own heading.
    for (const PinReport& pin : r.pins) WritePinTable(pin, out);
}
