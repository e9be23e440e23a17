// The FLV demultiplexer's connection logic, buffer sizing, identity and the seeking
// operations that need the file, through a real graph (memory byte source, the
// filter, recording sinks).
#include "demux/flv_dmx.h"

#include <gtest/gtest.h>

#include "com/live_objects.h"
#include "com/media_type.h"
#include "demux/create_flv_dmx.h"
#include "demux/dmx_output_pin.h"
#include "formats/flv_guids.h"
#include "tests/filter_support/dmx_graph.h"
#include "tests/support/ex_sample_records.h"
#include "tests/support/ex_tag_writer.h"
#include "tests/support/trace_capture.h"

namespace {

// The saturation limit of CFlvDmx::FramesToTime as well, so a stop of "none" keeps this exact
// value through a conversion from frames and can be compared with equality.
constexpr LONGLONG kNoStop = 0x7FFFFFFFFFFFFFFFLL;

// Leak check around each test. SetUp runs before the test body and TearDown after its locals are
// destroyed, so a CDmxGraph in the body is gone by the time the counts are compared. References
// taken by hand must be released in the body, or the comparison fails.
class FlvDmx : public ::testing::Test {
protected:
    void SetUp() override { liveAtStart_ = DmxLiveObjectCount(); }
    void TearDown() override { EXPECT_EQ(liveAtStart_, DmxLiveObjectCount()); }

private:
    // Compared with the count at the start and not with zero, so objects that were already alive
    // do not count against this test.
    LONG liveAtStart_ = 0;
};

// Video (H.263) and MP3 audio with a 12.5 s metadata duration.
Bytes TwoStreamFile(DWORD dataOffset = 9) {
    // The two flags and the data offset go into the file header; the parameter lets a test move
    // the first tag away from the usual offset 9.
    CFlvWriter flv(kFlvFlagVideo | kFlvFlagAudio, dataOffset);
    // 12.5 s is far longer than the tags, which end at 360 ms, so a test that reads 125000000 as
    // the duration knows that it came from the metadata.
    flv.AddScript(0, OnMetaData(12.5));
    // Ten rounds, t = 0 to 360, of one video and one audio tag. The first video frame has type 1
    // (key), the other nine type 2 (inter).
    for (DWORD t = 0; t < 400; t += 40) {
        flv.AddVideo(t, H263Frame(t == 0 ? 1 : 2, 3));
        flv.AddAudio(t, Mp3Frame(MpegHeader{}));
    }
    return flv.Data();
}

// Keeps the order of the output pin table, so comparisons with its result check the order of
// creation, video before audio, as well as the names.
std::vector<std::wstring> OutputPinNames(CDmxGraph& g) {
    std::vector<std::wstring> names;
    for (int i = 0; i < g.dmx->GetOutputPinCount(); ++i) names.push_back(DmxPinName(g.dmx->GetOutputPin(i)));
    return names;
}

// The graph is not connected here: the answers for pin 0 come from constants in CFlvDmx and need
// no file. The answers for output pins would need the pins that a connection creates.
TEST_F(FlvDmx, InputAcceptsOnlyTheFlvByteStream) {
    CDmxGraph g(TwoStreamFile());
    struct Case {
        GUID major, sub, format;
        HRESULT hr;
    };
    // The major type and the subtype must both match exactly. A null subtype is no wildcard, and
    // the second row shows that the format type has no say.
    const Case cases[] = {
        {MEDIATYPE_Stream, MEDIASUBTYPE_KFLV, GUID_NULL, S_OK},
        {MEDIATYPE_Stream, MEDIASUBTYPE_KFLV, FORMAT_VideoInfo, S_OK},
        {MEDIATYPE_Stream, GUID_NULL, GUID_NULL, S_FALSE},
        {MEDIATYPE_Stream, MEDIASUBTYPE_PCM, GUID_NULL, S_FALSE},
        {MEDIATYPE_Video, MEDIASUBTYPE_KFLV, GUID_NULL, S_FALSE},
    };
    for (const Case& c : cases) {
        // Zeroed, so pbFormat is null while cbFormat claims three bytes below: a check that read
        // the format block would fail here.
        AM_MEDIA_TYPE mt{};
        mt.majortype = c.major;
        mt.subtype = c.sub;
        mt.formattype = c.format;
        mt.cbFormat = 3;  // not looked at
        EXPECT_EQ(c.hr, g.dmx->CheckPinMediaType(0, &mt));
    }
    CDmxMediaType mt;
    EXPECT_EQ(S_OK, g.dmx->GetPinMediaType(0, 0, &mt));
    EXPECT_EQ(MEDIATYPE_Stream, mt.majortype);
    EXPECT_EQ(MEDIASUBTYPE_KFLV, mt.subtype);
    // The input offers a single type at position 0; position 1 already ends the enumeration.
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, g.dmx->GetPinMediaType(0, 1, &mt));
}

