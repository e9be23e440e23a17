#include "flv/file_scan.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/ex_tag_writer.h"
#include "tests/support/flv_writer.h"

namespace {

// The filter's members that a scan fills.
struct ScanTargets {
    HRESULT Run(const Bytes& bytes) {
        source = MakeMemorySource(bytes);
        return Run(source.get());
    }
    HRESULT Run(IAsyncReader* reader) { return ScanFile(reader, {&links, &info, &video, audio}); }
    SourceRef source;
    CTagLinkTable links;
    FlvFileInfo info;
    CFlvVideoFormat video;
    CFlvAudioFormat realAudio;
    CFlvAudioFormat* audio = &realAudio;
};

// An audio descriptor that answers from a script and records the tag durations.
class CScriptedAudio : public CFlvAudioFormat {
public:
    explicit CScriptedAudio(std::vector<HRESULT> answers) : answers_(std::move(answers)) {}
    HRESULT ReadFormat(const FlvTagHeader& header, const BYTE* data, size_t size, DWORD duration) override {
        durations.push_back(duration);
        payloads.emplace_back(data, data + size);
        timestamps.push_back(header.timestamp);
        return durations.size() <= answers_.size() ? answers_[durations.size() - 1] : S_OK;
    }
    std::vector<DWORD> durations;
    std::vector<Bytes> payloads;  // the leading payload bytes given
    std::vector<DWORD> timestamps;

private:
    std::vector<HRESULT> answers_;
};

const Bytes kPcm = AudioPayload(AudioTagByte(3, 3, true, false), Bytes(32));
Bytes KeyFrame() { return H263Frame(1, 3); }  // 176 x 144
Bytes InterFrame() { return H263Frame(2, 3); }

// Video tags every 40 ms from 0 to lastMs.
CFlvWriter VideoEvery40(DWORD lastMs, BYTE flags = kFlvFlagVideo) {
    CFlvWriter flv(flags);
    for (DWORD t = 0; t <= lastMs; t += 40) flv.AddVideo(t, t == 0 ? KeyFrame() : InterFrame());
    return flv;
}

bool ReadTouched(const CMemoryByteSource& source, LONGLONG from) {
    for (const auto& read : source.Reads()) {
        if (read.position >= from) return true;
    }
    return false;
}

TEST(FileScanTest, MeasuresTheFrameTimeOverTheFirstTenSecondsAndStopsThere) {
    CFlvWriter flv(kFlvFlagVideo);
    flv.AddScript(0, OnMetaData(20.0));
    LONGLONG after = 0;
    for (DWORD t = 0; t <= 20000; t += 40) {
        const LONGLONG pos = flv.AddVideo(t, t == 0 ? KeyFrame() : InterFrame());
        if (t == 10120) after = pos;
    }
    ScanTargets scan;
    ASSERT_EQ(S_OK, scan.Run(flv.Data()));
    // Tag 40 is the first counted; tag 10080 spans 10040 ms over 251 tags.
    EXPECT_EQ(400000, scan.info.avgTimePerFrame);
    EXPECT_EQ(400000, scan.video.AvgTimePerFrame());
    // The last tag (20000 ms) ends past the metadata's 20 s.
    EXPECT_EQ(20000 + kFlvLastTagLengthMs, scan.info.durationMs);
    EXPECT_EQ(kFlvFlagVideo, scan.info.streamFlags);
    EXPECT_EQ(2, scan.video.CodecId());
    EXPECT_EQ(176, scan.video.Width());
    EXPECT_EQ(144, scan.video.Height());
    EXPECT_FALSE(ReadTouched(*scan.source, after));  // nothing pending after tag 10080
    EXPECT_EQ(0, scan.links.Count());
    EXPECT_EQ(1, scan.source->References());  // the scan's reader is detached
}

struct FrameTimeCase {
    DWORD lastMs;
    REFERENCE_TIME expected;
};

class FrameTimeTest : public ::testing::TestWithParam<FrameTimeCase> {};

TEST_P(FrameTimeTest, ShortFilesAverageOverAllTagsFromTheSecond) {
    ScanTargets scan;
    ASSERT_EQ(S_OK, scan.Run(VideoEvery40(GetParam().lastMs).Data()));
    EXPECT_EQ(GetParam().expected, scan.info.avgTimePerFrame);
    EXPECT_EQ(GetParam().expected, scan.video.AvgTimePerFrame());
    EXPECT_EQ(GetParam().lastMs + kFlvLastTagLengthMs, scan.info.durationMs);
}

INSTANTIATE_TEST_SUITE_P(Lengths, FrameTimeTest,
                         ::testing::Values(FrameTimeCase{0, 333333}, FrameTimeCase{40, 333333},
                                           FrameTimeCase{80, 400000}, FrameTimeCase{10040, 400000}));

// Timestamps that go backwards: a negative span from the first counted tag (the
// second video tag) measures nothing and gives the default of too few frames; one
// that goes forwards again past the 10 s stretch still ends the measurement.
TEST(FileScanTest, TimestampsGoingBackwardsGiveTheDefaultFrameTime) {
    struct Case {
        std::vector<DWORD> timestamps;
        REFERENCE_TIME expected;
    };
    const Case cases[] = {
        {{0, 500, 100}, 333333},
        {{0, 500, 400, 300}, 333333},
        {{0, 500, 100, 10600}, 10100LL * 10000 / 2},
    };
    for (const Case& c : cases) {
        CFlvWriter flv(kFlvFlagVideo);
        for (DWORD ms : c.timestamps) flv.AddVideo(ms, ms == 0 ? KeyFrame() : InterFrame());
        ScanTargets scan;
        ASSERT_EQ(S_OK, scan.Run(flv.Data()));
        EXPECT_EQ(c.expected, scan.info.avgTimePerFrame) << c.timestamps.back();
        EXPECT_EQ(c.expected, scan.video.AvgTimePerFrame()) << c.timestamps.back();
    }
}

TEST(FileScanTest, AudioOnlyFileLeavesTheFrameTimeZero) {
    CFlvWriter flv(kFlvFlagAudio);
    flv.AddAudio(0, kPcm);
    flv.AddAudio(100, kPcm);
    ScanTargets scan;
    scan.video.SetAvgTimePerFrame(999);
    ASSERT_EQ(S_OK, scan.Run(flv.Data()));
    EXPECT_EQ(0, scan.info.avgTimePerFrame);
    EXPECT_EQ(0, scan.video.AvgTimePerFrame());
    EXPECT_EQ(kFlvFlagAudio, scan.info.streamFlags);
    EXPECT_EQ(-1, scan.video.CodecId());
    EXPECT_EQ(3, scan.realAudio.SoundFormat());
}

// An RTMP recording's header marks only the first tag's stream (audio); the video
// after it is described as an announced stream is, its frame time measured.
TEST(FileScanTest, VideoTheHeaderDoesNotAnnounceIsDescribed) {
    CFlvWriter flv(kFlvFlagAudio);
    flv.AddAudio(0, kPcm);
    flv.AddVideo(0, KeyFrame());
    for (DWORD t = 40; t <= 120; t += 40) {
        flv.AddVideo(t, InterFrame());
        flv.AddAudio(t, kPcm);
    }
    ScanTargets scan;
    ASSERT_EQ(S_OK, scan.Run(flv.Data()));
    EXPECT_EQ(kFlvFlagVideo | kFlvFlagAudio, scan.info.streamFlags);
    EXPECT_EQ(2, scan.video.CodecId());
    EXPECT_EQ(FlvNoPinReason::kNone, scan.info.videoGap.reason);
    EXPECT_EQ(400000, scan.info.avgTimePerFrame);  // 40 to 120 ms over two intervals
    EXPECT_EQ(400000, scan.video.AvgTimePerFrame());
    EXPECT_EQ(3, scan.realAudio.SoundFormat());
    EXPECT_EQ(120 + kFlvLastTagLengthMs, scan.info.durationMs);
}

// With nothing else pending (a metadata duration, the audio format read), the walk
// looks for an unannounced stream over the first 64 tags and the first MiB only;
// without a metadata duration it walks every tag and meets the stream anywhere.
TEST(FileScanTest, AnUnannouncedStreamIsLookedForOverABoundedStart) {
    struct Case {
        const char* name;
        int audioTags;  // before the first video tag
        size_t audioSize;
        bool metadata;
        bool described;
    };
    const Case cases[] = {
        {"the 64th tag", 62, 32, true, true},
        {"the 65th tag", 63, 32, true, false},
        {"inside the first MiB", 15, 0x10000, true, true},
        {"past the first MiB", 16, 0x10000, true, false},
        {"past both, no metadata duration", 200, 0x10000, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFlvWriter flv(kFlvFlagAudio);
        flv.AddScript(0, c.metadata ? OnMetaData(20.0) : OnMetaData(0.0));
        const Bytes audio = AudioPayload(AudioTagByte(3, 3, true, false), Bytes(c.audioSize));
        for (int i = 0; i < c.audioTags; ++i) flv.AddAudio(i * 10, audio);
        flv.AddVideo(c.audioTags * 10, KeyFrame());
        flv.AddAudio(c.audioTags * 10, audio);
        ScanTargets scan;
        ASSERT_EQ(S_OK, scan.Run(flv.Data()));
        // Not described: the walk ended before the video tag.
        EXPECT_EQ(c.described, (scan.info.streamFlags & kFlvFlagVideo) != 0);
        EXPECT_EQ(c.described ? 2 : -1, scan.video.CodecId());
    }
}

TEST(FileScanTest, NothingOfAnEarlierFileDescribesTheNext) {
    ScanTargets scan;
    ASSERT_EQ(S_OK, scan.Run(VideoEvery40(80, kFlvFlagVideo | kFlvFlagAudio).Data()));
    EXPECT_EQ(2, scan.video.CodecId());
    CFlvWriter next(kFlvFlagAudio);  // no tag at all
    ASSERT_EQ(S_OK, scan.Run(next.Data()));
    EXPECT_EQ(-1, scan.video.CodecId());
    EXPECT_EQ(-1, scan.realAudio.SoundFormat());
    AM_MEDIA_TYPE mt = {};
    EXPECT_EQ(VFW_E_UNSUPPORTED_VIDEO, scan.video.GetMediaType(0, &mt));
}

// The later of the largest timestamp and the end of the last tag; without the file's
// last back-pointer the last tag is not found, and the largest timestamp stands.
TEST(FileScanTest, WithoutMetadataTheDurationIsTheLargestTimestampOrTheLastTagsEnd) {
    CFlvWriter flv;
    flv.AddVideo(0, KeyFrame());
    flv.AddAudio(0, kPcm);
    flv.AddVideo(59960, InterFrame());
    flv.AddAudio(59937, kPcm);
    ScanTargets scan;
    ASSERT_EQ(S_OK, scan.Run(flv.Data()));
    // The later of the last video (59960) and the last audio tag (59937).
    EXPECT_EQ(59960 + kFlvLastTagLengthMs, scan.info.durationMs);
    EXPECT_EQ(static_cast<LONGLONG>(flv.Data().size()), scan.info.totalLength);
    EXPECT_EQ(scan.info.totalLength, scan.info.availableLength);
    ASSERT_EQ(S_OK, scan.Run(flv.Data(false)));
    EXPECT_EQ(59960, scan.info.durationMs);
}

TEST(FileScanTest, TimestampsPastTwentyFourBitsKeepTheirExtendedByte) {
    // 0x00FFFFF0 then 0x01000010 ms: past 4 h 39 min, where the low 24 bits wrap to 16.
    CFlvWriter flv(kFlvFlagVideo);
    flv.AddVideo(0x00FFFFF0, KeyFrame());
    flv.AddVideo(0x01000010, InterFrame());
    flv.AddVideo(0x01000030, InterFrame());
    ScanTargets scan;
    ASSERT_EQ(S_OK, scan.Run(flv.Data()));
    EXPECT_EQ(0x01000030 + kFlvLastTagLengthMs, scan.info.durationMs);
    EXPECT_EQ(320000, scan.info.avgTimePerFrame);  // 32 ms between the counted tags
}

TEST(FileScanTest, MetadataWithoutAUsableDurationFallsBackToTimestamps) {
    for (const Bytes& meta : {OnMetaData(0.0), Cat({AmfString("onMetaData"), AmfEcmaArray({{"w", AmfNumber(1)}})}),
                              Bytes{}, Cat({AmfString("onMetaData"), AmfNull()})}) {
        CFlvWriter flv(kFlvFlagVideo);
        flv.AddScript(0, meta);
        flv.AddVideo(0, KeyFrame());
        flv.AddVideo(1234, InterFrame());
        ScanTargets scan;
        ASSERT_EQ(S_OK, scan.Run(flv.Data()));
        EXPECT_EQ(1234 + kFlvLastTagLengthMs, scan.info.durationMs);
    }
}

TEST(FileScanTest, ALaterMetadataDurationReplacesTheTimestampsAndEarlierMetadata) {
    CFlvWriter flv(kFlvFlagVideo);
    flv.AddScript(0, OnMetaData(5.0));
    flv.AddVideo(0, KeyFrame());
    flv.AddVideo(35000, InterFrame());
    flv.AddScript(35000, OnMetaData(30.0));
    flv.AddVideo(36000, InterFrame());  // after the duration is known: not counted
    ScanTargets scan;
    // Without the last back-pointer, so that the end of the last tag is not found.
    ASSERT_EQ(S_OK, scan.Run(flv.Data(false)));
    EXPECT_EQ(30000, scan.info.durationMs);

    CFlvWriter late(kFlvFlagVideo);
    late.AddVideo(0, KeyFrame());
    late.AddVideo(35000, InterFrame());
    late.AddScript(35000, OnMetaData(30.0));
    late.AddVideo(36000, InterFrame());
    ASSERT_EQ(S_OK, scan.Run(late.Data(false)));
    EXPECT_EQ(30000, scan.info.durationMs);
    // With it, the last tag ends past the metadata's duration.
    ASSERT_EQ(S_OK, scan.Run(late.Data()));
    EXPECT_EQ(36000 + kFlvLastTagLengthMs, scan.info.durationMs);
}

TEST(FileScanTest, AWrongBackPointerAfterScriptDataIsLinked) {
    CFlvWriter flv(kFlvFlagVideo);
    const LONGLONG script = flv.AddScript(0, OnMetaData(1.0));
    const LONGLONG video = flv.AddVideo(0, KeyFrame(), 7);
    flv.AddVideo(40, InterFrame());
    ScanTargets scan;
    ASSERT_EQ(S_OK, scan.Run(flv.Data()));
    EXPECT_EQ(1, scan.links.Count());
    LONGLONG previous = 0;
    ASSERT_TRUE(scan.links.Lookup(video, &previous));
    EXPECT_EQ(script, previous);
}

TEST(FileScanTest, AWrongBackPointerAfterAudioOrVideoFailsTheScan) {
    for (BYTE type : {kFlvTagAudio, kFlvTagVideo}) {
        CFlvWriter flv;
        flv.AddTag(type, 0, type == kFlvTagAudio ? kPcm : KeyFrame());
        flv.AddVideo(40, KeyFrame(), 7);
        ScanTargets scan;
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, scan.Run(flv.Data()));
        EXPECT_EQ(FlvRefusal::kBackPointerMismatch, scan.info.refusal);
        EXPECT_EQ(1, scan.source->References());
    }
}

TEST(FileScanTest, ABackPointerOfZeroInTheMiddleIsLinkedToTheTruePrevious) {
    CFlvWriter flv(kFlvFlagVideo);
    flv.AddVideo(0, KeyFrame());
    const LONGLONG second = flv.AddVideo(40, InterFrame());
    const LONGLONG third = flv.AddVideo(80, InterFrame(), 0);
    flv.AddVideo(120, InterFrame());
    ScanTargets scan;
    ASSERT_EQ(S_OK, scan.Run(flv.Data()));
    LONGLONG previous = 0;
    ASSERT_TRUE(scan.links.Lookup(third, &previous));
    EXPECT_EQ(second, previous);
    EXPECT_EQ(1, scan.links.Count());
}

TEST(FileScanTest, ASingleAudioTagIsReadAfterTheWalkWithDurationZero) {
    CFlvWriter flv(kFlvFlagAudio);
    flv.AddAudio(500, kPcm);
    ScanTargets scan;
    CScriptedAudio scripted({S_FORMAT_INCOMPLETE});
    scan.audio = &scripted;
    ASSERT_EQ(S_OK, scan.Run(flv.Data()));
    EXPECT_EQ(std::vector<DWORD>{0}, scripted.durations);
    // The audio byte (PCM needs no more) of the tag.
    EXPECT_EQ(std::vector<Bytes>{Bytes(kPcm.begin(), kPcm.begin() + 1)}, scripted.payloads);
    EXPECT_EQ(kFlvFlagAudio, scan.info.streamFlags);
}

TEST(FileScanTest, AnIncompleteAudioFormatIsAskedAgainWithALongerSpan) {
    CFlvWriter flv(kFlvFlagAudio);
    for (DWORD t : {100, 126, 152, 178, 204}) flv.AddAudio(t, kPcm);
    ScanTargets scan;
    CScriptedAudio scripted({S_FORMAT_INCOMPLETE, S_FORMAT_INCOMPLETE, S_OK});
    scan.audio = &scripted;
    ASSERT_EQ(S_OK, scan.Run(flv.Data()));
    EXPECT_EQ((std::vector<DWORD>{26, 52, 78}), scripted.durations);
    EXPECT_EQ((std::vector<DWORD>{100, 100, 100}), scripted.timestamps);  // always the first tag
}

TEST(FileScanTest, AnIncompleteAudioFormatAtTheEndIsAskedOnceMoreWithZero) {
    CFlvWriter flv(kFlvFlagAudio);
    for (DWORD t : {0, 26, 52}) flv.AddAudio(t, kPcm);
    ScanTargets scan;
    CScriptedAudio scripted({S_FORMAT_INCOMPLETE, S_FORMAT_INCOMPLETE, E_FAIL});
    scan.audio = &scripted;
    ASSERT_EQ(S_OK, scan.Run(flv.Data()));  // the last answer is ignored
    EXPECT_EQ((std::vector<DWORD>{26, 52, 0}), scripted.durations);
}

TEST(FileScanTest, AudioFormatResults) {
    struct Case {
        HRESULT answer;
        HRESULT scan;
        size_t calls;
    };
    // Settled formats stop the asking; failures end the scan with their own result;
    // a short read is a failure too.
    for (const Case& c : {Case{S_OK, S_OK, 1}, Case{VFW_E_UNSUPPORTED_AUDIO, S_OK, 1}, Case{E_ABORT, E_ABORT, 1},
                          Case{S_FALSE, VFW_E_INVALID_FILE_FORMAT, 1}, Case{S_FORMAT_INCOMPLETE, S_OK, 3}}) {
        CFlvWriter flv(kFlvFlagAudio | kFlvFlagVideo);
        for (DWORD t : {0, 26, 52}) flv.AddAudio(t, kPcm);
        flv.AddVideo(60, KeyFrame());
        ScanTargets scan;
        CScriptedAudio scripted({c.answer, c.answer, c.answer});
        scan.audio = &scripted;
        scan.video.SetAvgTimePerFrame(777);
        EXPECT_EQ(c.scan, scan.Run(flv.Data())) << std::hex << c.answer;
        EXPECT_EQ(FAILED(c.scan) ? FlvRefusal::kAudioTagUnreadable : FlvRefusal::kNone, scan.info.refusal);
        EXPECT_EQ(c.calls, scripted.durations.size()) << std::hex << c.answer;
        // After a failure the steps after the walk are skipped.
        EXPECT_EQ(FAILED(c.scan) ? 0 : 333333, scan.video.AvgTimePerFrame()) << std::hex << c.answer;
    }
}

TEST(FileScanTest, RealAudioFormats) {
    // AAC: the config of the first tag (LC, 44100 Hz, stereo); the FLV rate bits
    // (here 5512 Hz mono) say nothing.
    CFlvWriter aac(kFlvFlagAudio | kFlvFlagVideo);
    aac.AddVideo(0, KeyFrame());
    aac.AddAudio(0, AudioPayload(AudioTagByte(10, 0, true, false), {0x00, 0x12, 0x10}));
    aac.AddAudio(23, AudioPayload(AudioTagByte(10, 0, true, false), Cat({{0x01}, Bytes(20)})));
    ScanTargets scan;
    ASSERT_EQ(S_OK, scan.Run(aac.Data()));
    EXPECT_EQ(kFlvFlagAudio | kFlvFlagVideo, scan.info.streamFlags);
    EXPECT_EQ(44100u, scan.realAudio.WaveFormat().wfx.nSamplesPerSec);
    EXPECT_EQ(2, scan.realAudio.WaveFormat().wfx.nChannels);
    // A raw frame first: the scan succeeds, the stream has no media type.
    CFlvWriter rawFirst(kFlvFlagAudio);
    rawFirst.AddAudio(0, AudioPayload(AudioTagByte(10, 3, true, true), Cat({{0x01}, Bytes(20)})));
    ASSERT_EQ(S_OK, scan.Run(rawFirst.Data()));
    AM_MEDIA_TYPE mt = {};
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, scan.audio->GetMediaType(0, &mt));

