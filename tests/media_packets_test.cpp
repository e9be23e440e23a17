// End to end over every committed sample file: what each output pin delivers, from a
// file byte source through the filter to a recording sink, equals ffprobe's packet
// list of that stream (NAME.packets.csv, made by tests/media/make_packets.sh): the
// same packets in the same order, with the same time, size, payload hash and key
// flag; and the duration every pin reports (and its first stop) is the later of the
// metadata's duration and the end of the file's last tag.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "com/live_objects.h"
#include "demux/dmx_output_pin.h"
#include "runtime/file_byte_source.h"
#include "tests/filter_support/dmx_graph.h"

namespace {

struct Packet {
    std::string type;  // "video", "audio"
    LONGLONG ptsMs;
    LONG size;
    bool key;
    std::string sha256;  // lower-case hex
    LONGLONG dtsMs;      // the tag's time
};

std::vector<Packet> ReadPackets(const std::filesystem::path& csv) {
    std::vector<Packet> packets;
    std::ifstream in(csv);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Packet p;
        std::string pts, size, flags, hash, dts;
        std::getline(fields, p.type, ',');
        std::getline(fields, pts, ',');
        std::getline(fields, size, ',');
        std::getline(fields, flags, ',');
        std::getline(fields, hash, ',');
        std::getline(fields, dts, ',');
        p.ptsMs = std::stoll(pts);
        p.dtsMs = std::stoll(dts);
        p.size = std::stol(size);
        p.key = flags.find('K') != std::string::npos;
        p.sha256 = hash.substr(hash.find(':') + 1);
        packets.push_back(p);
    }
    return packets;
}

std::string Sha256(const std::vector<BYTE>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

void ExpectSamplesMatch(const std::vector<SinkSample>& samples, const std::vector<Packet>& packets) {
    ASSERT_EQ(packets.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        const SinkSample& s = samples[i];
        const Packet& p = packets[i];
        EXPECT_EQ(p.ptsMs * 10000, s.start) << "packet " << i;
        EXPECT_EQ(p.size, s.size) << "packet " << i;
        EXPECT_EQ(p.key, s.syncPoint) << "packet " << i;
        ASSERT_TRUE(s.bytesKept) << "packet " << i;
        EXPECT_EQ(p.sha256, Sha256(s.bytes)) << "packet " << i;
    }
}

// The files whose metadata duration ffprobe does not report: what their metadata
// holds (0: no duration), and whether the file ends after a whole tag.
struct DurationFacts {
    const char* file;
    LONGLONG metadataMs;
    bool endsWithAWholeTag;
};
const DurationFacts kDurationFacts[] = {
    {"amf_every_type.flv", 3000, true},  // ffprobe's metadata reader stops at the reference
    {"rtmpdump.flv", 0, true},           // rtmpdump writes no metadata
    {"rtmpdump_cut.flv", 0, false},      // nor does the recording cut inside a tag
};

// The duration in milliseconds by the rule: the metadata's duration, else the largest
// tag time; then the end of the last tag (its time + 26 ms) where that is later: of
// the last audio and the last video packet, the later (the file's very last tag may
// be a marker that is no packet, such as the end of an H.264 sequence).
LONGLONG ExpectedDurationMs(const std::filesystem::path& file, const std::vector<Packet>& packets) {
    LONGLONG metadataMs = -1;
    bool whole = true;
    for (const DurationFacts& facts : kDurationFacts) {
        if (file.filename() == facts.file) {
            metadataMs = facts.metadataMs;
            whole = facts.endsWithAWholeTag;
        }
    }
    if (metadataMs < 0) {
        std::filesystem::path probe = file;
        probe.replace_extension(".ffprobe.json");
        std::ifstream in(probe);
        const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
        metadataMs = std::llround(std::stod(json["format"]["duration"].get<std::string>()) * 1000);
    }
    LONGLONG durationMs = metadataMs;
    if (durationMs == 0) {
        for (const Packet& p : packets) durationMs = std::max(durationMs, p.dtsMs);
    }
    if (whole) {
        for (const char* type : {"audio", "video"}) {
            const auto last =
                std::find_if(packets.rbegin(), packets.rend(), [&](const Packet& p) { return p.type == type; });
            if (last != packets.rend()) durationMs = std::max(durationMs, last->dtsMs + 26);
        }
    }
    return durationMs;
}

void ExpectDuration(CDmxGraph& g, LONGLONG durationMs) {
    for (int i = 0; i < g.dmx->GetOutputPinCount(); ++i) {
        IMediaSeeking* seeking = nullptr;
        ASSERT_EQ(S_OK, g.dmx->GetOutputPin(i)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)));
        LONGLONG duration = 0, stop = 0;
        EXPECT_EQ(S_OK, seeking->GetDuration(&duration));
        EXPECT_EQ(S_OK, seeking->GetStopPosition(&stop));
        seeking->Release();
        EXPECT_EQ(durationMs * 10000, duration) << "pin " << i;
        EXPECT_EQ(durationMs * 10000, stop) << "pin " << i;
    }
}

std::vector<std::filesystem::path> SampleFiles() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(FLVDMX_MEDIA_DIR)) {
        if (entry.path().extension() == ".flv") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(MediaPackets, EveryPinDeliversFfprobesPacketsOfItsStream) {
    const LONG liveAtStart = DmxLiveObjectCount();
    const std::vector<std::filesystem::path> files = SampleFiles();
    ASSERT_FALSE(files.empty());
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::filesystem::path csv = file;
        csv.replace_extension(".packets.csv");
        ASSERT_TRUE(std::filesystem::exists(csv)) << "run tests/media/make_packets.sh";
        const std::vector<Packet> packets = ReadPackets(csv);

        CFileByteSource* reader = nullptr;
        ASSERT_EQ(S_OK, CFileByteSource::Open(file.string().c_str(), &reader));
        {
            CDmxGraph g(reader);
            ASSERT_EQ(S_OK, g.Connect());
            ASSERT_GT(g.dmx->GetOutputPinCount(), 0);
            ExpectDuration(g, ExpectedDurationMs(file, packets));
            ASSERT_EQ(S_OK, g.graph->Pause());
            for (const char* type : {"video", "audio"}) {
                CSinkFilter* sink = std::string(type) == "video" ? g.VideoSink() : g.AudioSink();
                SCOPED_TRACE(type);
                std::vector<Packet> stream;
                for (const Packet& p : packets) {
                    if (p.type == type) stream.push_back(p);
                }
                // Every stream ffprobe reads gets its pin, announced by the header or not,
                // but one whose codec the filter does not play (its gap names why).
                const FlvFileInfo& info = g.dmx->FileInfo();
                const FlvStreamGap& gap = std::string(type) == "video" ? info.videoGap : info.audioGap;
                EXPECT_EQ(!stream.empty() && gap.reason == FlvNoPinReason::kNone, sink != nullptr);
                if (!sink) continue;
                ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
                ExpectSamplesMatch(sink->Samples(), stream);
            }
            EXPECT_EQ(0u, g.graph->CountEvents(EC_ERRORABORT));
        }
        reader->Release();
    }
    EXPECT_EQ(liveAtStart, DmxLiveObjectCount());
}

}  // namespace