// Follows a whole connection: scan, pins, positions and the media types agreed with the sinks. The
// offset 13 differs from the helper's default of 9, so the later check of GetDataOffset shows that
// the value is read from the header.
TEST_F(FlvDmx, ConnectionMakesVideoAndAudioPins) {
    CDmxGraph g(TwoStreamFile(13));
    ASSERT_EQ(S_OK, g.Connect());
    // The input counts as a pin too: one input and two outputs.
    EXPECT_EQ(3, g.dmx->PinCount());
    EXPECT_EQ((std::vector<std::wstring>{L"Video", L"Audio"}), OutputPinNames(g));
    LONGLONG stop = 0, duration = 0;
    EXPECT_EQ(S_OK, g.seeking->GetStopPosition(&stop));
    // 12.5 s in units of 100 ns is 12.5 * 10000000 = 125000000. Without a stop request, the stop
    // position is the duration of the file.
    EXPECT_EQ(125000000, stop);
    EXPECT_EQ(S_OK, g.seeking->GetDuration(&duration));
    EXPECT_EQ(125000000, duration);
    EXPECT_EQ(13u, g.dmx->GetDataOffset());
    ASSERT_NE(nullptr, g.VideoSink());
    ASSERT_NE(nullptr, g.AudioSink());
    EXPECT_TRUE(g.VideoSink()->IsConnected());
    EXPECT_TRUE(g.AudioSink()->IsConnected());
    // Each pin holds its stream's media type.
    CDmxMediaType video;
    ASSERT_EQ(S_OK, g.OutputPin(L"Video")->ConnectionMediaType(&video));
    EXPECT_EQ(MEDIATYPE_Video, video.majortype);
    EXPECT_EQ(FourccGuid(0x33363253), video.subtype);  // "S263"
    // Pin numbers here start at 1 for output entry 0. Pin 1 is the video pin and accepts the video
    // type; pin 2 is the audio pin and must refuse it, which shows that each number reaches its
    // own descriptor.
    EXPECT_EQ(S_OK, g.dmx->CheckPinMediaType(1, &video));
    EXPECT_NE(S_OK, g.dmx->CheckPinMediaType(2, &video));
}

// Tags every 40 ms for 400 ms of the given payloads (none where empty).
Bytes StreamsFile(BYTE flags, const Bytes& video, const Bytes& audio) {
    // The header flags are set independently of the tags that follow, so a file can announce
    // streams it does not contain.
    CFlvWriter flv(flags);
    flv.AddScript(0, OnMetaData(0.4));
    for (DWORD t = 0; t < 400; t += 40) {
        // An empty payload stands for "no tags of this kind", not for tags with an empty body.
        if (!video.empty()) flv.AddVideo(t, video);
        if (!audio.empty()) flv.AddAudio(t, audio);
    }
    return flv.Data();
}

// A stream that cannot be described costs only its own pin as long as another stream gets one. The
// connection fails when tags of some stream exist and no pin results. A file without audio and
// video tags connects with no pin, even though its header announces both.
TEST_F(FlvDmx, AStreamThatCannotBePlayedGetsNoPinAndAFileWithNoneIsRefused) {
    const Bytes mp3 = Mp3Frame(MpegHeader{});
    const Bytes speex = AudioPayload(AudioTagByte(11, 3, true, false), Bytes(20));
    const BYTE av = kFlvFlagVideo | kFlvFlagAudio;
    struct Case {
        const char* name;
        Bytes file;
        HRESULT connect;
        std::vector<std::wstring> pins;
        // Read from the file record after the attempt, which must still hold the reason when the
        // connection was refused.
        FlvRefusal refusal;
    };
    const Case cases[] = {
        {"screen video and audio",
         StreamsFile(av, VideoPayload(1, 3, Bytes(8)), mp3),
         S_OK,
         {L"Audio"},
         FlvRefusal::kNone},
        {"classic codec id 5 and MP3",
         StreamsFile(av, VideoPayload(1, 5, Bytes(8)), mp3),
         S_OK,
         {L"Audio"},
         FlvRefusal::kNone},
        {"extended header video and MP3",
         StreamsFile(av, ExVideoPayload(kFlvFrameKey, kExVideoCodedFrames, kFlvFourccHevc, Bytes(8)), mp3),
         S_OK,
         {L"Audio"},
         FlvRefusal::kNone},
        {"H.263 and Speex", StreamsFile(av, H263Frame(1, 3), speex), S_OK, {L"Video"}, FlvRefusal::kNone},
        {"H.263 and an extended header audio FourCC the filter does not know",
         StreamsFile(av, H263Frame(1, 3), ExAudioPayload(kExAudioCodedFrames, FlvFourcc('v', 'o', 'r', 'b'), Bytes(8))),
         S_OK,
         {L"Video"},
         FlvRefusal::kNone},
        {"VP6 only",
         BuildFlv([] {
             // Built in a lambda so that a plan with a few fields changed from their defaults can
             // stand inside the table's initializer.
             FlvPlan plan;
             plan.videoCodec = 4;
             plan.videoTags = 5;
             return plan;
         }()),
         S_OK,
         {L"Video"},
         FlvRefusal::kNone},
        {"no audio or video tags", StreamsFile(av, {}, {}), S_OK, {}, FlvRefusal::kNone},
        {"screen video only",
         StreamsFile(kFlvFlagVideo, VideoPayload(1, 3, Bytes(8)), {}),
         VFW_E_INVALID_FILE_FORMAT,
         {},
         FlvRefusal::kNoPlayableStream},
        {"Speex only",
         StreamsFile(kFlvFlagAudio, {}, speex),
         VFW_E_INVALID_FILE_FORMAT,
         {},
         FlvRefusal::kNoPlayableStream},
        {"codec id 5 and Speex",
         StreamsFile(av, VideoPayload(1, 5, Bytes(8)), speex),
         VFW_E_INVALID_FILE_FORMAT,
         {},
         FlvRefusal::kNoPlayableStream},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh graph for each case, so neither pins nor the file record carry over from the
        // case before.
        CDmxGraph g(c.file);
        ASSERT_EQ(c.connect, g.Connect());
        // For a refused file this also checks that no output pin is left in the table.
        EXPECT_EQ(c.pins, OutputPinNames(g));
        EXPECT_EQ(int(c.pins.size()) + 1, g.dmx->PinCount());
        EXPECT_EQ(c.refusal, g.dmx->FileInfo().refusal);
        // CompletePinConnect runs when the input is already being connected; its failure must undo
        // that, so a refused file leaves the input unconnected.
        EXPECT_EQ(SUCCEEDED(c.connect), IsPinConnected(g.InputPin()));
    }
}