    // MP3: the Layer III bitrate is measured over the span to the second audio tag.
    CFlvWriter mp3(kFlvFlagAudio);
    mp3.AddAudio(0, Mp3Frame(MpegHeader{}, 417));  // 418 bytes of payload
    mp3.AddAudio(26, Mp3Frame(MpegHeader{}, 417));
    ASSERT_EQ(S_OK, scan.Run(mp3.Data()));
    EXPECT_EQ(WAVE_FORMAT_MPEGLAYER3, scan.realAudio.WaveFormat().wfx.wFormatTag);
    EXPECT_EQ(16038u, scan.realAudio.WaveFormat().wfx.nAvgBytesPerSec);

    // A read failure of the audio tag byte ends the scan with that result.
    ScanTargets failing;
    failing.source = MakeMemorySource(mp3.Data());
    failing.source->FailRange(9 + 15, 9 + 16, E_ABORT);
    EXPECT_EQ(E_ABORT, failing.Run(failing.source.get()));
}

TEST(FileScanTest, ADamagedFirstVideoTagFailsTheScanWithItsReason) {
    struct Case {
        const char* name;
        Bytes first;
        FlvRefusal refusal;
    };
    const Case cases[] = {
        {"VP6 inter frame first (S_FALSE)", Vp6Frame(false, 15, 20), FlvRefusal::kVp6FirstNotIntra},
        {"H.263 cut short (S_FORMAT_INCOMPLETE)", VideoPayload(1, 2, {0x00}), FlvRefusal::kVideoHeaderCut},
        {"H.263 picture size code 7", H263Frame(1, 7), FlvRefusal::kVideoHeaderInvalid},
        {"VP6 version byte 0x47", VideoPayload(1, 4, Vp6FrameHeader(false, 15, 20, 0x47)),
         FlvRefusal::kVideoHeaderInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFlvWriter flv(kFlvFlagVideo);
        flv.AddVideo(0, c.first);
        ScanTargets scan;
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, scan.Run(flv.Data()));
        EXPECT_EQ(c.refusal, scan.info.refusal);
        EXPECT_EQ(kFlvFlagVideo, scan.info.streamFlags);
    }
    // A VP6 key frame cut by the end of the file: a short read, not an inter frame.
    CFlvWriter vp6(kFlvFlagVideo);
    vp6.AddVideo(0, Vp6Frame(true, 15, 20));
    Bytes cut = vp6.Data(false);
    cut.resize(9 + 15 + 3);
    ScanTargets scan;
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, scan.Run(cut));
    EXPECT_EQ(FlvRefusal::kVideoHeaderCut, scan.info.refusal);
    // A failed read of the codec header.
    ScanTargets failing;
    failing.source = MakeMemorySource(vp6.Data());
    failing.source->FailRange(9 + 16, 9 + 17, E_ABORT);
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, failing.Run(failing.source.get()));
    EXPECT_EQ(FlvRefusal::kVideoHeaderUnreadable, failing.info.refusal);
}

