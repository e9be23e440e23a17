// Builds the crafted Enhanced FLV files of this folder from encoders' packets, as
// packets.py writes them (see make_crafted.sh): each file a recipe of tags made with
// the test writer, so that every byte of it is known.
//
//     make_crafted PACKET_DIR OUT_DIR
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ex_tag_writer.h"
#include "tests/support/flv_writer.h"

namespace {

constexpr BYTE kSequenceStart = kExAudioSequenceStart;
constexpr BYTE kCodedFrames = kExAudioCodedFrames;
constexpr BYTE kSequenceEnd = kExAudioSequenceEnd;
constexpr BYTE kMultichannelConfig = kExAudioMultichannelConfig;
constexpr BYTE kOneTrack = kExOneTrack;
constexpr BYTE kManyTracks = kExManyTracks;
constexpr BYTE kManyTracksManyCodecs = kExManyTracksManyCodecs;

struct Packet {
    ULONGLONG pts = 0;  // in time-base units: samples, or for video milliseconds
    bool key = false;
    Bytes data;
};

struct Stream {
    ULONGLONG rate = 0;
    Bytes config;
    std::vector<Packet> packets;

    DWORD Ms(const Packet& p) const { return static_cast<DWORD>(p.pts * 1000 / rate); }
    DWORD Nanos(const Packet& p) const { return static_cast<DWORD>(p.pts * 1000000000 / rate % 1000000); }
    double Seconds() const {
        return packets.empty() ? 0
                               : static_cast<double>(packets.back().pts + packets.back().pts / packets.size()) / rate;
    }
};

Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<BYTE>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

bool ReadStream(const std::string& path, Stream* s) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "rate") {
            fields >> s->rate;
        } else if (kind == "config") {
            std::string hex;
            fields >> hex;
            if (hex != "-") s->config = FromHex(hex);
        } else if (kind == "packet") {
            Packet p;
            int key = 0;
            std::string hex;
            fields >> p.pts >> key >> hex;
            p.key = key != 0;
            p.data = FromHex(hex);
            s->packets.push_back(p);
        }
    }
    return s->rate != 0 && !s->packets.empty();
}

// Tags in time order; tags of the same time keep the order they were added in.
struct Tags {
    BYTE tagType = kFlvTagAudio;
    std::vector<std::pair<DWORD, Bytes>> list;
    void Add(DWORD ms, Bytes payload) { list.emplace_back(ms, std::move(payload)); }
    bool Write(const std::string& path, double seconds) {
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        CFlvWriter flv(tagType == kFlvTagAudio ? kFlvFlagAudio : kFlvFlagVideo);
        flv.AddScript(0, OnMetaData(seconds));
        for (const auto& tag : list) flv.AddTag(tagType, tag.first, tag.second);
        const Bytes data = flv.Data();
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) return false;
        const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
        return std::fclose(f) == 0 && ok;
    }
};

// One codec in single-track tags: its SequenceStart (when it has a configuration),
// every packet as CodedFrames, and a SequenceEnd after the last.
Tags SingleTrack(const Stream& s, DWORD fourcc, const Bytes& sequenceStart, bool withStart) {
    Tags tags;
    if (withStart) tags.Add(0, ExAudioPayload(kSequenceStart, fourcc, sequenceStart));
    for (const Packet& p : s.packets) tags.Add(s.Ms(p), ExAudioPayload(kCodedFrames, fourcc, p.data));
    tags.Add(s.Ms(s.packets.back()), ExAudioPayload(kSequenceEnd, fourcc));
    return tags;
}