TEST_F(FlvDmx, TheStreamBesideOneWithoutAPinPlays) {
    // Must exist before Connect, because the gap is traced while CreateOutputPins runs.
    CTraceCapture trace;
    CDmxGraph g(StreamsFile(kFlvFlagVideo | kFlvFlagAudio,
                            ExVideoPayload(kFlvFrameKey, kExVideoCodedFrames, kFlvFourccHevc, Bytes(8)),
                            Mp3Frame(MpegHeader{})));
    ASSERT_EQ(S_OK, g.Connect());
    ASSERT_EQ(S_OK, g.graph->Pause());
    ASSERT_TRUE(g.AudioSink()->WaitForEndOfStream(kDmxWait));
    // One sample per audio tag: t = 0 to 360 in steps of 40 makes ten. The video tags between them
    // neither reach this pin nor end its run.
    EXPECT_EQ(10u, g.AudioSink()->Samples().size());
    size_t traced = 0;
    for (const std::string& t : trace.Texts()) traced += t.find("no Video pin") != std::string::npos ? 1 : 0;
    // Once per connection: the trace belongs to the creation of the pins, not to each tag that is
    // passed over. The capture also holds other traces, hence the search for the text.
    EXPECT_EQ(1u, traced);
}

TEST_F(FlvDmx, RefusedFileLeavesTheInputReusable) {
    Bytes notFlv = TwoStreamFile();
    // Spoils the first byte of the file signature and leaves everything else valid, so the refusal
    // can come from the signature alone.
    notFlv[0] = 'f';
    CMemoryByteSource* bad = nullptr;
    ASSERT_EQ(S_OK, CMemoryByteSource::Create(notFlv, &bad));
    {
        // The inner scope destroys the graph before the source's references are counted at the
        // end.
        CDmxGraph g(bad);
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, g.ConnectSource());
        EXPECT_EQ(1, g.dmx->PinCount());
        EXPECT_FALSE(IsPinConnected(g.InputPin()));
        // Null also means that there is no reference to give back. GetReader hands out a counted
        // one when the input has a reader.
        EXPECT_EQ(nullptr, g.dmx->GetReader());
        // The graph still holds exactly two filters, so the failed attempt has neither added nor
        // removed one.
        EXPECT_EQ(0u, g.graph->FilterCount() - 2);

        // The same input then takes a good file.
        SourceRef good = MakeMemorySource(TwoStreamFile());
        // Created with a reference that belongs to the test, besides the one the graph takes in
        // AddFilter; it is given back after RemoveFilter.
        CByteSourceFilter* second = new CByteSourceFilter(good.get(), MEDIASUBTYPE_KFLV);
        g.graph->AddFilter(second, L"Second");
        EXPECT_EQ(S_OK, g.graph->ConnectDirect(second->OutputPin(), g.InputPin(), nullptr));
        EXPECT_EQ(3, g.dmx->PinCount());
        // Removing a connected filter breaks its connections. That reaches BreakPinConnect(0),
        // which drops the output pins, so the count falls from 3 back to 1.
        g.graph->RemoveFilter(second);
        second->Release();
        EXPECT_EQ(1, g.dmx->PinCount());
    }
    // Only the test's own reference is left: neither the refused connection nor the destroyed
    // graph may still hold the source.
    EXPECT_EQ(1, bad->References());
    bad->Release();
}

TEST_F(FlvDmx, DisconnectDropsThePinsAndReconnectMakesFreshOnes) {
    CDmxGraph g(TwoStreamFile());
    ASSERT_EQ(S_OK, g.Connect());
    CDmxOutputPin* oldVideo = g.OutputPin(L"Video");
    // Keeps the pin alive beyond its removal from the table, so that its state can be examined
    // afterwards. Without it the pointer would dangle after the disconnection.
    oldVideo->AddRef();
    ASSERT_EQ(S_OK, g.DisconnectSource());
    EXPECT_EQ(1, g.dmx->PinCount());
    EXPECT_FALSE(g.VideoSink()->IsConnected());
    EXPECT_FALSE(g.AudioSink()->IsConnected());
    EXPECT_FALSE(IsPinConnected(oldVideo));
    EXPECT_EQ(0u, oldVideo->Release());  // the last reference: the table let it go

    // Connects the source side only. The new pins therefore exist without peers, which the last
    // check uses to tell them from the old, connected ones.
    ASSERT_EQ(S_OK, g.ConnectSource());
    EXPECT_EQ((std::vector<std::wstring>{L"Video", L"Audio"}), OutputPinNames(g));
    EXPECT_FALSE(IsPinConnected(g.dmx->GetOutputPin(0)));
}

TEST_F(FlvDmx, DisconnectWhilePausedIsRefused) {
    CDmxGraph g(TwoStreamFile());
    ASSERT_EQ(S_OK, g.Connect());
    ASSERT_EQ(S_OK, g.graph->Pause());
    // The workers read through the input's reader while the filter is paused, so the connection
    // must stay whole until it is stopped. The reader must therefore still be there after the
    // refusal.
    EXPECT_EQ(VFW_E_NOT_STOPPED, g.InputPin()->Disconnect());
    IAsyncReader* reader = g.dmx->GetReader();
    EXPECT_NE(nullptr, reader);
    // GetReader returned a counted reference, which CFlvDmx takes over with Adopt; here it is
    // given back by hand.
    if (reader) reader->Release();
}