// A stream whose codec the descriptors do not play is no refusal: the walk goes on,
// the other stream is described, and the record says why the first has no pin.
TEST(FileScanTest, AStreamTheFilterCannotPlayIsRecordedAndTheWalkGoesOn) {
    const Bytes mp3 = Mp3Frame(MpegHeader{});
    const Bytes speex = AudioPayload(AudioTagByte(11, 3, true, false), Bytes(20));
    const Bytes aacConfig = AacPayload(0, {0x12, 0x10});
    struct Case {
        const char* name;
        BYTE flags;
        Bytes video, audio;
        FlvStreamGap videoGap, audioGap;
    };
    using K = FlvCodecLabel::Kind;
    const Case cases[] = {
        {"classic codec id 5 beside MP3",
         kFlvFlagVideo | kFlvFlagAudio,
         VideoPayload(1, 5, Bytes(8)),
         mp3,
         {FlvNoPinReason::kUnsupportedCodec, {K::kCodecId, 5}},
         {}},
        {"codec id 0",
         kFlvFlagVideo | kFlvFlagAudio,
         VideoPayload(1, 0, Bytes(8)),
         mp3,
         {FlvNoPinReason::kUnsupportedCodec, {K::kCodecId, 0}},
         {}},
        {"extended header naming vvc1, beside AAC",
         kFlvFlagVideo | kFlvFlagAudio,
         ExVideoPayload(kFlvFrameKey, kExVideoSequenceStart, kFlvFourccVvc, Bytes(8)),
         aacConfig,
         {FlvNoPinReason::kUnsupportedCodec, {K::kFourcc, kFlvFourccVvc}},
         {}},
        {"hvc1 whose record does not parse",
         kFlvFlagVideo,
         ExVideoPayload(kFlvFrameKey, kExVideoSequenceStart, kFlvFourccHevc, Bytes(8)),
         {},
         {FlvNoPinReason::kNoCodecConfig, {K::kFourcc, kFlvFourccHevc}},
         {}},
        // Packet type 2 in the low bits: read as a classic tag it would be H.263.
        {"extended header, SequenceEnd only",
         kFlvFlagVideo,
         ExVideoPayload(kFlvFrameKey, 2, kFlvFourccAv1),
         {},
         {FlvNoPinReason::kNoCodecConfig, {K::kFourcc, kFlvFourccAv1}},
         {}},
        {"a reserved packet type first",
         kFlvFlagVideo,
         ExVideoPayload(kFlvFrameKey, 9, kFlvFourccAv1),
         {},
         {FlvNoPinReason::kUnknownPacketType, {K::kFourcc, kFlvFourccAv1}},
         {}},
        {"a reserved multitrack type",
         kFlvFlagVideo,
         ExVideoMultitrack(kFlvFrameKey, 4, kExVideoCodedFrames, kFlvFourccVp9, {}),
         {},
         {FlvNoPinReason::kUnknownPacketType, {K::kFourcc, 0}},
         {}},
        {"extended multitrack header, frames before any configuration",
         kFlvFlagVideo,
         ExVideoMultitrack(kFlvFrameKey, kExOneTrack, kExVideoCodedFrames, kFlvFourccVp9, {{0, 0, Bytes(4)}}),
         {},
         {FlvNoPinReason::kNoCodecConfig, {K::kFourcc, kFlvFourccVp9}},
         {}},
        {"extended multitrack header, a codec per track: track 0's named",
         kFlvFlagVideo,
         ExVideoMultitrack(kFlvFrameKey, kExManyTracksManyCodecs, kExVideoCodedFrames, 0,
                           {{1, kFlvFourccAv1, Bytes(4)}, {0, kFlvFourccVvc, Bytes(4)}}),
         {},
         {FlvNoPinReason::kUnsupportedCodec, {K::kFourcc, kFlvFourccVvc}},
         {}},
        {"extended command frames only",
         kFlvFlagVideo,
         ExVideoCommand(0),
         {},
         {FlvNoPinReason::kNoCodecConfig, {K::kFourcc, 0}},
         {}},
        {"extended header cut before its FourCC",
         kFlvFlagVideo,
         Bytes{0x90, 'h', 'v'},
         {},
         {FlvNoPinReason::kNoCodecConfig, {K::kFourcc, 0}},
         {}},
        {"Speex only", kFlvFlagAudio, {}, speex, {}, {FlvNoPinReason::kUnsupportedCodec, {K::kCodecId, 11}}},
        {"screen video and Speex",
         kFlvFlagVideo | kFlvFlagAudio,
         VideoPayload(1, 3, Bytes(10)),
         speex,
         {FlvNoPinReason::kScreenVideo, {K::kCodecId, 3}},
         {FlvNoPinReason::kUnsupportedCodec, {K::kCodecId, 11}}},
        {"H.264 without sequence header",
         kFlvFlagVideo,
         AvcNalUnits(1, 0, {{0x65, 0x88}}),
         {},
         {FlvNoPinReason::kNoAvcSequenceHeader, {K::kCodecId, 7}},
         {}},
        {"AAC raw frame first",
         kFlvFlagAudio,
         {},
         AacPayload(1, Bytes(20)),
         {},
         {FlvNoPinReason::kNoAacConfig, {K::kCodecId, 10}}},
        {"audio the header does not announce: described, no gap", kFlvFlagVideo, H263Frame(1, 3), mp3, {}, {}},
        {"H.263 and MP3: no gap", kFlvFlagVideo | kFlvFlagAudio, H263Frame(1, 3), mp3, {}, {}},
    };
    auto same = [](const FlvStreamGap& a, const FlvStreamGap& b) {
        return a.reason == b.reason && a.codec.kind == b.codec.kind && a.codec.value == b.codec.value;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFlvWriter flv(c.flags);
        for (DWORD t = 0; t <= 80; t += 40) {
            if (!c.video.empty()) flv.AddVideo(t, c.video);
            if (!c.audio.empty()) flv.AddAudio(t, c.audio);
        }
        ScanTargets scan;
        ASSERT_EQ(S_OK, scan.Run(flv.Data()));
        EXPECT_EQ(FlvRefusal::kNone, scan.info.refusal);
        EXPECT_TRUE(same(c.videoGap, scan.info.videoGap))
            << int(scan.info.videoGap.reason) << " " << scan.info.videoGap.codec.value;
        EXPECT_TRUE(same(c.audioGap, scan.info.audioGap))
            << int(scan.info.audioGap.reason) << " " << scan.info.audioGap.codec.value;
        // The walk went on past the video stream: the audio format was read.
        if (c.audio == mp3) {
            EXPECT_EQ(WAVE_FORMAT_MPEGLAYER3, scan.realAudio.WaveFormat().wfx.wFormatTag);
        } else if (c.audio == aacConfig) {
            EXPECT_EQ(44100u, scan.realAudio.WaveFormat().wfx.nSamplesPerSec);
        }
        // And the frame measurement over all three video tags (of a classic stream: an
        // Enhanced FLV stream's measurement counts its coded frames alone).
        if (c.video.empty() || !IsExVideoByte(c.video[0])) {
            EXPECT_EQ(c.flags & kFlvFlagVideo ? 400000 : 0, scan.info.avgTimePerFrame);
        }
    }
}

