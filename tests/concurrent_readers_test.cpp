// Two tag navigators on one byte source and one link table at the same time, as the
// two output pins' delivery loops use them: every search gives the answer it gives
// alone.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "flv/file_scan.h"
#include "runtime/file_byte_source.h"
#include "tests/support/flv_writer.h"

namespace {

// Seeks to a row of times and walks back one tag from each result.
std::vector<LONGLONG> SeekPositions(IAsyncReader* source, CTagLinkTable* links, BYTE type, LONGLONG first) {
    CFlvReader reader;
    reader.Attach(source, links);
    std::vector<LONGLONG> positions;
    for (DWORD t = 0; t < 4000; t += 251) {
        LONGLONG pos = first, counter = 0;
        DWORD time = t;
        FlvTagHeader header;
        if (reader.SeekToTime(type, &pos, &time, &header, &counter) != S_OK) return {};
        positions.push_back(pos);
        LONGLONG previous = pos;
        if (reader.FindPrevTag(pos, type, &header, &previous) == S_OK) positions.push_back(previous);
    }
    return positions;
}

void CheckConcurrentSearches(IAsyncReader* source, CTagLinkTable* links, LONGLONG first) {
    const auto video = SeekPositions(source, links, kFlvTagVideo, first);
    const auto audio = SeekPositions(source, links, kFlvTagAudio, first);
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(audio.empty());
    for (int round = 0; round < 4; ++round) {
        std::vector<LONGLONG> v, a;
        std::thread videoThread([&] { v = SeekPositions(source, links, kFlvTagVideo, first); });
        std::thread audioThread([&] { a = SeekPositions(source, links, kFlvTagAudio, first); });
        videoThread.join();
        audioThread.join();
        EXPECT_EQ(video, v);
        EXPECT_EQ(audio, a);
    }
}

TEST(ConcurrentReadersTest, SearchesOnTheFileSourceAgreeWithSearchesAlone) {
    CFileByteSource* source = nullptr;
    ASSERT_EQ(S_OK, CFileByteSource::Open(FLVDMX_MEDIA_DIR "/h263_mp3.flv", &source));
    CTagLinkTable links;
    FlvFileInfo info;
    CFlvVideoFormat video;
    CFlvAudioFormat audio;
    ASSERT_EQ(S_OK, ScanFile(source, {&links, &info, &video, &audio}));
    CheckConcurrentSearches(source, &links, info.header.dataOffset);
    EXPECT_EQ(0u, source->Release());
}

TEST(ConcurrentReadersTest, SearchesThroughLinksOnTheMemorySource) {
    // Every back-pointer after a script tag is wrong, so the backward steps over
    // them go through the link table.
    CFlvWriter flv;
    for (DWORD t = 0; t < 4000; t += 40) {
        flv.AddVideo(t, H263Frame(t % 400 == 0 ? 1 : 2, 3));
        flv.AddScript(t, AmfString("onCuePoint"));
        flv.AddAudio(t + 5, Mp3Frame(MpegHeader{}, 100), 1);
    }
    SourceRef source = MakeMemorySource(flv.Data());
    CTagLinkTable links;
    FlvFileInfo info;
    CFlvVideoFormat video;
    CFlvAudioFormat audio;
    ASSERT_EQ(S_OK, ScanFile(source.get(), {&links, &info, &video, &audio}));
    ASSERT_GT(links.Count(), 0);
    CheckConcurrentSearches(source.get(), &links, 9);
}

}  // namespace