// An allocator that grants what it is told to and records what it was asked.
class CGrantingAllocator : public IMemAllocator {
public:
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The allocator lives on the stack, so it does no counting. The constants merely look like an
    // object that others still hold.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
        // Recorded before the grant is changed, so a test sees the request itself, also when the
        // call then reports a failure.
        asked = *request;
        *actual = *request;
        // Zero in a grant field means "as requested"; any other value replaces that one property
        // in the answer.
        if (grantBuffers) actual->cBuffers = grantBuffers;
        if (grantSize) actual->cbBuffer = grantSize;
        return result;
    }
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    STDMETHODIMP Commit() override { return E_NOTIMPL; }
    STDMETHODIMP Decommit() override { return E_NOTIMPL; }
    STDMETHODIMP GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP ReleaseBuffer(IMediaSample*) override { return E_NOTIMPL; }

    ALLOCATOR_PROPERTIES asked{};
    LONG grantBuffers = 0;
    LONG grantSize = 0;
    HRESULT result = S_OK;
};

// The buffer count is the budget of 0x8000000 (134217728) bytes divided by the sample size and
// held between 2 and 32. A grant below the request is a failure; a larger one is accepted.
TEST_F(FlvDmx, BufferSizingFollowsTheLargestSample) {
    CDmxGraph g(TwoStreamFile());
    ASSERT_EQ(S_OK, g.ConnectSource());
    CDmxOutputPin* pin = g.dmx->GetOutputPin(0);
    struct Case {
        LONG maxSample;
        LONG grantBuffers, grantSize;
        HRESULT allocatorResult;
        LONG buffers, size;
        HRESULT hr;
    };
    // Worked counts: 134217728 / 460800 = 291, cut to 32; / 12441600 = 10, used as it is; /
    // 67108865 = 1, since that size is one byte more than half the budget, raised to 2. 31
    // buffers, or a size one byte short, give E_FAIL. An error from the allocator itself is passed
    // on unchanged.
    const Case cases[] = {
        {460800, 0, 0, S_OK, 32, 460800, S_OK},
        {12441600, 0, 0, S_OK, 10, 12441600, S_OK},
        {67108865, 0, 0, S_OK, 2, 67108865, S_OK},
        {88200, 0, 0, S_OK, 32, 88200, S_OK},
        {1, 0, 0, S_OK, 32, 1, S_OK},
        {0, 0, 0, S_OK, 32, 8192, S_OK},  // a degenerate stream: the fallback size
        {-5, 0, 0, S_OK, 32, 8192, S_OK},
        {460800, 31, 0, S_OK, 32, 460800, E_FAIL},
        {460800, 0, 460799, S_OK, 32, 460800, E_FAIL},
        {460800, 40, 500000, S_OK, 32, 460800, S_OK},
        {460800, 0, 0, VFW_E_ALREADY_COMMITTED, 32, 460800, VFW_E_ALREADY_COMMITTED},
    };
    for (const Case& c : cases) {
        // Set directly on the pin, because CreateStreamPin caps the size at the file's length and
        // this small file could not yield the large values.
        pin->SetMaxSampleSize(c.maxSample);
        CGrantingAllocator allocator;
        allocator.grantBuffers = c.grantBuffers;
        allocator.grantSize = c.grantSize;
        allocator.result = c.allocatorResult;
        // Buffer count, size, alignment and prefix. The first two are replaced, not merely raised:
        // the case with samples of one byte asks for 1 although 100 was passed in. Alignment 16
        // and prefix 8 must reach the allocator untouched.
        ALLOCATOR_PROPERTIES props{1, 100, 16, 8};
        EXPECT_EQ(c.hr, g.dmx->DecidePinBufferSize(1, &allocator, &props)) << c.maxSample;
        EXPECT_EQ(c.buffers, allocator.asked.cBuffers) << c.maxSample;
        EXPECT_EQ(c.size, allocator.asked.cbBuffer) << c.maxSample;
        EXPECT_EQ(16, allocator.asked.cbAlign);
        EXPECT_EQ(8, allocator.asked.cbPrefix);
    }
    ALLOCATOR_PROPERTIES props{};
    // The pointers are checked after the pin has been found, so this needs a valid pin number to
    // reach E_POINTER.
    EXPECT_EQ(E_POINTER, g.dmx->DecidePinBufferSize(1, nullptr, &props));
    // Not an output pin: the default sizing.
    CGrantingAllocator allocator;
    // Pin 0 goes to the base class, which here raises a count of 0 to 1 and a size of 100 to 8192.
    props = ALLOCATOR_PROPERTIES{0, 100, 16, 8};
    // The result is dropped on purpose; the test looks at what was requested.
    static_cast<void>(g.dmx->DecidePinBufferSize(0, &allocator, &props));
    EXPECT_EQ(1, allocator.asked.cBuffers);
    EXPECT_EQ(8192, allocator.asked.cbBuffer);
}

