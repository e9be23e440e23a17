// The delivery loop through a real graph: memory byte source, the FLV demultiplexer
// and recording sinks, with files built by the FLV writer.
#include <gtest/gtest.h>

#include "com/live_objects.h"
#include "demux/dmx_output_pin.h"
#include "tests/filter_support/dmx_graph.h"
#include "tests/support/ex_tag_writer.h"
#include "tests/support/trace_capture.h"

namespace {

// Every test leaves no library object behind (and, through CDmxGraph, no stream rule
// broken).
class DeliveryLoop : public ::testing::Test {
protected:
    void SetUp() override { liveAtStart_ = DmxLiveObjectCount(); }
    void TearDown() override { EXPECT_EQ(liveAtStart_, DmxLiveObjectCount()); }

    static HRESULT SeekTo(CDmxGraph& g, LONGLONG start, LONGLONG stop = 0, DWORD extraFlags = 0) {
        return g.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning | extraFlags, &stop,
                                       stop ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning);
    }

private:
    LONG liveAtStart_ = 0;
};

TEST_F(DeliveryLoop, ThreeVideoTagsGiveThreeTimedSamplesThenEndOfStream) {
    CFlvWriter flv(kFlvFlagVideo);
    flv.AddVideo(0, H263Frame(1, 3));
    flv.AddVideo(40, H263Frame(2, 3));
    flv.AddVideo(80, H263Frame(1, 3));
    CDmxGraph g(flv.Data());
    ASSERT_EQ(S_OK, g.Connect());
    CSinkFilter* sink = g.VideoSink();
    ASSERT_NE(nullptr, sink);
    sink->SetChecks(kSinkChecksStrict);
    ASSERT_EQ(S_OK, g.graph->Pause());
    ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));

    const std::vector<SinkSample> samples = sink->Samples();
    ASSERT_EQ(3u, samples.size());
    struct Expect {
        REFERENCE_TIME start, stop;
        bool sync, discontinuity;
    };
    const Expect expected[] = {{0, 400000, true, true}, {400000, 800000, false, false}, {800000, 1060000, true, false}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(S_OK, samples[i].timeResult) << i;
        EXPECT_EQ(expected[i].start, samples[i].start) << i;
        EXPECT_EQ(expected[i].stop, samples[i].stop) << i;
        EXPECT_EQ(expected[i].sync, samples[i].syncPoint) << i;
        EXPECT_EQ(expected[i].discontinuity, samples[i].discontinuity) << i;
        EXPECT_FALSE(samples[i].preroll) << i;
    }
    const std::vector<SinkSegment> segments = sink->Segments();
    ASSERT_EQ(1u, segments.size());
    EXPECT_EQ(0, segments[0].start);
    EXPECT_EQ(1060000, segments[0].stop);  // the duration: the end of the last tag
    EXPECT_EQ(1.0, segments[0].rate);
    EXPECT_EQ(1u, sink->EndOfStreamCount());
    // The run ended by itself: the worker cleaned up the reader once.
    g.graph->Stop();
    EXPECT_EQ(g.memory->BeginFlushCount(), g.memory->EndFlushCount());
    EXPECT_EQ(0u, g.graph->CountEvents(EC_ERRORABORT));
}

// Positioning: the last tag at or before the start, backed up to its key frame, and
// for VP6 one key frame further unless the first one reached is at 0 ms. The worker
// is held in the first Receive to read the position it recorded for that sample.
TEST_F(DeliveryLoop, PositioningBacksUpToKeyFrames) {
    struct Case {
        const char* name;
        BYTE codec;
        REFERENCE_TIME start;
        DWORD firstMs;
        LONGLONG counter;
    };
    const Case cases[] = {
        {"H.263 at 5 s", 2, 50000000, 4000, 100},
        {"VP6 at 5 s steps back one more key frame", 4, 50000000, 2000, 51},
        {"VP6 at 2 s, on a key frame", 4, 20000000, 0, 1},
        {"VP6 at 1 s reaches the key frame at 0", 4, 10000000, 0, 0},
        {"H.263 at 0", 2, 0, 0, 0},
        {"H.263 beyond the end", 2, 500000000, 6000, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlvPlan plan;
        plan.videoCodec = c.codec;
        plan.videoTags = 200;  // 0 ... 7960 ms
        plan.keyEveryMs = 2000;
        CDmxGraph g(BuildFlv(plan));
        ASSERT_EQ(S_OK, g.Connect());
        ASSERT_EQ(S_OK, SeekTo(g, c.start));
        CSinkFilter* sink = g.VideoSink();
        sink->SetBlockReceive(true);
        ASSERT_EQ(S_OK, g.graph->Pause());
        ASSERT_TRUE(sink->WaitForBlocked(1, kDmxWait));
        EXPECT_EQ(c.counter, g.dmx->CurrentFrame());
        EXPECT_EQ(REFERENCE_TIME(c.firstMs) * 10000, g.dmx->CurrentTime());
        // What IMediaSeeking reports as current stays the start asked for (frames of
        // 40 ms), whatever was delivered.
        ASSERT_EQ(S_OK, g.seeking->SetTimeFormat(&TIME_FORMAT_FRAME));
        LONGLONG frames = -1;
        EXPECT_EQ(S_OK, g.seeking->GetCurrentPosition(&frames));
        EXPECT_EQ(c.start / 400000, frames);
        sink->SetBlockReceive(false);
        sink->ReleaseBlocked();
        ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));

        const std::vector<SinkSample> samples = sink->Samples();
        ASSERT_FALSE(samples.empty());
        const REFERENCE_TIME first = REFERENCE_TIME(c.firstMs) * 10000 - c.start;
        EXPECT_EQ(first, samples[0].start);
        EXPECT_EQ(first + 400000, samples[0].stop);
        EXPECT_TRUE(samples[0].syncPoint);
        EXPECT_TRUE(samples[0].discontinuity);
        for (const SinkSample& s : samples) EXPECT_EQ(s.stop <= 0, s.preroll) << s.start;
        EXPECT_EQ(size_t(200 - c.firstMs / 40), samples.size());
    }
}