// FLAC's SequenceStart: "fLaC" and the STREAMINFO block (the last metadata block, 34 bytes).
Bytes FlacHeader(const Stream& s) { return Cat({Bytes{'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22}, s.config}); }

// Three tracks: Opus stereo (track 0), Opus mono (track 1), AAC (track 2). The
// SequenceStart of all three in one ManyTracksManyCodecs tag, track 0 not first; the
// Opus packets of both tracks in ManyTracks tags, track 1 first; the AAC packets in
// OneTrack tags of their own.
Tags Multitrack(const Stream& stereo, const Stream& mono, const Stream& aac) {
    const DWORD opus = kFlvFourccOpus;
    const DWORD mp4a = kFlvFourccAac;
    Tags tags;
    tags.Add(0, ExAudioMultitrack(kManyTracksManyCodecs, kSequenceStart, 0,
                                  {{1, opus, mono.config}, {0, opus, stereo.config}, {2, mp4a, aac.config}}));
    for (size_t i = 0; i < stereo.packets.size(); ++i) {
        std::vector<ExTrackBytes> tracks;
        if (i < mono.packets.size()) tracks.push_back({1, 0, mono.packets[i].data});
        tracks.push_back({0, 0, stereo.packets[i].data});
        tags.Add(stereo.Ms(stereo.packets[i]), ExAudioMultitrack(kManyTracks, kCodedFrames, opus, tracks));
    }
    for (const Packet& p : aac.packets) {
        tags.Add(aac.Ms(p), ExAudioMultitrack(kOneTrack, kCodedFrames, mp4a, {{2, 0, p.data}}));
    }
    return tags;
}

// AC-3 whose frame times fall between milliseconds: each CodedFrames tag carries the
// rest in a TimestampOffsetNano ModEx block.
Tags Nanoseconds(const Stream& s) {
    const DWORD ac3 = kFlvFourccAc3;
    Tags tags;
    for (const Packet& p : s.packets) {
        Bytes rest;
        PutU32(rest, ac3);
        rest.insert(rest.end(), p.data.begin(), p.data.end());
        const Bytes block = ExModExBlock(ExNanoOffsetData(s.Nanos(p)), kExModExTimestampOffsetNano, kCodedFrames);
        tags.Add(s.Ms(p), ExAudioWithModEx({block}, rest));
    }
    return tags;
}

// E-AC-3 with a MultichannelConfig first: native order, 6 channels, the 5.1 mask
// (FL FR FC LFE BL BR).
Tags WithChannelConfig(const Stream& s) {
    const DWORD eac3 = kFlvFourccEac3;
    Tags tags;
    tags.Add(0, ExAudioPayload(kMultichannelConfig, eac3, Bytes{1, 6, 0x00, 0x00, 0x00, 0x3F}));
    for (const Packet& p : s.packets) tags.Add(s.Ms(p), ExAudioPayload(kCodedFrames, eac3, p.data));
    return tags;
}

// H.264 by FourCC in two tracks of ManyTracks tags: the SequenceStart (the avcC of
// each, track 1 first), then each frame as CodedFrames with its composition offset
// (0), track 0 first (the video descriptor looks for the track in a tag's first bytes).
Tags MultitrackVideo(const Stream& s) {
    Tags tags;
    tags.tagType = kFlvTagVideo;
    tags.Add(0, ExVideoMultitrack(kFlvFrameKey, kExManyTracks, kExVideoSequenceStart, kFlvFourccAvc,
                                  {{1, 0, s.config}, {0, 0, s.config}}));
    for (const Packet& p : s.packets) {
        const Bytes data = Cat({ExCompositionOffset(0), p.data});
        tags.Add(s.Ms(p), ExVideoMultitrack(p.key ? kFlvFrameKey : kFlvFrameInter, kExManyTracks, kExVideoCodedFrames,
                                            kFlvFourccAvc, {{0, 0, data}, {1, 0, data}}));
    }
    return tags;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_crafted PACKET_DIR OUT_DIR\n");
        return 2;
    }
    const std::string in = argv[1];
    const std::string out = argv[2];
    std::map<std::string, Stream> s;
    for (const char* name : {"opus", "opus_mono", "flac", "ac3", "ac3_44k", "eac3", "aac", "mp3", "h264"}) {
        if (!ReadStream(in + "/" + name + ".txt", &s[name])) {
            std::fprintf(stderr, "make_crafted: %s/%s.txt: no packets\n", in.c_str(), name);
            return 1;
        }
    }
    const std::vector<std::pair<std::string, std::pair<Tags, double>>> files = {
        {"opus", {SingleTrack(s["opus"], kFlvFourccOpus, s["opus"].config, true), s["opus"].Seconds()}},
        {"flac", {SingleTrack(s["flac"], kFlvFourccFlac, FlacHeader(s["flac"]), true), s["flac"].Seconds()}},
        {"ac3", {SingleTrack(s["ac3"], kFlvFourccAc3, {}, false), s["ac3"].Seconds()}},
        {"eac3", {WithChannelConfig(s["eac3"]), s["eac3"].Seconds()}},
        {"aac_fourcc", {SingleTrack(s["aac"], kFlvFourccAac, s["aac"].config, true), s["aac"].Seconds()}},
        {"mp3_fourcc", {SingleTrack(s["mp3"], kFlvFourccMp3, {}, false), s["mp3"].Seconds()}},
        {"multitrack_audio", {Multitrack(s["opus"], s["opus_mono"], s["aac"]), s["opus"].Seconds()}},
        {"modex_ac3", {Nanoseconds(s["ac3_44k"]), s["ac3_44k"].Seconds()}},
        {"multitrack_video", {MultitrackVideo(s["h264"]), s["h264"].Seconds()}},
    };
    for (auto file : files) {
        const std::string path = out + "/" + file.first + ".flv";
        if (!file.second.first.Write(path, file.second.second)) {
            std::fprintf(stderr, "make_crafted: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
