/*
 * Builds messages from the reasons recorded while a file was scanned. The overload taking a whole
 * FlvFileInfo is the outermost step: it starts from the file's refusal, adds each stream's gap
 * when nothing was playable, and falls back to the words for the HRESULT when no refusal is
 * recorded. Gap texts that concern a codec get its name through CodecText, which picks the name
 * table or the fourcc form by the label's kind.
 */
#include "tools/flvdmx/refusal_text.h"

#include <cstdio>

#include "tools/common/refusal_reason.h"

namespace {

// Names of the classic codec ids and sound formats, for the reader of a message.
const char* VideoCodecName(DWORD id) {
    switch (id) {
    case 1:
        return "JPEG";
    case 2:
        return "Sorenson H.263";
    case 3:
        return "screen video";
    case 4:
        return "On2 VP6";
    case 5:
        return "On2 VP6 with alpha";
    case 6:
        return "screen video 2";
    case 7:
        return "H.264";
    // Null tells CodecText to print the number alone.
    default:
        return nullptr;
    }
}

const char* SoundFormatName(DWORD format) {
    switch (format) {
    case 1:
        return "ADPCM";
    case 4:
    // Three formats share one name; they stay distinguishable because CodecText adds the number.
    case 5:
    case 6:
        return "Nellymoser";
    case 7:
        return "G.711 A-law";
    case 8:
        return "G.711 mu-law";
    case 9:
        return "Enhanced FLV audio";
    case 11:
        return "Speex";
    case 14:
        return "MP3 8 kHz";
    case 15:
        return "device-specific sound";
    default:
        return nullptr;
    }
}

// 'hvc1', or the four bytes in hex when one is no printable character.
std::string FourccText(DWORD fourcc) {
    std::string text = "'";
    // The highest byte comes first, so 0x68766331 reads as 'hvc1'.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((fourcc >> shift) & 0xFF);
        // Bytes above 0x7E are caught whether char is signed or not: as negative values they fall
        // below 0x20, otherwise they exceed 0x7E.
        if (c < 0x20 || c > 0x7E) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(fourcc));
            // Drops the characters gathered so far and shows the whole value, so the text never
            // mixes characters and hex.
            return hex;
        }
        text += c;
    }
    return text + "'";
}

std::string CodecText(const FlvCodecLabel& codec, bool video) {
    switch (codec.kind) {
    case FlvCodecLabel::Kind::kCodecId: {
        const char* name = video ? VideoCodecName(codec.value) : SoundFormatName(codec.value);
        const std::string id = (video ? "FLV codec id " : "FLV sound format ") + std::to_string(codec.value);
        // Video id 7 gives "H.264 (FLV codec id 7)"; an id outside the table, such as 12, gives
        // just "FLV codec id 12".
        return name != nullptr ? std::string(name) + " (" + id + ")" : id;
    }
    case FlvCodecLabel::Kind::kFourcc:
        // A zero fourcc counts as not recorded and would otherwise print as 0x00000000.
        return codec.value != 0 ? "Enhanced FLV " + FourccText(codec.value) : "(Enhanced FLV, not named)";
    default:
        return "(not named)";
    }
}

}  // namespace

std::string RefusalText(FlvRefusal refusal) {
    switch (refusal) {
    case FlvRefusal::kNone:
        return "";
    case FlvRefusal::kLengthNotExact:
        return "the source reports no exact length";
    case FlvRefusal::kHeaderUnreadable:
        return "the FLV header cannot be read in full";
    case FlvRefusal::kNoFlvSignature:
        return "not an FLV file";
    case FlvRefusal::kNoStreamsAnnounced:
        return "the FLV header announces neither video nor audio";
    case FlvRefusal::kDataOffsetTooSmall:
        return "the FLV header's data offset lies inside the header";
    case FlvRefusal::kBackPointerMismatch:
        return "a tag's back-pointer does not match the tag before it";
    case FlvRefusal::kVideoHeaderUnreadable:
        return "the first video tag's codec header cannot be read";
    case FlvRefusal::kVideoHeaderInvalid:
        return "the first video tag's codec header is damaged";
    case FlvRefusal::kVideoHeaderCut:
        return "the first video tag ends inside its codec header";
    case FlvRefusal::kVp6FirstNotIntra:
        return "the first VP6 frame is not a key frame";
    case FlvRefusal::kAudioTagUnreadable:
        return "the first audio tag cannot be read";
    case FlvRefusal::kNoPlayableStream:
        return "no stream the filter can play";
    }
    // Reached only by a value outside the cases above; the empty text makes the FlvFileInfo
    // overload use the HRESULT instead.
    return "";
}

std::string StreamGapText(const FlvStreamGap& gap, bool video) {
    switch (gap.reason) {
    case FlvNoPinReason::kNone:
        return "";
    case FlvNoPinReason::kUnsupportedCodec:
        // The flag chooses both the wording here and the name table in CodecText, so it must match
        // the stream the gap belongs to: 11 is Speex as a sound format but has no name as a video
        // codec.
        return (video ? "unsupported video codec " : "unsupported audio format ") + CodecText(gap.codec, video);
    case FlvNoPinReason::kScreenVideo:
        return "screen video is not offered";
    case FlvNoPinReason::kNoAvcSequenceHeader:
        return "no usable AVC sequence header";
    case FlvNoPinReason::kNoAacConfig:
        return "no usable AAC config";
    case FlvNoPinReason::kUnknownPacketType:
        return "an Enhanced FLV packet type the filter does not know, in " + CodecText(gap.codec, video);
    case FlvNoPinReason::kNoCodecConfig:
        return "no usable configuration for " + CodecText(gap.codec, video);
    }
    return "";
}

std::string RefusalText(const FlvFileInfo& info, HRESULT hr) {
    std::string text = RefusalText(info.refusal);
    if (text.empty()) return RefusalReason(hr);
    // The other refusals concern the file or one particular tag, so the stream gaps are added only
    // when no stream was playable.
    if (info.refusal != FlvRefusal::kNoPlayableStream) return text;
    const char* separator = " - ";
    for (const bool video : {true, false}) {
        const std::string why = StreamGapText(video ? info.videoGap : info.audioGap, video);
        if (why.empty()) continue;
        // Screen video with Speex sound gives "no stream the filter can play - Video: screen video
        // is not offered; Audio: unsupported audio format Speex (FLV sound format 11)".
        text += separator + std::string(video ? "Video: " : "Audio: ") + why;
        // Changes only after a reason was added, so a lone audio reason still follows the dash.
        separator = "; ";
    }
    return text;
}