TEST_F(DeliveryLoop, RateDividesRebasedTimes) {
    FlvPlan plan;
    plan.videoTags = 3;
    plan.videoStepMs = 1000;
    CDmxGraph g(BuildFlv(plan));
    ASSERT_EQ(S_OK, g.Connect());
    ASSERT_EQ(S_OK, g.seeking->SetRate(2.0));
    ASSERT_EQ(S_OK, g.graph->Pause());
    CSinkFilter* sink = g.VideoSink();
    ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
    const std::vector<SinkSample> samples = sink->Samples();
    ASSERT_EQ(3u, samples.size());
    EXPECT_EQ(5000000, samples[1].start);
    EXPECT_EQ(10000000, samples[1].stop);
    EXPECT_EQ(10000000 + 130000, samples[2].stop);  // 26 ms at rate 2
    ASSERT_EQ(1u, sink->Segments().size());
    EXPECT_EQ(2.0, sink->Segments()[0].rate);
}

TEST_F(DeliveryLoop, StopLimitEndsAfterTheSampleThatPassesIt) {
    FlvPlan plan;
    plan.audioTags = 101;  // 0 ... 4000 ms
    CDmxGraph g(BuildFlv(plan));
    ASSERT_EQ(S_OK, g.Connect());
    ASSERT_EQ(S_OK, SeekTo(g, 10000000, 30000000));
    ASSERT_EQ(S_OK, g.graph->Pause());
    CSinkFilter* sink = g.AudioSink();
    ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
    const std::vector<SinkSample> samples = sink->Samples();
    ASSERT_EQ(51u, samples.size());  // 1000 ... 3000 ms
    EXPECT_EQ(0, samples.front().start);
    EXPECT_EQ(20000000, samples.back().start);
    EXPECT_EQ(20400000, samples.back().stop);
    ASSERT_EQ(1u, sink->Segments().size());
    EXPECT_EQ(10000000, sink->Segments()[0].start);
    EXPECT_EQ(30000000, sink->Segments()[0].stop);
}

// A tag of data size 1000 gives its payload less the codec byte (two for VP6), read
// from the stream unchanged.
TEST_F(DeliveryLoop, SamplePayloadIsTheTagLessItsCodecBytes) {
    struct Case {
        const char* name;
        bool video;
        BYTE codec;
        LONG size;
        LONGLONG skip;
    };
    for (const Case& c :
         {Case{"VP6", true, 4, 998, 17}, Case{"H.263", true, 2, 999, 16}, Case{"MP3", false, 0, 999, 16}}) {
        SCOPED_TRACE(c.name);
        Bytes first = c.video ? PlanVideoPayload(c.codec, true) : Mp3Frame(MpegHeader{}, 100);
        for (BYTE i = 0; first.size() < 1000; ++i) first.push_back(static_cast<BYTE>(i * 7 + 3));
        CFlvWriter flv(c.video ? kFlvFlagVideo : kFlvFlagAudio);
        const LONGLONG pos = flv.AddTag(c.video ? kFlvTagVideo : kFlvTagAudio, 0, first);
        flv.AddTag(c.video ? kFlvTagVideo : kFlvTagAudio, 40, first);
        const Bytes file = flv.Data();
        CDmxGraph g(file);
        ASSERT_EQ(S_OK, g.Connect());
        ASSERT_EQ(S_OK, g.graph->Pause());
        CSinkFilter* sink = c.video ? g.VideoSink() : g.AudioSink();
        ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
        const std::vector<SinkSample> samples = sink->Samples();
        ASSERT_EQ(2u, samples.size());
        EXPECT_EQ(c.size, samples[0].size);
        const Bytes expected(file.begin() + pos + c.skip, file.begin() + pos + c.skip + c.size);
        EXPECT_EQ(expected, samples[0].bytes);
        EXPECT_TRUE(samples[1].syncPoint);
    }
}

// A truncated last tag: the read ends short, and the sample holds the bytes the file
// has (not stale bytes of an earlier sample in the same buffer).
TEST_F(DeliveryLoop, TruncatedLastTagGivesTheBytesPresent) {
    CFlvWriter flv(kFlvFlagAudio);
    flv.AddAudio(0, Mp3Frame(MpegHeader{}, 999));
    flv.AddAudio(26, Mp3Frame(MpegHeader{}, 999));
    Bytes file = flv.Data(false);
    file.resize(file.size() - 500);
    CDmxGraph g(file);
    ASSERT_EQ(S_OK, g.Connect());
    ASSERT_EQ(S_OK, g.graph->Pause());
    CSinkFilter* sink = g.AudioSink();
    ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
    const std::vector<SinkSample> samples = sink->Samples();
    ASSERT_EQ(2u, samples.size());
    EXPECT_EQ(999, samples[0].size);
    EXPECT_EQ(499, samples[1].size);
    EXPECT_EQ(260000 + 260000, samples[1].stop);
    EXPECT_EQ(0u, g.graph->CountEvents(EC_ERRORABORT));
}