// The filter and its seeking interface must behave as one COM object: queries lead from either to
// the other, both give the same IUnknown, and they share one reference count.
TEST_F(FlvDmx, IdentityAndSeekingFace) {
    HRESULT hr = S_OK;
    INonDelegatingUnknown* inner = CreateFlvDmx(nullptr, &hr);
    ASSERT_NE(nullptr, inner);
    IBaseFilter* filter = nullptr;
    // A new object starts without references, and this query takes the first. So inner is not
    // released itself, and it stays valid only while filter is held.
    ASSERT_EQ(S_OK, inner->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)));
    IMediaSeeking* seeking = nullptr;
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)));
    IBaseFilter* again = nullptr;
    ASSERT_EQ(S_OK, seeking->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&again)));
    EXPECT_EQ(filter, again);
    again->Release();
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    seeking->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    // COM defines identity by this pointer: two interfaces belong to one object exactly when their
    // IUnknown pointers are equal.
    EXPECT_EQ(a, b);
    a->Release();
    b->Release();
    // Starts as a non-null value, so the check below proves that a failed query clears the output.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, filter->QueryInterface(IID_IMediaPosition, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(E_POINTER, inner->NonDelegatingQueryInterface(IID_IMediaSeeking, nullptr));
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(S_OK, filter->GetClassID(&clsid));
    EXPECT_EQ(CLSID_FlvDmx, clsid);
    FILTER_INFO info{};
    // The filter is in no graph, so the graph pointer in the answer is null and there is nothing
    // to release.
    EXPECT_EQ(S_OK, filter->QueryFilterInfo(&info));

    // Before any connection: duration 0, no current position, stop "none".
    LONGLONG value = -1;
    EXPECT_EQ(S_OK, seeking->GetDuration(&value));
    EXPECT_EQ(0, value);
    // The file record is still zeroed and names no stream, which GetCurrentPosition refuses;
    // GetDuration simply multiplies the zero.
    EXPECT_EQ(E_UNEXPECTED, seeking->GetCurrentPosition(&value));
    LONGLONG current = -1, stop = -1;
    // Unlike GetCurrentPosition, this succeeds before a connection. The -1 expected for current is
    // also the value it starts with.
    EXPECT_EQ(S_OK, seeking->GetPositions(&current, &stop));
    EXPECT_EQ(-1, current);
    EXPECT_EQ(kNoStop, stop);
    EXPECT_EQ(S_FALSE, seeking->IsFormatSupported(&TIME_FORMAT_FRAME));
    EXPECT_EQ(E_INVALIDARG, seeking->SetTimeFormat(&TIME_FORMAT_FRAME));

    // One reference is left, the one in filter: both interfaces draw on the same count, which then
    // falls to zero.
    EXPECT_EQ(1u, seeking->Release());
    EXPECT_EQ(0u, filter->Release());
}

TEST_F(FlvDmx, FrameFormatNeedsAVideoStreamWithMeasuredFrames) {
    struct Case {
        const char* name;
        BYTE codec;
        DWORD videoTags, videoStep, audioTags;
        HRESULT setFrames;
    };
    // Frames need a positive average length, not a pin. Screen video has no pin, yet its tags 40
    // ms apart can be measured, and the audio tags let the file connect. Five tags at one
    // timestamp give a pin but no length, so the frame format is refused.
    const Case cases[] = {
        {"25 frames per second", 2, 300, 40, 0, S_OK},
        {"screen video: frames of its measured length, though it has no pin", 3, 300, 40, 20, S_OK},
        {"audio only", 2, 0, 40, 20, E_INVALIDARG},
        {"video tags all at one time", 2, 5, 0, 0, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlvPlan plan;
        plan.videoCodec = c.codec;
        plan.videoTags = c.videoTags;
        plan.videoStepMs = c.videoStep;
        plan.audioTags = c.audioTags;
        plan.durationSeconds = 20;
        CDmxGraph g(BuildFlv(plan));
        ASSERT_EQ(S_OK, g.Connect());
        // Set in media time before the format changes, so that reading the position afterwards
        // shows the conversion into frames.
        LONGLONG start = 20000000;
        ASSERT_EQ(S_OK, g.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0));
        EXPECT_EQ(c.setFrames, g.seeking->SetTimeFormat(&TIME_FORMAT_FRAME));
        EXPECT_EQ(c.setFrames == S_OK ? S_OK : S_FALSE, g.seeking->IsFormatSupported(&TIME_FORMAT_FRAME));
        if (c.setFrames != S_OK) {
            // A refused SetTimeFormat must leave the previous format in force.
            EXPECT_EQ(S_OK, g.seeking->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME));
            continue;
        }
        LONGLONG frames = 0, time = 0, duration = 0, current = -1;
        EXPECT_EQ(S_OK, g.seeking->GetCurrentPosition(&current));
        // Tags 40 ms apart make a frame 400000 units long: 20000000 / 400000 = 50. The duration of
        // 20 s below gives 200000000 / 400000 = 500 in the same way.
        EXPECT_EQ(50, current);
        EXPECT_EQ(S_OK, g.seeking->ConvertTimeFormat(&time, &TIME_FORMAT_MEDIA_TIME, 50, &TIME_FORMAT_FRAME));
        EXPECT_EQ(20000000, time);
        // A null target format stands for the one in force, which is frames at this point.
        EXPECT_EQ(S_OK, g.seeking->ConvertTimeFormat(&frames, nullptr, 20000000, &TIME_FORMAT_MEDIA_TIME));
        EXPECT_EQ(50, frames);
        EXPECT_EQ(S_OK, g.seeking->GetDuration(&duration));
        EXPECT_EQ(500, duration);
        // "No stop" in frames stays "no stop" in media time.
        LONGLONG noStop = kNoStop;
        // Multiplying this value by 400000 would overflow. FramesToTime first compares it with the
        // largest value divided by 400000 and returns the largest value instead.
        EXPECT_EQ(S_OK, g.seeking->ConvertTimeFormat(&time, &TIME_FORMAT_MEDIA_TIME, noStop, &TIME_FORMAT_FRAME));
        EXPECT_EQ(kNoStop, time);
        // A reconnection puts media time back in force.
        ASSERT_EQ(S_OK, g.DisconnectSource());
        ASSERT_EQ(S_OK, g.ConnectSource());
        EXPECT_EQ(S_OK, g.seeking->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME));
        LONGLONG stop = 0;
        EXPECT_EQ(S_OK, g.seeking->GetStopPosition(&stop));
        // 20 s in units of 100 ns; 500 here would mean that frames were still in force.
        EXPECT_EQ(200000000, stop);
    }
}