TEST(FileScanTest, ScreenVideoAndVp6Scan) {
    CFlvWriter screen(kFlvFlagVideo);
    screen.AddVideo(0, VideoPayload(1, 3, Bytes(10)));
    ScanTargets scan;
    ASSERT_EQ(S_OK, scan.Run(screen.Data()));
    EXPECT_EQ(3, scan.video.CodecId());

    CFlvWriter vp6(kFlvFlagVideo);
    vp6.AddVideo(0, Vp6Frame(true, 15, 20));
    ASSERT_EQ(S_OK, scan.Run(vp6.Data()));
    EXPECT_TRUE(scan.video.IsVP6());
    EXPECT_EQ(320, scan.video.Width());
    EXPECT_EQ(240, scan.video.Height());
}

TEST(FileScanTest, LengthAndHeaderFailuresAreInvalidFileFormat) {
    const Bytes good = VideoEvery40(80).Data();
    for (HRESULT lengthResult : {VFW_S_ESTIMATED, E_UNEXPECTED, S_FALSE}) {
        ScanTargets scan;
        scan.source = MakeMemorySource(good);
        scan.source->SetLengthResult(lengthResult);
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, scan.Run(scan.source.get()));
        EXPECT_EQ(FlvRefusal::kLengthNotExact, scan.info.refusal);
        EXPECT_EQ(0, scan.source->ReadCount());
    }
    Bytes notFlv = good;
    notFlv[0] = 'G';
    Bytes noFlags = good;
    noFlags[4] = 0;
    Bytes offsetInside = good;
    offsetInside[8] = 8;
    const std::pair<Bytes, FlvRefusal> headers[] = {
        {notFlv, FlvRefusal::kNoFlvSignature},
        {noFlags, FlvRefusal::kNoStreamsAnnounced},
        {offsetInside, FlvRefusal::kDataOffsetTooSmall},
        {Bytes{'F', 'L'}, FlvRefusal::kHeaderUnreadable},
        {Bytes{'F', 'L', 'V', 1, 1, 0, 0}, FlvRefusal::kHeaderUnreadable},
    };
    for (const auto& [bytes, refusal] : headers) {
        ScanTargets scan;
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, scan.Run(bytes));
        EXPECT_EQ(refusal, scan.info.refusal) << bytes.size();
        EXPECT_EQ(1, scan.source->References());
    }
    ScanTargets failing;
    failing.source = MakeMemorySource(good);
    failing.source->FailRange(0, 1, E_ABORT);  // the signature
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, failing.Run(failing.source.get()));
    EXPECT_EQ(FlvRefusal::kHeaderUnreadable, failing.info.refusal);
}