// A payload larger than the buffers: the sample refuses the length, the run ends
// with end of stream and an EC_ERRORABORT of the sample's failure.
TEST_F(DeliveryLoop, OversizedTagEndsTheRunWithAnAbort) {
    CFlvWriter flv(kFlvFlagAudio);
    flv.AddAudio(0, Mp3Frame(MpegHeader{}, 100));
    flv.AddAudio(26, Mp3Frame(MpegHeader{}, 20000));
    flv.AddAudio(52, Mp3Frame(MpegHeader{}, 100));
    CDmxGraph g(flv.Data());
    ASSERT_EQ(S_OK, g.ConnectSource());
    g.OutputPin(L"Audio")->SetMaxSampleSize(1000);
    ASSERT_EQ(S_OK, g.ConnectSinks());
    ASSERT_EQ(S_OK, g.graph->Pause());
    CSinkFilter* sink = g.AudioSink();
    ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
    ASSERT_TRUE(g.graph->WaitForEvent(EC_ERRORABORT, kDmxWait));
    EXPECT_EQ(1u, sink->SampleCount());
    const GraphEvent event = g.graph->Events().back();
    EXPECT_EQ(EC_ERRORABORT, event.code);
    EXPECT_TRUE(FAILED(static_cast<HRESULT>(event.param1)));
}

// An empty audio tag has no sound byte to leave out: its sample length would be
// negative, which the sample refuses, and the run ends as for any failed fill.
TEST_F(DeliveryLoop, EmptyTagEndsTheRunWithAnAbort) {
    CFlvWriter flv(kFlvFlagAudio);
    flv.AddAudio(0, Mp3Frame(MpegHeader{}));
    flv.AddAudio(26, Mp3Frame(MpegHeader{}));
    flv.AddAudio(52, {});
    flv.AddAudio(78, Mp3Frame(MpegHeader{}));
    CDmxGraph g(flv.Data());
    ASSERT_EQ(S_OK, g.Connect());
    ASSERT_EQ(S_OK, g.graph->Pause());
    CSinkFilter* sink = g.AudioSink();
    ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
    ASSERT_TRUE(g.graph->WaitForEvent(EC_ERRORABORT, kDmxWait));
    EXPECT_EQ(2u, sink->SampleCount());
    EXPECT_TRUE(FAILED(static_cast<HRESULT>(g.graph->Events().back().param1)));
}

TEST_F(DeliveryLoop, FailedPayloadReadEndsTheRunWithAnAbort) {
    FlvLayout layout;
    FlvPlan plan;
    plan.videoTags = 5;
    CDmxGraph g(BuildFlv(plan, &layout));
    ASSERT_EQ(S_OK, g.Connect());
    // The payload of the third tag, past its codec byte (so the key-frame test reads).
    g.memory->FailRange(layout.video[2] + 16, layout.video[2] + 17, E_FAIL);
    ASSERT_EQ(S_OK, g.graph->Pause());
    CSinkFilter* sink = g.VideoSink();
    ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
    ASSERT_TRUE(g.graph->WaitForEvent(EC_ERRORABORT, kDmxWait));
    EXPECT_EQ(2u, sink->SampleCount());
    const GraphEvent event = g.graph->Events().back();
    EXPECT_EQ(E_FAIL, static_cast<HRESULT>(event.param1));
}

TEST_F(DeliveryLoop, RefusedDeliveryEndsTheRunWithoutEndOfStream) {
    CTraceCapture traces;
    FlvPlan plan;
    plan.videoTags = 10;
    plan.audioTags = 10;
    CDmxGraph g(BuildFlv(plan));
    ASSERT_EQ(S_OK, g.Connect());
    g.VideoSink()->SetReceiveResult(S_FALSE, 2);
    g.AudioSink()->SetReceiveResult(E_FAIL, 0);
    ASSERT_EQ(S_OK, g.graph->Pause());
    ASSERT_TRUE(traces.WaitFor("  Process: Video Deliver failed: 0x00000001", kDmxWait));
    ASSERT_TRUE(traces.WaitFor("  Process: Audio Deliver failed: 0x80004005", kDmxWait));
    EXPECT_EQ(3u, g.VideoSink()->SampleCount());
    EXPECT_EQ(1u, g.AudioSink()->SampleCount());
    g.graph->Stop();
    EXPECT_EQ(0u, g.VideoSink()->EndOfStreamCount());
    EXPECT_EQ(0u, g.AudioSink()->EndOfStreamCount());
    EXPECT_EQ(0u, g.graph->CountEvents(EC_ERRORABORT));
}

