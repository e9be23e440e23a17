/*
 * Picks the audio and video codec ids out of a script data payload, both those for the file as a
 * whole and those of single tracks. The parser's callback first collects codec ids, track info
 * maps and objects named by a number into flat lists. ReadMetadataCodecs then works out which lies
 * inside which by comparing addresses, so the order in which the parser reports a container and
 * its members does not matter.
 */
#include "flv/metadata_codecs.h"

#include <cstring>
#include <vector>

#include "flv/amf_parser.h"

namespace {

constexpr LONG kAmfNumber = 0;
constexpr LONG kAmfObject = 3;
constexpr LONG kAmfEcmaArray = 8;

// The end is exclusive, so of two values back to back only one holds a given address, and an empty
// span holds none.
struct Span {
    const BYTE* start;
    LONG length;
    bool Holds(const BYTE* p) const { return p >= start && p < start + length; }
};

struct CodecValue {
    const BYTE* at;
    bool video;
    DWORD value;
};

struct Collect {
    std::vector<CodecValue> codecs;
    std::vector<std::pair<Span, bool>> maps;     // the span of each track info map, video or not
    // Gathered wherever they occur in the metadata; only those that start inside a map become
    // tracks.
    std::vector<std::pair<Span, BYTE>> entries;  // objects named by a track id
};

bool NameIs(const BYTE* name, LONG length, const char* text) {
    // The length is compared first, which keeps memcmp within the name.
    return name != nullptr && length == static_cast<LONG>(std::strlen(text)) &&
           std::memcmp(name, text, static_cast<size_t>(length)) == 0;
}

// A track id: a decimal name of 1 to 3 digits, at most 255.
bool TrackIdName(const BYTE* name, LONG length, BYTE* id) {
    if (name == nullptr || length < 1 || length > 3) return false;
    DWORD value = 0;
    for (LONG i = 0; i < length; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        value = value * 10 + (name[i] - '0');
    }
    // Three digits can reach 999, so 256 is refused here; leading zeros pass, and "007" gives 7.
    if (value > 255) return false;
    *id = static_cast<BYTE>(value);
    return true;
}

HRESULT OnValue(LONG type, const BYTE* name, LONG nameLength, const BYTE* valueStart, LONG valueLength,
                const BYTE* data, LONG dataLength, void* context) {
    auto* c = static_cast<Collect*>(context);
    const bool video = NameIs(name, nameLength, "videocodecid");
    double number = 0;
    // The range is checked before the cast because converting a double that does not fit a DWORD
    // is undefined; NaN fails it too. A fraction is cut off.
    if (type == kAmfNumber && (video || NameIs(name, nameLength, "audiocodecid")) &&
        ValueToDouble(type, data, dataLength, &number) == S_OK && number >= 0 && number <= 4294967295.0) {
        c->codecs.push_back({valueStart, video, static_cast<DWORD>(number)});
    }
    if (type != kAmfObject && type != kAmfEcmaArray) return S_OK;
    const Span span{valueStart, valueLength};
    BYTE id = 0;
    if (NameIs(name, nameLength, "videoTrackIdInfoMap")) c->maps.push_back({span, true});
    if (NameIs(name, nameLength, "audioTrackIdInfoMap")) c->maps.push_back({span, false});
    if (TrackIdName(name, nameLength, &id)) c->entries.push_back({span, id});
    return S_OK;
}

}  // namespace

HRESULT ReadMetadataCodecs(const BYTE* buffer, DWORD length, FlvMetadataCodecs* codecs) {
    if (codecs == nullptr || (buffer == nullptr && length != 0)) return E_POINTER;
    Collect c;
    CAmfParser parser(buffer, length);
    // The result is not looked at: whatever was collected by the time parsing ends is used.
    parser.Parse(OnValue, &c);
    FlvMetadataCodecs out;
    auto inMap = [&](const BYTE* p) {
        for (const auto& m : c.maps) {
            if (m.first.Holds(p)) return true;
        }
        return false;
    };
    for (const CodecValue& v : c.codecs) {
        // An id inside a map belongs to a track and must not pass for that of the whole file.
        if (inMap(v.at)) continue;
        bool& has = v.video ? out.hasVideoCodecId : out.hasAudioCodecId;
        // The first id of each kind wins, so has is tested before it is set below.
        if (!has) (v.video ? out.videoCodecId : out.audioCodecId) = v.value;
        has = true;
    }
    // Video tracks are stored first, so when kMaxTracks is reached audio tracks are the first to
    // be dropped.
    for (bool video : {true, false}) {
        for (const auto& m : c.maps) {
            if (m.second != video) continue;
            for (const auto& e : c.entries) {
                if (!m.first.Holds(e.first.start) || out.trackCount == FlvMetadataCodecs::kMaxTracks) continue;
                FlvMetadataTrack& t = out.tracks[out.trackCount++];
                t.video = video;
                t.trackId = e.second;
                for (const CodecValue& v : c.codecs) {
                    // With a top-level videocodecid of 7 and a video map whose entry "1" holds 12,
                    // the file gets 7 and track 1 gets 12. An entry without a matching id is still
                    // listed as a track.
                    if (e.first.Holds(v.at) && v.video == video && !t.hasCodecId) {
                        t.hasCodecId = true;
                        t.codecId = v.value;
                    }
                }
            }
        }
    }
    *codecs = out;
    return S_OK;
}