// The used-positions record: while not running, a repeated request acts once; each
// state change starts a fresh record; while running every request acts.
TEST_F(FlvDmx, RepeatedSeeksFlushOnceBetweenStateChanges) {
    FlvPlan plan;
    plan.videoTags = 100;
    plan.audioTags = 100;
    CDmxGraph g(BuildFlv(plan));
    ASSERT_EQ(S_OK, g.Connect());
    CSinkFilter* video = g.VideoSink();
    // Holds each worker inside a delivery while the graph is paused, so the counts and flags below
    // are read at a known point and not in the middle of a run.
    video->SetBlockWhilePaused(true);
    g.AudioSink()->SetBlockWhilePaused(true);

    LONGLONG start = 20000000;
    ASSERT_EQ(S_OK, g.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    // UpdateCurrentPosition returns before RestartAllPins when the filter is stopped.
    EXPECT_EQ(0u, video->CountCalls(SinkCallKind::BeginFlush));  // stopped: recorded only
    ASSERT_EQ(S_OK, g.graph->Pause());
    ASSERT_TRUE(video->WaitForBlocked(1, kDmxWait));
    ASSERT_TRUE(g.AudioSink()->WaitForBlocked(1, kDmxWait));

    start = 30000000;
    IMediaSeeking* viaPin = nullptr;
    ASSERT_EQ(S_OK, g.OutputPin(L"Audio")->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&viaPin)));
    // The same position through the filter, the audio pin and the filter again. The first request
    // flushes and is recorded; the other two find their positions in force and return early.
    for (int face = 0; face < 3; ++face) {
        IMediaSeeking* s = face == 1 ? viaPin : g.seeking;
        ASSERT_EQ(S_OK, s->SetPositions(&start, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, nullptr, 0));
    }
    // One request restarts both pins, so each sink sees one flush whichever interface was used.
    EXPECT_EQ(1u, video->CountCalls(SinkCallKind::BeginFlush));
    EXPECT_EQ(1u, g.AudioSink()->CountCalls(SinkCallKind::BeginFlush));
    // The first segment came from the run that Pause started, the second from the restart after
    // the flush.
    ASSERT_TRUE(video->WaitForCalls(SinkCallKind::NewSegment, 2, kDmxWait));
    EXPECT_EQ(30000000, video->Segments().back().start);
    // Both new runs have started (and cleared their restart flags).
    ASSERT_TRUE(video->WaitForBlocked(1, kDmxWait));
    ASSERT_TRUE(g.AudioSink()->WaitForBlocked(1, kDmxWait));

    // Without flush: the restart flags only.
    start = 40000000;
    ASSERT_EQ(S_OK, g.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoFlush));
    EXPECT_EQ(1u, video->CountCalls(SinkCallKind::BeginFlush));
    // The flag stays set because the worker is still held in the sink and has not come back to the
    // point where its loop looks at it.
    EXPECT_TRUE(g.OutputPin(L"Video")->restart_.load());
    EXPECT_TRUE(g.OutputPin(L"Audio")->restart_.load());

    // A rate change flushes; the same rate again does not.
    ASSERT_EQ(S_OK, g.seeking->SetRate(2.0));
    // The rate is part of the recorded positions. The first call changes it and flushes, the
    // second finds nothing new, so the total goes from 1 to 2.
    ASSERT_EQ(S_OK, g.seeking->SetRate(2.0));
    EXPECT_EQ(2u, video->CountCalls(SinkCallKind::BeginFlush));

    // After Run every request reaches the pins again.
    video->SetBlockWhilePaused(false);
    g.AudioSink()->SetBlockWhilePaused(false);
    ASSERT_EQ(S_OK, g.graph->Run());
    // Run has cleared the record, and a running filter does not write a new one. The two identical
    // requests therefore flush once each: 2 + 2 = 4.
    ASSERT_EQ(S_OK, g.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    ASSERT_EQ(S_OK, g.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    EXPECT_EQ(4u, video->CountCalls(SinkCallKind::BeginFlush));
    viaPin->Release();
}

// The graph repeats a seek on every face after each Stop: while stopped it only sets
// the positions, and the next Pause starts both streams there.
TEST_F(FlvDmx, SeeksWhileStoppedOnlySetThePositions) {
    FlvPlan plan;
    plan.videoTags = 100;
    plan.keyEveryMs = 1000;
    plan.audioTags = 100;
    CDmxGraph g(BuildFlv(plan));
    ASSERT_EQ(S_OK, g.Connect());
    ASSERT_EQ(S_OK, g.graph->Pause());
    ASSERT_TRUE(g.VideoSink()->WaitForEndOfStream(kDmxWait));
    ASSERT_TRUE(g.AudioSink()->WaitForEndOfStream(kDmxWait));
    ASSERT_EQ(S_OK, g.graph->Stop());
    g.VideoSink()->ClearRecords();
    g.AudioSink()->ClearRecords();
    // The earlier run and Stop may have flushed the reader already, so the later check compares
    // with this count and not with zero.
    const LONG flushes = g.memory->BeginFlushCount();

    // The two queried interfaces carry references, released after the loop; the first belongs to
    // the graph helper.
    IMediaSeeking* faces[3] = {g.seeking, nullptr, nullptr};
    g.OutputPin(L"Video")->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&faces[1]));
    g.OutputPin(L"Audio")->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&faces[2]));
    for (IMediaSeeking* face : faces) {
        ASSERT_NE(nullptr, face);
        LONGLONG current = 20000000;
        EXPECT_EQ(S_OK, face->SetPositions(&current, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, nullptr,
                                           AM_SEEKING_NoPositioning));
        // With AM_SEEKING_ReturnTime the position comes back in media time, here the same value
        // that went in.
        EXPECT_EQ(20000000, current);
    }
    faces[1]->Release();
    faces[2]->Release();
    EXPECT_TRUE(g.VideoSink()->Calls().empty());
    EXPECT_TRUE(g.AudioSink()->Calls().empty());
    // With no worker to stop, the reader must not be flushed either.
    EXPECT_EQ(flushes, g.memory->BeginFlushCount());

    ASSERT_EQ(S_OK, g.graph->Pause());
    for (CSinkFilter* sink : {g.VideoSink(), g.AudioSink()}) {
        ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
        // The three requests lead to a single run, so there is one segment and not one per
        // request.
        ASSERT_EQ(1u, sink->Segments().size());
        EXPECT_EQ(20000000, sink->Segments()[0].start);
        ASSERT_FALSE(sink->Samples().empty());
        EXPECT_EQ(0, sink->Samples()[0].start);  // both have a tag (a key frame) at 2 s
        // The tags of the first 2 s, 50 of the 100, are skipped. A sample's time is relative to
        // the segment, so the tag at 2 s starts at 0.
        EXPECT_EQ(50u, sink->SampleCount());
    }
}