// A wrong back-pointer in front of the next video tag, where the scan no longer
// looked: the current tag is delivered with a 26 ms stop, then the run ends normally.
TEST_F(DeliveryLoop, WrongBackPointerEndsTheStreamAfterTheCurrentTag) {
    CFlvWriter flv(kFlvFlagVideo);
    flv.AddScript(0, OnMetaData(13));
    for (DWORD t = 0; t <= 12000; t += 40) flv.AddVideo(t, H263Frame(t % 2000 == 0 ? 1 : 2, 3));
    flv.AddTag(kFlvTagVideo, 12040, H263Frame(2, 3), 1234);
    flv.AddVideo(12080, H263Frame(2, 3));
    CDmxGraph g(flv.Data());
    ASSERT_EQ(S_OK, g.Connect());
    ASSERT_EQ(S_OK, SeekTo(g, 110000000));
    ASSERT_EQ(S_OK, g.graph->Pause());
    CSinkFilter* sink = g.VideoSink();
    ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
    const std::vector<SinkSample> samples = sink->Samples();
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(120000000 - 110000000, samples.back().start);
    EXPECT_EQ(120000000 - 110000000 + 260000, samples.back().stop);
    EXPECT_EQ(0u, g.graph->CountEvents(EC_ERRORABORT));
}

TEST_F(DeliveryLoop, SeekWithFlushWhilePausedRestartsFromTheNewStart) {
    FlvPlan plan;
    plan.audioTags = 250;  // 10 s
    CDmxGraph g(BuildFlv(plan));
    ASSERT_EQ(S_OK, g.Connect());
    CSinkFilter* sink = g.AudioSink();
    sink->SetBlockWhilePaused(true);
    ASSERT_EQ(S_OK, g.graph->Pause());
    ASSERT_TRUE(sink->WaitForBlocked(1, kDmxWait));
    sink->ClearRecords();

    ASSERT_EQ(S_OK, SeekTo(g, 60000000));
    EXPECT_EQ(1u, sink->CountCalls(SinkCallKind::BeginFlush));
    EXPECT_EQ(1u, sink->CountCalls(SinkCallKind::EndFlush));
    ASSERT_TRUE(sink->WaitForBlocked(1, kDmxWait));
    // The same request again (as from the other faces) does nothing more.
    ASSERT_EQ(S_OK, SeekTo(g, 60000000));
    EXPECT_EQ(1u, sink->CountCalls(SinkCallKind::BeginFlush));

    sink->SetBlockWhilePaused(false);
    ASSERT_EQ(S_OK, g.graph->Run());
    ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
    const std::vector<SinkSample> samples = sink->Samples();
    ASSERT_EQ(100u, samples.size());  // 6000 ... 9960 ms
    EXPECT_EQ(0, samples[0].start);
    EXPECT_TRUE(samples[0].discontinuity);
    const std::vector<SinkSegment> segments = sink->Segments();
    ASSERT_EQ(1u, segments.size());
    EXPECT_EQ(60000000, segments[0].start);
}

TEST_F(DeliveryLoop, SeekWithoutFlushRepositionsAfterTheCurrentSample) {
    CTraceCapture traces;
    FlvPlan plan;
    plan.audioTags = 250;
    CDmxGraph g(BuildFlv(plan));
    ASSERT_EQ(S_OK, g.Connect());
    CSinkFilter* sink = g.AudioSink();
    sink->SetBlockReceive(true);
    ASSERT_EQ(S_OK, g.graph->Run());
    ASSERT_TRUE(sink->WaitForBlocked(1, kDmxWait));
    ASSERT_EQ(S_OK, SeekTo(g, 60000000, 0, AM_SEEKING_NoFlush));
    EXPECT_TRUE(g.OutputPin(L"Audio")->restart_.load());
    sink->SetBlockReceive(false);
    sink->ReleaseBlocked();
    ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
    EXPECT_EQ(1u, traces.Count("  Process: RestartProcessLoop"));
    EXPECT_EQ(0u, sink->CountCalls(SinkCallKind::BeginFlush));

    const std::vector<SinkSegment> segments = sink->Segments();
    ASSERT_EQ(2u, segments.size());
    EXPECT_EQ(60000000, segments[1].start);
    const std::vector<SinkSample> samples = sink->Samples();
    ASSERT_EQ(101u, samples.size());  // the one in flight, then 6000 ... 9960 ms
    EXPECT_EQ(0, samples[1].start);
    EXPECT_EQ(1u, samples[1].segment);
    EXPECT_FALSE(samples[1].discontinuity);
}

TEST_F(DeliveryLoop, StopWhileStreamingEndsTheRunAfterTheCurrentSample) {
    FlvPlan plan;
    plan.videoTags = 250;
    plan.audioTags = 250;
    CDmxGraph g(BuildFlv(plan));
    ASSERT_EQ(S_OK, g.Connect());
    g.VideoSink()->SetSampleDelay(2);
    g.AudioSink()->SetSampleDelay(2);
    ASSERT_EQ(S_OK, g.graph->Run());
    ASSERT_TRUE(g.VideoSink()->WaitForSamples(5, kDmxWait));
    ASSERT_EQ(S_OK, g.graph->Stop());
    EXPECT_LT(g.VideoSink()->SampleCount(), 250u);
    EXPECT_EQ(g.memory->BeginFlushCount(), g.memory->EndFlushCount());
    EXPECT_GE(g.memory->BeginFlushCount(), 2);
}