TEST(FileScanTest, TheWalkEndsQuietlyAtTheAvailableLengthOrAFailedRead) {
    CFlvWriter flv(kFlvFlagVideo);
    flv.AddVideo(0, KeyFrame());
    flv.AddVideo(40, InterFrame());
    const LONGLONG third = flv.AddVideo(80, InterFrame());
    flv.AddVideo(120, InterFrame());
    {
        ScanTargets scan;
        scan.source = MakeMemorySource(flv.Data());
        scan.source->SetAvailable(third);
        ASSERT_EQ(S_OK, scan.Run(scan.source.get()));
        EXPECT_EQ(40, scan.info.durationMs);
        EXPECT_EQ(third, scan.info.availableLength);
        EXPECT_FALSE(ReadTouched(*scan.source, third));
    }
    {
        ScanTargets scan;
        scan.source = MakeMemorySource(flv.Data());
        scan.source->FailRange(third + 5, third + 6, E_ABORT);
        ASSERT_EQ(S_OK, scan.Run(scan.source.get()));
        // The end of the file still leads to the last tag.
        EXPECT_EQ(120 + kFlvLastTagLengthMs, scan.info.durationMs);
    }
    {
        // A file cut inside a tag header.
        Bytes cut = flv.Data();
        cut.resize(static_cast<size_t>(third + 7));
        ScanTargets scan;
        ASSERT_EQ(S_OK, scan.Run(cut));
        EXPECT_EQ(40, scan.info.durationMs);
    }
}