TEST_F(FlvDmx, StateChangesPassThroughTheFilter) {
    CDmxGraph g(TwoStreamFile());
    ASSERT_EQ(S_OK, g.Connect());
    FILTER_STATE state = State_Running;
    // Called on the filter itself, not through the graph, to check that the overrides, which clear
    // the used positions, still hand the change on to the base class.
    ASSERT_EQ(S_OK, g.dmx->Pause());
    EXPECT_EQ(S_OK, g.dmx->GetState(0, &state));
    EXPECT_EQ(State_Paused, state);
    ASSERT_EQ(S_OK, g.dmx->Run(0));
    EXPECT_EQ(State_Running, g.dmx->State());
    ASSERT_EQ(S_OK, g.dmx->Stop());
    EXPECT_EQ(State_Stopped, g.dmx->State());
    // Stopping a stopped filter succeeds as well.
    ASSERT_EQ(S_OK, g.dmx->Stop());
}

// An Enhanced FLV multitrack HEVC stream, as a recorder of two renditions writes it:
// per tag the tracks 1 and 0, their own bytes each. The pin carries track 0 alone, each
// frame at its composition offset plus the ModEx nanoseconds; configuration, Metadata,
// command, SequenceEnd and empty tags are passed over; a new SequenceStart brings its
// media type with the next sample.
TEST_F(FlvDmx, EnhancedMultitrackDeliversTrackZeroAtItsTimes) {
    // Track 1 stands before track 0, so a reader that simply took the first track would pick the
    // wrong one.
    auto config = [](const Bytes& record) {
        return ExVideoMultitrack(kFlvFrameKey, kExManyTracks, kExVideoSequenceStart, kFlvFourccHevc,
                                 {{1, 0, record}, {0, 0, record}});
    };
    auto frames = [](BYTE frameType, LONG composition, BYTE tag) {
        // The frame of track 0 is a composition offset, a four-byte length of 2 and two bytes, the
        // last of which tells the frames apart. Track 1 gets a unit of another length, so mixed-up
        // tracks show in the bytes.
        const Bytes mine = Cat({ExCompositionOffset(composition), {0, 0, 0, 2, 0x26, tag}});
        const Bytes other = Cat({ExCompositionOffset(0), {0, 0, 0, 3, 0x02, 0x01, tag}});
        return ExVideoMultitrack(frameType, kExManyTracks, kExVideoCodedFrames, kFlvFourccHevc,
                                 {{1, 0, other}, {0, 0, mine}});
    };
    const Bytes colorInfo =
        Cat({AmfString("colorInfo"), AmfObject({{"colorConfig", AmfObject({{"matrixCoefficients", AmfNumber(1)}})}})});
    CFlvWriter flv(kFlvFlagVideo);
    flv.AddScript(0, OnMetaData(0.2));
    flv.AddVideo(0, ExVideoPayload(kFlvFrameKey, kExVideoSequenceStart, kFlvFourccHevc));  // empty: passed over
    flv.AddVideo(0, config(kHevcMainRecord));
    flv.AddVideo(0, ExVideoPayload(kFlvFrameCommand, kExVideoMetadata, kFlvFourccHevc, colorInfo));
    flv.AddVideo(0, frames(kFlvFrameKey, 40, 0xA0));
    flv.AddVideo(40, ExVideoCommand(0));
    // The same tag after a ModEx block: the multitrack byte onwards follows the block.
    const Bytes late = frames(kFlvFrameInter, -20, 0xA1);
    // The first byte of the finished tag is left out because ExVideoWithModEx writes a header of
    // its own. The offset of 500000 ns equals 5000 units of 100 ns.
    flv.AddVideo(40, ExVideoWithModEx(kFlvFrameInter, {ExModExBlock(ExNanoOffsetData(500000), 0, kExVideoMultitrack)},
                                      Bytes(late.begin() + 1, late.end())));
    // A different record from the first one; this change is what the third sample has to announce
    // with a media type.
    flv.AddVideo(80, config(kHevcHdr10Record));
    flv.AddVideo(80, frames(kFlvFrameKey, 0, 0xA2));
    flv.AddVideo(120, ExVideoPayload(kFlvFrameKey, kExVideoSequenceEnd, kFlvFourccHevc));
    CDmxGraph g(flv.Data());
    ASSERT_EQ(S_OK, g.Connect());
    const CExVideoStream& ex = g.dmx->VideoFormat()->ExStream();
    EXPECT_EQ(0, ex.TrackId());
    ASSERT_EQ(2u, ex.Tracks().size());
    EXPECT_EQ(1, ex.Tracks()[1].trackId);      // after track 0 of the empty single-track tag
    EXPECT_EQ(1u, ex.Config().colour.matrix);  // the record has none: colorInfo's
    AM_MEDIA_TYPE mt = {};
    ASSERT_EQ(S_OK, g.OutputPin(L"Video")->ConnectionMediaType(&mt));
    EXPECT_TRUE(mt.subtype == FourccGuid(kSubtypeFourccHevc));
    // A plain AM_MEDIA_TYPE does not free its format block, unlike the CDmxMediaType used in other
    // tests.
    DmxFreeMediaType(&mt);

    ASSERT_EQ(S_OK, g.graph->Pause());
    ASSERT_TRUE(g.VideoSink()->WaitForEndOfStream(kDmxWait));
    const std::vector<SinkSample> samples = g.VideoSink()->Samples();
    ASSERT_EQ(3u, samples.size());
    // Tag time plus composition offset: 0 + 40 ms = 400000; 40 - 20 ms + 0.5 ms = 205000; 80 + 0
    // ms = 800000. The second sample starts before the first, since samples come in file order and
    // not sorted by time.
    const REFERENCE_TIME starts[] = {400000, 400000 - 200000 + 5000, 800000};
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(starts[i], samples[i].start);
        ASSERT_TRUE(samples[i].bytesKept);
        // Starts at the length field: the composition offset goes into the sample's time and not
        // into its bytes.
        EXPECT_EQ((Bytes{0, 0, 0, 2, 0x26, static_cast<BYTE>(0xA0 + i)}), samples[i].bytes);
        EXPECT_EQ(i != 1, samples[i].syncPoint);
        // The first sample carries no type because the connection already agreed on it.
        EXPECT_EQ(i == 2, samples[i].hasMediaType);
    }
}