// The first tag's back-pointer is not 0 and points into the padding behind the file
// header, where a byte set to 9 reads as a video tag: backing up from the first tag
// (its timestamp lies after the start) must not step there.
TEST_F(DeliveryLoop, BackingUpStopsAtTheFirstTag) {
    CFlvWriter flv(kFlvFlagVideo, 20);
    flv.AddVideo(33, H263Frame(1, 3), 4);  // PrevTagPos: 12, inside the padding
    flv.AddVideo(66, H263Frame(2, 3));
    Bytes bytes = flv.Data();
    bytes[16] = kFlvTagVideo;
    CDmxGraph g(bytes);
    ASSERT_EQ(S_OK, g.Connect());
    CSinkFilter* sink = g.VideoSink();
    sink->SetChecks(kSinkChecksStrict);
    sink->SetBlockReceive(true);
    ASSERT_EQ(S_OK, g.graph->Pause());
    ASSERT_TRUE(sink->WaitForBlocked(1, kDmxWait));
    EXPECT_EQ(0, g.dmx->CurrentFrame());
    sink->SetBlockReceive(false);
    sink->ReleaseBlocked();
    ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
    const std::vector<SinkSample> samples = sink->Samples();
    ASSERT_EQ(2u, samples.size());
    EXPECT_EQ(330000, samples[0].start);
    EXPECT_EQ(660000, samples[1].start);
}

}  // namespace

namespace {

// A whole run of both pins reads the file in blocks: a bounded number of SyncRead
// calls per megabyte, whatever the number of tags, with payloads too large for the
// window read straight into their samples. Every sample still carries its tag's bytes.
TEST_F(DeliveryLoop, AWholeRunMakesFewReadsPerMegabyte) {
    CFlvWriter flv(kFlvFlagVideo | kFlvFlagAudio);
    for (DWORD i = 0; i < 3000; ++i) {
        Bytes video = H263Frame(i % 50 == 0 ? 1 : 2, 2);  // 352 x 288
        video.resize(i % 500 == 7 ? 200000 : 400 + (i * 37) % 900, static_cast<BYTE>(i));
        flv.AddVideo(i * 40, video);
        flv.AddAudio(i * 40, Mp3Frame(MpegHeader{}));
    }
    const Bytes file = flv.Data();
    std::vector<Bytes> payloads;  // each video sample: its tag's payload less the codec byte
    for (LONGLONG pos = 9; pos + 15 <= static_cast<LONGLONG>(file.size());) {
        const size_t size = (size_t{file[pos + 5]} << 16) | (size_t{file[pos + 6]} << 8) | file[pos + 7];
        if (file[pos + 4] == kFlvTagVideo)
            payloads.emplace_back(file.begin() + pos + 16, file.begin() + pos + 15 + size);
        pos += 15 + static_cast<LONGLONG>(size);
    }
    ASSERT_EQ(3000u, payloads.size());
    CDmxGraph g(file);
    ASSERT_EQ(S_OK, g.Connect());
    ASSERT_EQ(S_OK, g.graph->Pause());
    ASSERT_TRUE(g.VideoSink()->WaitForEndOfStream(kDmxWait));
    ASSERT_TRUE(g.AudioSink()->WaitForEndOfStream(kDmxWait));
    ASSERT_EQ(3000u, g.VideoSink()->SampleCount());
    ASSERT_EQ(3000u, g.AudioSink()->SampleCount());
    const std::vector<SinkSample> samples = g.VideoSink()->Samples();
    for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(static_cast<LONG>(payloads[i].size()), samples[i].size) << i;
        ASSERT_EQ(SinkPayloadHash(payloads[i].data(), samples[i].size), samples[i].hash) << i;
    }
    const double megabytes = static_cast<double>(file.size()) / (1 << 20);
    ASSERT_GT(megabytes, 4.0);
    // Three walks of the whole file (the scan, which finds no duration in metadata, and
    // the two pins) in 256 KB blocks make about 12 per MB; the payloads read straight
    // into their samples, and the blocks after them, add a few.
    EXPECT_LT(g.memory->ReadCount() / megabytes, 32.0) << g.memory->ReadCount() << " reads";
}

}  // namespace

namespace {

struct CutSample {
    REFERENCE_TIME start;
    LONG size;
    uint64_t hash;
    bool operator==(const CutSample& o) const { return start == o.start && size == o.size && hash == o.hash; }
};

// Plays one second from start (stopped first) and returns what each pin delivered.
std::vector<CutSample> PlayCut(CDmxGraph& g, REFERENCE_TIME start) {
    std::vector<CutSample> cut;
    EXPECT_EQ(S_OK, g.graph->Stop());
    REFERENCE_TIME stop = start + 10000000;
    EXPECT_EQ(S_OK,
              g.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning));
    for (CSinkFilter* sink : {g.VideoSink(), g.AudioSink()}) sink->ClearRecords();
    EXPECT_EQ(S_OK, g.graph->Run());
    for (CSinkFilter* sink : {g.VideoSink(), g.AudioSink()}) {
        EXPECT_TRUE(sink->WaitForEndOfStream(kDmxWait));
        for (const SinkSample& s : sink->Samples()) cut.push_back({s.start, s.size, s.hash});
        cut.push_back({-1, 0, 0});
    }
    return cut;
}

