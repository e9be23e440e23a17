// Damaged and hostile streams through the scan, the tag searches and the format
// descriptors: every outcome must be a result code, never a crash, a hang or a read
// outside a buffer (the sanitizer builds run these too). Mutations are seeded, so a
// failure repeats.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "flv/amf_parser.h"
#include "flv/file_scan.h"
#include "flv/format_reads.h"
#include "tests/support/flv_writer.h"

namespace {

Bytes ReadMedia(const std::string& name) {
    std::ifstream in(std::string(FLVDMX_MEDIA_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything the filter would do with a scanned file short of streaming it.
void UseScanResult(CMemoryByteSource* source, CTagLinkTable& links, const FlvFileInfo& info, CFlvVideoFormat& video,
                   CFlvAudioFormat& audio) {
    for (CFlvStreamFormat* format : {static_cast<CFlvStreamFormat*>(&video), static_cast<CFlvStreamFormat*>(&audio)}) {
        AM_MEDIA_TYPE mt = {};
        if (format->GetMediaType(0, &mt) == S_OK) CoTaskMemFree(mt.pbFormat);
        const LONG size = format->MaxSampleSize();
        EXPECT_GE(size, 0);
        EXPECT_LE(size, kFlvMaxSampleSize);
    }
    CFlvReader reader;
    reader.Attach(source, &links);
    for (BYTE type : {kFlvTagVideo, kFlvTagAudio}) {
        LONGLONG pos = info.header.dataOffset;
        DWORD time = 1500;
        LONGLONG counter = 0;
        FlvTagHeader header;
        if (reader.SeekToTime(type, &pos, &time, &header, &counter) != S_OK) continue;
        IsSyncTagAt(reader, pos, header);
        LONGLONG found = 0;
        reader.FindPrevTag(pos, type, &header, &found);
    }
}

TEST(HostileInputTest, MutatedSampleFilesFailOrScanCleanly) {
    std::mt19937 rng(20260101);
    for (const char* name : {"h263_mp3.flv", "screen_pcm.flv", "h263_nellymoser.flv", "mp3_11025.flv",
                             "crafted/multitrack_audio.flv", "crafted/modex_ac3.flv", "crafted/flac.flv"}) {
        const Bytes original = ReadMedia(name);
        ASSERT_GT(original.size(), 4096u) << name;
        for (int round = 0; round < 150; ++round) {
            Bytes bytes = original;
            // A few bytes changed among the header, the metadata and the first tags.
            const int changes = 1 + static_cast<int>(rng() % 6);
            for (int i = 0; i < changes; ++i) bytes[rng() % 1024] = static_cast<BYTE>(rng());
            if (round % 5 == 0) bytes.resize(rng() % bytes.size());
            SourceRef source = MakeMemorySource(bytes);
            CTagLinkTable links;
            FlvFileInfo info;
            CFlvVideoFormat video;
            CFlvAudioFormat audio;
            if (SUCCEEDED(ScanFile(source.get(), {&links, &info, &video, &audio}))) {
                UseScanResult(source.get(), links, info, video, audio);
            }
            EXPECT_EQ(1, source->References());
        }
    }
}

// The video descriptor's answers for each tag delivery would send it: the first 64.
void DescribeEveryVideoTag(CMemoryByteSource* source, CTagLinkTable& links, const FlvFileInfo& info,
                           CFlvVideoFormat& video) {
    CFlvReader reader;
    reader.Attach(source, &links);
    LONGLONG pos = info.header.dataOffset;
    FlvTagHeader header;
    for (int tags = 0; tags < 64 && reader.ReadTagHeader(pos, &header) == S_OK; ++tags) {
        if (header.tagType == kFlvTagVideo) {
            FlvTagSample sample;
            if (DescribeTagAt(reader, video, pos, header, &sample) == S_OK && sample.deliver) {
                EXPECT_GE(sample.leftOut, 0);
                EXPECT_LE(static_cast<LONGLONG>(sample.leftOut) + (sample.length < 0 ? 0 : sample.length),
                          static_cast<LONGLONG>(header.dataSize));
            }
            AM_MEDIA_TYPE mt = {};
            if (sample.describesFormat && MediaTypeOfTagAt(reader, video, pos, header, &mt) == S_OK) {
                CoTaskMemFree(mt.pbFormat);
            }
        }
        pos = CFlvReader::NextTagPos(pos, header);
    }
}

// The Enhanced FLV sample files, damaged where their extended headers, records and
// colorInfo lie, and cut: the scan answers, and so does every per-tag question the
// delivery asks of the video descriptor (which bytes make the sample, a new type).
TEST(HostileInputTest, MutatedEnhancedFilesFailOrScanCleanly) {
    std::mt19937 rng(20261225);
    for (const char* name : {"hevc_aac.flv", "hevc_resize.flv", "av1_aom.flv", "vp9.flv"}) {
        const Bytes original = ReadMedia(name);
        ASSERT_GT(original.size(), 2048u) << name;
        int scanned = 0;
        for (int round = 0; round < 100; ++round) {
            Bytes bytes = original;
            const int changes = 1 + static_cast<int>(rng() % 6);
            for (int i = 0; i < changes; ++i) bytes[rng() % 1024] = static_cast<BYTE>(rng());
            if (round % 5 == 0) bytes.resize(rng() % bytes.size());
            SourceRef source = MakeMemorySource(bytes);
            CTagLinkTable links;
            FlvFileInfo info;
            CFlvVideoFormat video;
            CFlvAudioFormat audio;
            if (FAILED(ScanFile(source.get(), {&links, &info, &video, &audio}))) continue;
            ++scanned;
            UseScanResult(source.get(), links, info, video, audio);
            DescribeEveryVideoTag(source.get(), links, info, video);
            EXPECT_EQ(1, source->References());
        }
        EXPECT_GT(scanned, 10) << name;  // the mutants reach the descriptors, not only the header checks
    }
}

TEST(HostileInputTest, RandomScriptDataParsesToAResult) {
    std::mt19937 rng(7);
    const Bytes seed = OnMetaData(12.5, {{"a", AmfObject({{"b", AmfStrictArray({AmfString("x"), AmfNumber(1)})}})}});
    for (int round = 0; round < 20000; ++round) {
        Bytes bytes = seed;
        const int changes = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < changes; ++i) bytes[rng() % bytes.size()] = static_cast<BYTE>(rng() % 16);
        bytes.resize(rng() % (bytes.size() + 1));
        DWORD ms = 0;
        const HRESULT hr = ParseDuration(bytes.data(), static_cast<DWORD>(bytes.size()), &ms);
        EXPECT_TRUE(hr == S_OK || hr == E_FAIL);
    }
}

}  // namespace