// The pin's track behind a track larger than the leading bytes a tag is first
// described from: its frames are found in the whole payload, none is lost.
TEST_F(FlvDmx, EnhancedMultitrackFindsTrackZeroBehindALargeTrack) {
    // 3000 bytes of filler placed before the pin's own track, so that track 0 starts far into each
    // tag.
    const Bytes large = Cat({ExCompositionOffset(0), Bytes(3000, 0x55)});
    CFlvWriter flv(kFlvFlagVideo);
    flv.AddVideo(0, ExVideoMultitrack(kFlvFrameKey, kExManyTracks, kExVideoSequenceStart, kFlvFourccHevc,
                                      {{1, 0, kHevcMainRecord}, {0, 0, kHevcMainRecord}}));
    for (BYTE i = 0; i < 3; ++i) {
        const Bytes mine = Cat({ExCompositionOffset(0), {0, 0, 0, 2, 0x26, static_cast<BYTE>(0xB0 + i)}});
        flv.AddVideo(40 * i, ExVideoMultitrack(kFlvFrameKey, kExManyTracks, kExVideoCodedFrames, kFlvFourccHevc,
                                               {{1, 0, large}, {0, 0, mine}}));
    }
    CDmxGraph g(flv.Data());
    ASSERT_EQ(S_OK, g.Connect());
    ASSERT_EQ(S_OK, g.graph->Pause());
    ASSERT_TRUE(g.VideoSink()->WaitForEndOfStream(kDmxWait));
    const std::vector<SinkSample> samples = g.VideoSink()->Samples();
    // A frame whose track was not found would be missing here, and the last byte checked below
    // shows which one.
    ASSERT_EQ(3u, samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(samples[i].bytesKept);
        EXPECT_EQ((Bytes{0, 0, 0, 2, 0x26, static_cast<BYTE>(0xB0 + i)}), samples[i].bytes);
    }
}

// Without a track 0, the first track of the first tag is the pin's.
TEST_F(FlvDmx, EnhancedMultitrackWithoutTrackZeroCarriesTheFirst) {
    CFlvWriter flv(kFlvFlagVideo);
    flv.AddVideo(
        0, ExVideoMultitrack(kFlvFrameKey, kExOneTrack, kExVideoSequenceStart, kFlvFourccAv1, {{5, 0, kAv1AomRecord}}));
    for (DWORD t = 0; t < 120; t += 40) {
        // The last byte is the tag's time, so the samples differ. This AV1 payload has no
        // composition offset in front, and its four bytes are delivered as they are.
        flv.AddVideo(t, ExVideoMultitrack(kFlvFrameKey, kExOneTrack, kExVideoCodedFrames, kFlvFourccAv1,
                                          {{5, 0, {0x12, 0x00, 0x32, static_cast<BYTE>(t)}}}));
    }
    CDmxGraph g(flv.Data());
    ASSERT_EQ(S_OK, g.Connect());
    // The id from the file is kept, 5, and not renumbered to 0.
    EXPECT_EQ(5, g.dmx->VideoFormat()->ExStream().TrackId());
    ASSERT_EQ(S_OK, g.graph->Pause());
    ASSERT_TRUE(g.VideoSink()->WaitForEndOfStream(kDmxWait));
    ASSERT_EQ(3u, g.VideoSink()->Samples().size());
    // The third tag, at t = 80, proves that the choice of track holds beyond the first frame.
    EXPECT_EQ((Bytes{0x12, 0x00, 0x32, 80}), g.VideoSink()->Samples()[2].bytes);
}

}  // namespace