// A run through the whole file extends the index from delivery, codec configs passed
// over on the way included; later seeks through it give what a fresh connection,
// whose index holds only the scan's part, gives for the same seek.
TEST_F(DeliveryLoop, SeeksAfterAWholeRunGiveWhatAFreshConnectionGives) {
    CFlvWriter flv(kFlvFlagVideo | kFlvFlagAudio);
    flv.AddScript(0, OnMetaData(60.0));
    flv.AddVideo(0, AvcSequenceHeader());
    for (DWORD i = 0; i < 1500; ++i) {
        if (i % 400 == 399) flv.AddVideo(i * 40, AvcSequenceHeader());  // passed over by delivery
        const bool key = i % 25 == 0;
        flv.AddVideo(i * 40, AvcNalUnits(key ? 1 : 2, 0, {Bytes(20 + i % 30, static_cast<BYTE>(i))}));
        flv.AddAudio(i * 40, Mp3Frame(MpegHeader{}, 100));
    }
    const Bytes file = flv.Data();
    CDmxGraph played(file);
    ASSERT_EQ(S_OK, played.Connect());
    ASSERT_EQ(S_OK, played.graph->Run());
    ASSERT_TRUE(played.VideoSink()->WaitForEndOfStream(kDmxWait));
    ASSERT_TRUE(played.AudioSink()->WaitForEndOfStream(kDmxWait));
    for (REFERENCE_TIME start : {550000000LL, 160000000LL, 0LL, 160400000LL, 400000000LL, 599000000LL}) {
        CDmxGraph fresh(file);
        ASSERT_EQ(S_OK, fresh.Connect());
        const std::vector<CutSample> expected = PlayCut(fresh, start);
        const std::vector<CutSample> got = PlayCut(played, start);
        ASSERT_GT(expected.size(), 2u);
        EXPECT_TRUE(expected == got) << "seek to " << start;
    }
}

}  // namespace

