#include "flv/format_reads.h"

#include <gtest/gtest.h>

#include "formats/audio_format.h"
#include "formats/video_format.h"
#include "tests/support/flv_writer.h"

namespace {

// A reader over bytes, with the header of the tag at pos; reads that touch the byte
// at fault (when given) fail with E_ABORT.
struct Opened {
    Opened(const Bytes& bytes, LONGLONG pos, LONGLONG fault = -1) : source(MakeMemorySource(bytes)), tagPos(pos) {
        if (fault >= 0) source->FailRange(fault, fault + 1, E_ABORT);
        reader.Attach(source.get(), &links);
        EXPECT_EQ(S_OK, reader.ReadTagHeader(tagPos, &header));
    }
    SourceRef source;
    CTagLinkTable links;
    CFlvReader reader;
    LONGLONG tagPos;
    FlvTagHeader header{};
};

TEST(FormatReadsTest, TheDescriptorGetsTheBytesItAsksFor) {
    CFlvWriter flv(kFlvFlagVideo | kFlvFlagAudio);
    const LONGLONG video = flv.AddVideo(0, AvcSequenceHeader());
    const LONGLONG audio = flv.AddAudio(0, Mp3Frame(MpegHeader{}, 417));
    const Bytes bytes = flv.Data();
    CFlvVideoFormat avc;
    Opened v(bytes, video);
    ASSERT_EQ(S_OK, ReadTagFormat(v.reader, avc, video, v.header, 0));
    EXPECT_EQ(S_OK, avc.AvcStatus());
    EXPECT_EQ(320, avc.Width());
    CFlvAudioFormat mp3;
    Opened a(bytes, audio);
    ASSERT_EQ(S_OK, ReadTagFormat(a.reader, mp3, audio, a.header, 26));
    EXPECT_EQ(16038u, mp3.WaveFormat().wfx.nAvgBytesPerSec);  // the data size, not the bytes given

    // Cut by the end of the file inside the MPEG header: a short read.
    const Bytes cut(bytes.begin(), bytes.begin() + audio + 15 + 3);
    CFlvAudioFormat cutMp3;
    Opened c(cut, audio);
    EXPECT_EQ(S_FALSE, ReadTagFormat(c.reader, cutMp3, audio, c.header, 0));
    EXPECT_EQ(2, cutMp3.SoundFormat());
}

TEST(FormatReadsTest, AFailedReadIsPassedOnAndTheDescriptorNotCalled) {
    CFlvWriter flv(kFlvFlagVideo | kFlvFlagAudio);
    const LONGLONG video = flv.AddVideo(0, AvcSequenceHeader());
    const LONGLONG audio = flv.AddAudio(0, AacPayload(0, {0x12, 0x10}));
    const LONGLONG nal = flv.AddVideo(40, AvcNalUnits(1, 0, {{0x65, 0x88}}));
    const Bytes bytes = flv.Data();
    {
        // The record of the sequence header: a reader whose window does not hold it.
        Opened v(bytes, video, video + 25);
        CFlvVideoFormat avc;
        EXPECT_EQ(E_ABORT, ReadTagFormat(v.reader, avc, video, v.header, 0));
        EXPECT_EQ(-1, avc.CodecId());
        AM_MEDIA_TYPE mt = {};
        EXPECT_EQ(E_ABORT, MediaTypeOfTagAt(v.reader, avc, video, v.header, &mt));
    }
    {
        Opened a(bytes, audio, audio + 17);
        CFlvAudioFormat aac;
        EXPECT_EQ(E_ABORT, ReadTagFormat(a.reader, aac, audio, a.header, 0));
        EXPECT_EQ(-1, aac.SoundFormat());
    }
    {
        CFlvVideoFormat avc;
        Opened v(bytes, video);
        ASSERT_EQ(S_OK, ReadTagFormat(v.reader, avc, video, v.header, 0));
        Opened n(bytes, nal, nal + 17);
        FlvTagSample sample;
        EXPECT_EQ(E_ABORT, DescribeTagAt(n.reader, avc, nal, n.header, &sample));
        EXPECT_TRUE(IsSyncTagAt(n.reader, nal, n.header));  // its first byte reads: a key frame
        Opened k(bytes, nal, nal + 15);
        EXPECT_TRUE(IsSyncTagAt(k.reader, nal, k.header));  // a failed read counts as one
        const Bytes inter = AvcNalUnits(2, 0, {{0x41}});
        CFlvWriter interFlv(kFlvFlagVideo);
        const LONGLONG interPos = interFlv.AddVideo(0, inter);
        Opened i(interFlv.Data(), interPos, interPos + 15);
        EXPECT_TRUE(IsSyncTagAt(i.reader, interPos, i.header));
    }
}

TEST(FormatReadsTest, OnlyVideoTagsAreReadForTheKeyFrameTest) {
    CFlvWriter flv(kFlvFlagVideo | kFlvFlagAudio);
    const LONGLONG key = flv.AddVideo(0, H263Frame(1, 3));
    const LONGLONG inter = flv.AddVideo(40, H263Frame(2, 3));
    const LONGLONG audio = flv.AddAudio(40, Bytes{0x22});
    const Bytes bytes = flv.Data();
    Opened o(bytes, audio);
    const LONGLONG before = o.reader.Window().UpstreamReads();
    EXPECT_TRUE(IsSyncTagAt(o.reader, audio, o.header));
    EXPECT_EQ(before, o.reader.Window().UpstreamReads());
    ASSERT_EQ(S_OK, o.reader.ReadTagHeader(key, &o.header));
    EXPECT_TRUE(IsSyncTagAt(o.reader, key, o.header));
    ASSERT_EQ(S_OK, o.reader.ReadTagHeader(inter, &o.header));
    EXPECT_FALSE(IsSyncTagAt(o.reader, inter, o.header));
    // H.263 tags need no bytes to be described.
    CFlvVideoFormat h263;
    FlvTagSample sample;
    ASSERT_EQ(S_OK, DescribeTagAt(o.reader, h263, inter, o.header, &sample));
    EXPECT_TRUE(sample.deliver);
    // Past the end of the file: a failed read, a sync point.
    FlvTagHeader beyond = o.header;
    EXPECT_TRUE(IsSyncTagAt(o.reader, static_cast<LONGLONG>(bytes.size()) + 100, beyond));
}

}  // namespace