TEST(FileScanTest, AMetadataTagCutByTheEndOfTheFileIsParsedAsFarAsItGoes) {
    for (size_t cut : {2, 3 + 6}) {
        CFlvWriter flv(kFlvFlagVideo);
        flv.AddVideo(0, KeyFrame());
        flv.AddVideo(700, InterFrame());
        flv.AddScript(700, OnMetaData(99.123));
        Bytes bytes = flv.Data(false);
        bytes.resize(bytes.size() - cut);
        ScanTargets scan;
        ASSERT_EQ(S_OK, scan.Run(bytes));
        // Cut in the end bytes: the duration is whole. Cut inside the number: the
        // missing bytes read as zeros, never as stray memory (checked by the
        // sanitizer builds), and the value changes.
        if (cut == 2) {
            EXPECT_EQ(99123, scan.info.durationMs);
        } else {
            EXPECT_EQ(96000, scan.info.durationMs);  // 40 58 followed by zeros: 96.0
        }
    }
}

TEST(FileScanTest, ReadScriptDurationResults) {
    CFlvWriter flv(kFlvFlagVideo);
    const LONGLONG empty = flv.AddScript(0, {});
    const LONGLONG meta = flv.AddScript(0, OnMetaData(12.5));
    const LONGLONG none = flv.AddScript(0, AmfString("onCuePoint"));
    SourceRef source = MakeMemorySource(flv.Data());
    CTagLinkTable links;
    CFlvReader reader;
    reader.Attach(source.get(), &links);
    FlvTagHeader header;
    DWORD ms = 0;
    ASSERT_EQ(S_OK, reader.ReadTagHeader(empty, &header));
    EXPECT_EQ(S_FALSE, ReadScriptDuration(reader, empty, header, &ms));
    ASSERT_EQ(S_OK, reader.ReadTagHeader(meta, &header));
    EXPECT_EQ(S_OK, ReadScriptDuration(reader, meta, header, &ms));
    EXPECT_EQ(12500u, ms);
    ASSERT_EQ(S_OK, reader.ReadTagHeader(none, &header));
    ms = 5;
    EXPECT_EQ(E_FAIL, ReadScriptDuration(reader, none, header, &ms));
    EXPECT_EQ(5u, ms);
    // A fault in the payload, met by a reader whose window does not hold it yet.
    source->FailRange(meta + 20, meta + 21, E_ABORT);
    CFlvReader fresh;
    fresh.Attach(source.get(), &links);
    ASSERT_EQ(S_OK, fresh.ReadTagHeader(meta, &header));
    EXPECT_EQ(E_ABORT, ReadScriptDuration(fresh, meta, header, &ms));
}

TEST(FileScanTest, NullArgumentsAreRefused) {
    ScanTargets scan;
    EXPECT_EQ(E_POINTER, ScanFile(nullptr, {&scan.links, &scan.info, &scan.video, scan.audio}));
    SourceRef source = MakeMemorySource(VideoEvery40(0).Data());
    EXPECT_EQ(E_POINTER, ScanFile(source.get(), {nullptr, &scan.info, &scan.video, scan.audio}));
}

}  // namespace