namespace {

Bytes LengthPrefixed(const std::vector<Bytes>& units) {
    Bytes out;
    for (const Bytes& unit : units) {
        PutU32(out, static_cast<DWORD>(unit.size()));
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

// H.264 with B-frame-like composition offsets (one negative), a repeated and then a
// different sequence header, and an end-of-sequence tag.
Bytes AvcFile(bool withAudio) {
    SpsFields larger;
    larger.widthMbs = 40;
    larger.heightUnits = 30;
    CFlvWriter flv(withAudio ? kFlvFlagVideo | kFlvFlagAudio : kFlvFlagVideo);
    flv.AddVideo(0, AvcSequenceHeader());
    flv.AddVideo(0, AvcNalUnits(1, 80, {{0x65, 0x88}, {0x06, 0x05}}));
    flv.AddVideo(40, AvcNalUnits(2, 120, {{0x41, 0x9A}}));
    flv.AddVideo(80, AvcSequenceHeader());  // the same: no new type
    flv.AddVideo(80, AvcNalUnits(2, -20, {{0x01, 0x9E}}));
    flv.AddVideo(120, AvcSequenceHeader(larger));
    flv.AddVideo(120, AvcNalUnits(1, 40, {{0x65, 0x77}}));
    flv.AddVideo(160, AvcPayload(1, 2, 0));
    return flv.Data();
}

}  // namespace

TEST_F(DeliveryLoop, AvcSamplesAreNalUnitsAtTheirPresentationTimes) {
    CDmxGraph g(AvcFile(false));
    ASSERT_EQ(S_OK, g.Connect());
    CSinkFilter* sink = g.VideoSink();
    ASSERT_NE(nullptr, sink);
    ASSERT_EQ(S_OK, g.graph->Pause());
    ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
    const std::vector<SinkSample> samples = sink->Samples();
    ASSERT_EQ(4u, samples.size());
    struct Expect {
        REFERENCE_TIME start, stop;
        bool sync;
        bool mediaType;
        Bytes bytes;
    };
    // Stop = start + the time to the next delivered tag (26 ms for the last).
    const Expect expected[] = {
        {800000, 1200000, true, false, LengthPrefixed({{0x65, 0x88}, {0x06, 0x05}})},
        {1600000, 2000000, false, false, LengthPrefixed({{0x41, 0x9A}})},
        {600000, 1000000, false, false, LengthPrefixed({{0x01, 0x9E}})},
        {1600000, 1860000, true, true, LengthPrefixed({{0x65, 0x77}})},
    };
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(expected[i].start, samples[i].start) << i;
        EXPECT_EQ(expected[i].stop, samples[i].stop) << i;
        EXPECT_EQ(expected[i].sync, samples[i].syncPoint) << i;
        EXPECT_EQ(expected[i].mediaType, samples[i].hasMediaType) << i;
        EXPECT_EQ(expected[i].bytes, samples[i].bytes) << i;
    }
    EXPECT_EQ(0u, g.graph->CountEvents(EC_ERRORABORT));
}

TEST_F(DeliveryLoop, ANewSequenceHeaderThatThePeerRefusesLeavesTheTypeAsItWas) {
    CTraceCapture trace;
    CDmxGraph g(AvcFile(false));
    ASSERT_EQ(S_OK, g.Connect());
    CSinkFilter* sink = g.VideoSink();
    ASSERT_NE(nullptr, sink);
    AM_MEDIA_TYPE audio = {};
    audio.majortype = MEDIATYPE_Audio;
    sink->SetAcceptedType(&audio);  // from now on QueryAccept says S_FALSE
    ASSERT_EQ(S_OK, g.graph->Pause());
    ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
    const std::vector<SinkSample> samples = sink->Samples();
    ASSERT_EQ(4u, samples.size());
    for (const SinkSample& s : samples) EXPECT_FALSE(s.hasMediaType);
    EXPECT_EQ(1u, trace.Count("  Process: the new media type was not accepted: 0x00000001"));
    EXPECT_EQ(0u, g.graph->CountEvents(EC_ERRORABORT));
}

TEST_F(DeliveryLoop, SeekingGoesByTagTimesAndBacksUpToTheKeyFrame) {
    CDmxGraph g(AvcFile(false));
    ASSERT_EQ(S_OK, g.Connect());
    CSinkFilter* sink = g.VideoSink();
    ASSERT_EQ(S_OK, SeekTo(g, 1000000));  // 100 ms: the tag at 80 ms, backed up to the key frame at 0
    ASSERT_EQ(S_OK, g.graph->Pause());
    ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
    const std::vector<SinkSample> samples = sink->Samples();
    ASSERT_EQ(4u, samples.size());
    EXPECT_EQ(800000 - 1000000, samples[0].start);  // rebased on the start
    EXPECT_TRUE(samples[0].syncPoint);
}

// After every positioning the first sample carries the type of the codec config in
// force there when the connected pin has another: a start past the larger sequence
// header, then a start back before it.
TEST_F(DeliveryLoop, TheFirstSampleAfterAPositioningCarriesTheTypeInForceThere) {
    CDmxGraph g(AvcFile(false));
    ASSERT_EQ(S_OK, g.Connect());
    CSinkFilter* sink = g.VideoSink();
    ASSERT_NE(nullptr, sink);
    ASSERT_EQ(S_OK, SeekTo(g, 1300000));  // 130 ms: the key frame at 120 after the larger header
    ASSERT_EQ(S_OK, g.graph->Pause());
    ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
    std::vector<SinkSample> samples = sink->Samples();
    ASSERT_EQ(1u, samples.size());
    EXPECT_TRUE(samples[0].hasMediaType);

    sink->ClearRecords();
    ASSERT_EQ(S_OK, SeekTo(g, 0));
    ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
    samples = sink->Samples();
    ASSERT_EQ(4u, samples.size());
    const bool carries[] = {true, false, false, true};  // the first type back, then the larger again
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(carries[i], samples[i].hasMediaType) << i;
    EXPECT_EQ(0u, g.graph->CountEvents(EC_ERRORABORT));
}

// An AAC config that differs from the one before is announced with the next frame,
// as an H.264 one is; after a positioning, the config in force there.
TEST_F(DeliveryLoop, AMidStreamAacConfigChangeIsAnnounced) {
    AacFields mono;
    mono.rate = 22050;
    mono.channelConfig = 1;
    CFlvWriter flv(kFlvFlagAudio);
    flv.AddAudio(0, AacPayload(0, AacConfigBytes()));
    flv.AddAudio(0, AacPayload(1, {1, 2, 3}));
    flv.AddAudio(23, AacPayload(0, AacConfigBytes()));  // the same: no new type
    flv.AddAudio(23, AacPayload(1, {4}));
    flv.AddAudio(46, AacPayload(0, AacConfigBytes(mono)));
    flv.AddAudio(46, AacPayload(1, {5}));
    flv.AddAudio(92, AacPayload(1, {6}));
    CDmxGraph g(flv.Data());
    ASSERT_EQ(S_OK, g.Connect());
    CSinkFilter* sink = g.AudioSink();
    ASSERT_NE(nullptr, sink);
    ASSERT_EQ(S_OK, g.graph->Pause());
    ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
    std::vector<SinkSample> samples = sink->Samples();
    ASSERT_EQ(4u, samples.size());
    const bool carries[] = {false, false, true, false};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(carries[i], samples[i].hasMediaType) << i;

    // Past the change: the pin already has its type. Back at the start: the first.
    struct Start {
        LONGLONG at;
        size_t count;
        bool carries;
    };
    for (const Start& start : {Start{600000, 2, false}, Start{0, 4, true}}) {
        SCOPED_TRACE(start.at);
        sink->ClearRecords();
        ASSERT_EQ(S_OK, SeekTo(g, start.at));
        ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
        samples = sink->Samples();
        ASSERT_EQ(start.count, samples.size());
        EXPECT_EQ(start.carries, samples[0].hasMediaType);
    }
    EXPECT_EQ(0u, g.graph->CountEvents(EC_ERRORABORT));
}

// One pin writes the current position, so that its time and frame describe one
// stream: the video pin, whose last sample here comes before the audio's last.
TEST_F(DeliveryLoop, TheVideoPinAloneWritesTheCurrentPosition) {
    FlvPlan plan;
    plan.videoTags = 10;  // 0 ... 360 ms
    plan.audioTags = 20;  // 0 ... 760 ms
    CDmxGraph g(BuildFlv(plan));
    ASSERT_EQ(S_OK, g.Connect());
    ASSERT_EQ(S_OK, g.graph->Pause());
    ASSERT_TRUE(g.VideoSink()->WaitForEndOfStream(kDmxWait));
    ASSERT_TRUE(g.AudioSink()->WaitForEndOfStream(kDmxWait));
    EXPECT_EQ(3600000, g.dmx->CurrentTime());
    EXPECT_EQ(9, g.dmx->CurrentFrame());

    plan.videoTags = 0;  // without video, the audio pin writes it
    CDmxGraph audioOnly(BuildFlv(plan));
    ASSERT_EQ(S_OK, audioOnly.Connect());
    ASSERT_EQ(S_OK, audioOnly.graph->Pause());
    ASSERT_TRUE(audioOnly.AudioSink()->WaitForEndOfStream(kDmxWait));
    EXPECT_EQ(7600000, audioOnly.dmx->CurrentTime());
}

TEST_F(DeliveryLoop, AacFramesLeaveOutTheirHeaderAndTheConfigIsNotDelivered) {
    // HE-AAC v2 with explicit signalling and an explicit core rate, which ffmpeg
    // does not encode: 22000 Hz mono core, 44000 Hz stereo out.
    AacFields fields;
    fields.rate = 22000;
    fields.channelConfig = 1;
    fields.sbr = fields.ps = true;
    fields.extensionRate = 44000;
    fields.signalling = AacFields::Signalling::Explicit;
    CFlvWriter flv(kFlvFlagAudio);
    flv.AddAudio(0, AacPayload(0, AacConfigBytes(fields)));
    flv.AddAudio(0, AacPayload(1, {1, 2, 3}));
    flv.AddAudio(46, AacPayload(1, {4, 5}));
    flv.AddAudio(93, AacPayload(0, AacConfigBytes(fields)));
    flv.AddAudio(93, AacPayload(1, {6}));
    CDmxGraph g(flv.Data());
    ASSERT_EQ(S_OK, g.Connect());
    CSinkFilter* sink = g.AudioSink();
    ASSERT_NE(nullptr, sink);
    AM_MEDIA_TYPE mt = {};
    ASSERT_EQ(S_OK, g.OutputPin(L"Audio")->ConnectionMediaType(&mt));
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    EXPECT_EQ(WAVE_FORMAT_RAW_AAC1, wfx->wFormatTag);
    EXPECT_EQ(44000u, wfx->nSamplesPerSec);
    EXPECT_EQ(2, wfx->nChannels);
    CoTaskMemFree(mt.pbFormat);
    ASSERT_EQ(S_OK, g.graph->Pause());
    ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
    const std::vector<SinkSample> samples = sink->Samples();
    ASSERT_EQ(3u, samples.size());
    const Bytes bytes[] = {{1, 2, 3}, {4, 5}, {6}};
    const REFERENCE_TIME starts[] = {0, 460000, 930000};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bytes[i], samples[i].bytes) << i;
        EXPECT_EQ(starts[i], samples[i].start) << i;
        EXPECT_TRUE(samples[i].syncPoint) << i;
    }
}

TEST_F(DeliveryLoop, WithoutASequenceHeaderOnlyTheAudioHasAPin) {
    CTraceCapture trace;
    CFlvWriter flv(kFlvFlagVideo | kFlvFlagAudio);
    flv.AddVideo(0, AvcNalUnits(1, 0, {{0x65, 0x88}}));
    flv.AddAudio(0, AacPayload(0, {0x12, 0x10}));
    flv.AddVideo(40, AvcSequenceHeader());  // too late
    flv.AddAudio(23, AacPayload(1, {1, 2}));
    flv.AddAudio(46, AacPayload(1, {3, 4}));
    CDmxGraph g(flv.Data());
    ASSERT_EQ(S_OK, g.Connect());
    EXPECT_EQ(nullptr, g.VideoSink());
    EXPECT_EQ(1, g.dmx->GetOutputPinCount());
    CSinkFilter* sink = g.AudioSink();
    ASSERT_NE(nullptr, sink);
    ASSERT_EQ(S_OK, g.graph->Pause());
    ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
    EXPECT_EQ(2u, sink->Samples().size());
    bool traced = false;
    for (const std::string& t : trace.Texts()) traced = traced || t.find("no AVC sequence header") != std::string::npos;
    EXPECT_TRUE(traced);
}

namespace {

// Enhanced FLV Opus: a stereo ID header, two packets, a mono ID header, two packets.
Bytes OpusConfigChangeFile() {
    const Bytes stereo = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0x38, 0x01, 0x80, 0xBB, 0, 0, 0, 0, 0};
    Bytes mono = stereo;
    mono[9] = 1;
    CFlvWriter flv(kFlvFlagAudio);
    flv.AddScript(0, OnMetaData(0.1));
    flv.AddAudio(0, ExAudioPayload(kExAudioSequenceStart, kFlvFourccOpus, stereo));
    flv.AddAudio(0, ExAudioPayload(kExAudioCodedFrames, kFlvFourccOpus, {0xFC, 1}));
    flv.AddAudio(20, ExAudioPayload(kExAudioCodedFrames, kFlvFourccOpus, {0xFC, 2}));
    flv.AddAudio(40, ExAudioPayload(kExAudioSequenceStart, kFlvFourccOpus, mono));
    flv.AddAudio(40, ExAudioPayload(kExAudioCodedFrames, kFlvFourccOpus, {0xFC, 3}));
    flv.AddAudio(60, ExAudioPayload(kExAudioCodedFrames, kFlvFourccOpus, {0xFC, 4}));
    return flv.Data();
}

}  // namespace

TEST_F(DeliveryLoop, ANewEnhancedAudioSequenceStartGoesWithTheNextSample) {
    CDmxGraph g(OpusConfigChangeFile());
    ASSERT_EQ(S_OK, g.Connect());
    CSinkFilter* sink = g.AudioSink();
    ASSERT_NE(nullptr, sink);
    ASSERT_EQ(S_OK, g.graph->Pause());
    ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
    const std::vector<SinkSample> samples = sink->Samples();
    ASSERT_EQ(4u, samples.size());
    const bool withType[] = {false, false, true, false};
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * 200000, samples[i].start) << i;
        EXPECT_EQ((Bytes{0xFC, static_cast<BYTE>(i + 1)}), samples[i].bytes) << i;
        EXPECT_EQ(withType[i], samples[i].hasMediaType) << i;
    }
    EXPECT_EQ(0u, g.graph->CountEvents(EC_ERRORABORT));
}
