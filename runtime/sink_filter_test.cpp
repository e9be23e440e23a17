// The recording sink driven directly, as an upstream output pin drives it.
#include "runtime/sink_filter.h"

#include "com/com_ref.h"
#include "com/media_type.h"
#include "runtime/byte_source_filter.h"
#include "runtime/runtime_graph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Drives one recording sink by calling its pin directly, with no real upstream filter. A test sets
// a behaviour, pauses the sink, opens a segment, delivers samples from a small allocator pool and
// then compares the answers, the records and the broken rules with what it expects. That order
// matters: a stopped sink refuses samples, and a sample before NewSegment counts as a broken rule.
// The later tests deliver from a second thread while the test thread releases or waits. This
// constant caps those waits in milliseconds; a wait that succeeds ends sooner.
constexpr DWORD kWaitMs = 5000;

// Samples from the system allocator, as the filter's output pins get them.
class SampleSource {
public:
    // buffers is the whole pool: GetBuffer waits once that many samples are out, so a test that
    // keeps them all and asks for one more on the same thread would hang. EXPECT is used because
    // the ASSERT macros return from the function, which a constructor does not allow.
    explicit SampleSource(LONG buffers = 4) {
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                         reinterpret_cast<void**>(alloc.Out())));
        // Each buffer has 64 bytes, alignment 1 and no prefix.
        ALLOCATOR_PROPERTIES want{buffers, 64, 1, 0};
        ALLOCATOR_PROPERTIES got{};
        // The size has to be agreed before Commit, since a committed allocator refuses new
        // properties.
        EXPECT_EQ(S_OK, alloc->SetProperties(&want, &got));
        EXPECT_EQ(S_OK, alloc->Commit());
    }
    // Decommit ends any GetBuffer still waiting and refuses new ones; buffers that are still
    // referenced are freed when they come back.
    ~SampleSource() { alloc->Decommit(); }

    // The default shape is an empty sample with no times and no flags. -1 can mark a missing time
    // because the tests use no negative times.
    struct SampleShape {
        REFERENCE_TIME start = -1;  // -1: no time
        REFERENCE_TIME stop = -1;   // -1: no stop time
        bool sync = false;
        bool discontinuity = false;
        bool preroll = false;
        std::vector<BYTE> bytes;
    };
    // Takes a free buffer, waiting if there is none, and gives it the shape's times, flags and
    // payload. The payload must fit the 64-byte buffer, as the copy does not check its length. The
    // caller gets the only reference.
    CComRef<IMediaSample> Make(const SampleShape& shape) {
        CComRef<IMediaSample> s;
        EXPECT_EQ(S_OK, alloc->GetBuffer(s.Out(), nullptr, nullptr, 0));
        // SetTime takes pointers to non-const values, so the times of the const shape are copied
        // first.
        REFERENCE_TIME start = shape.start;
        REFERENCE_TIME stop = shape.stop;
        // A start without a stop passes null for the stop, which GetTime later reports as
        // VFW_S_NO_STOP_TIME. Without a start SetTime is not called, whatever the stop says.
        if (shape.start >= 0) s->SetTime(&start, shape.stop >= 0 ? &stop : nullptr);
        s->SetSyncPoint(shape.sync);
        s->SetDiscontinuity(shape.discontinuity);
        s->SetPreroll(shape.preroll);
        BYTE* p = nullptr;
        s->GetPointer(&p);
        std::copy(shape.bytes.begin(), shape.bytes.end(), p);
        // Set for an empty payload too: a length of 0 makes the sample empty, where the buffer
        // itself always has room for 64 bytes.
        s->SetActualDataLength(static_cast<LONG>(shape.bytes.size()));
        return s;
    }
    // The temporary reference lives until Receive has returned and is then dropped. The buffer
    // goes back to the pool unless the sink holds the sample, so a test can deliver more samples
    // than there are buffers.
    HRESULT Deliver(IMemInputPin* pin, const SampleShape& shape) { return pin->Receive(Make(shape).Get()); }

    CComRef<IMemAllocator> alloc;
};

// The fixture gives each test a fresh sink and pool. Its members are public because the case
// tables reach them through a SinkFilterTest reference, which protected access would not allow
// from the test's derived class.
class SinkFilterTest : public ::testing::Test {
public:
    // Stop comes first so that held samples go back to the pool before it is destroyed. Release
    // must then reach 0, so a reference that a test or the sink forgot to give back fails the test
    // here.
    void TearDown() override {
        sink->Stop();
        EXPECT_EQ(0u, sink->Release());
    }
    // pin() and input() are two interfaces of the same pin object. Neither adds a reference, so
    // the results must not be released.
    IPin* pin() { return sink->InputPin(); }
    IMemInputPin* input() { return sink->InputPin(); }
    // Gives a timed sample with a three-byte payload unless told otherwise. A stop of -1 leaves
    // the stop time out.
    SampleSource::SampleShape At(REFERENCE_TIME start, REFERENCE_TIME stop, std::vector<BYTE> bytes = {1, 2, 3}) {
        SampleSource::SampleShape s;
        s.start = start;
        s.stop = stop;
        s.bytes = std::move(bytes);
        return s;
    }

    // Starts with the one reference that TearDown gives up. A raw pointer is used because the
    // sink's destructor is private and its lifetime is counted.
    CSinkFilter* sink = new CSinkFilter();
    SampleSource source;
};

// The three samples cover the three answers of GetTime: both times, a start only, and no time at
// all. They also show that flags set on one sample do not show up on the next.
TEST_F(SinkFilterTest, RecordsACleanRunInOrder) {
    ASSERT_EQ(S_OK, sink->Pause());
    EXPECT_EQ(S_OK, pin()->NewSegment(0, 50000, 1.0));
    SampleSource::SampleShape first = At(0, 400000, {9, 8, 7});
    first.sync = true;
    first.discontinuity = true;
    EXPECT_EQ(S_OK, source.Deliver(input(), first));
    // The -1 leaves out the stop and the empty list gives a payload of size 0, which is still
    // recorded as a sample.
    SampleSource::SampleShape second = At(400000, -1, {});
    second.preroll = true;
    EXPECT_EQ(S_OK, source.Deliver(input(), second));
    EXPECT_EQ(S_OK, source.Deliver(input(), SampleSource::SampleShape{}));
    EXPECT_EQ(S_OK, pin()->EndOfStream());
    EXPECT_EQ(S_OK, sink->Stop());

    EXPECT_THAT(sink->Violations(), IsEmpty());
    const std::vector<SinkSample> samples = sink->Samples();
    ASSERT_THAT(samples, SizeIs(3));
    EXPECT_EQ(S_OK, samples[0].timeResult);
    EXPECT_EQ(0, samples[0].start);
    EXPECT_EQ(400000, samples[0].stop);
    EXPECT_TRUE(samples[0].syncPoint);
    EXPECT_TRUE(samples[0].discontinuity);
    EXPECT_FALSE(samples[0].preroll);
    EXPECT_EQ(3, samples[0].size);
    EXPECT_THAT(samples[0].bytes, ElementsAre(9, 8, 7));
    EXPECT_EQ(SinkPayloadHash(samples[0].bytes.data(), 3), samples[0].hash);
    // The sample's segment is an index into Segments(), so the first segment is 0.
    EXPECT_EQ(0u, samples[0].segment);
    EXPECT_EQ(VFW_S_NO_STOP_TIME, samples[1].timeResult);
    // For a sample without a stop, GetTime reports the start plus 1: 400000 gives 400001.
    EXPECT_EQ(400001, samples[1].stop);
    EXPECT_TRUE(samples[1].preroll);
    EXPECT_FALSE(samples[1].syncPoint);
    EXPECT_EQ(0, samples[1].size);
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, samples[2].timeResult);
    EXPECT_FALSE(samples[2].HasTime());

    const std::vector<SinkSegment> segments = sink->Segments();
    ASSERT_THAT(segments, SizeIs(1));
    EXPECT_EQ(50000, segments[0].stop);
    EXPECT_EQ(1.0, segments[0].rate);
    EXPECT_EQ(1u, sink->EndOfStreamCount());

    // State changes and streaming calls share one log, so a single comparison checks the order
    // across both.
    std::vector<SinkCallKind> kinds;
    for (const SinkCall& c : sink->Calls()) kinds.push_back(c.kind);
    EXPECT_THAT(kinds,
                ElementsAre(SinkCallKind::Pause, SinkCallKind::NewSegment, SinkCallKind::Sample, SinkCallKind::Sample,
                            SinkCallKind::Sample, SinkCallKind::EndOfStream, SinkCallKind::Stop));
}

// Walks one sink through stopped, paused, flushing, paused again and stopped, and checks that each
// state gives its own answer to a sample or an end of stream.
TEST_F(SinkFilterTest, AnswersByStateAndFlush) {
    EXPECT_EQ(E_POINTER, input()->Receive(nullptr));
    // The sink has not been paused yet, so the sample is refused with an error; during a flush it
    // gets S_FALSE, which is not a failure code.
    EXPECT_EQ(VFW_E_WRONG_STATE, source.Deliver(input(), At(0, 1)));
    ASSERT_EQ(S_OK, sink->Pause());
    EXPECT_EQ(S_OK, pin()->NewSegment(0, 10, 1.0));
    EXPECT_EQ(S_OK, pin()->BeginFlush());
    EXPECT_EQ(S_FALSE, source.Deliver(input(), At(0, 1)));
    EXPECT_EQ(S_FALSE, pin()->EndOfStream());
    EXPECT_EQ(S_OK, pin()->EndFlush());
    // A flush ends the current segment, so a new one must come before the next sample or the check
    // for broken rules at the end would fail.
    EXPECT_EQ(S_OK, pin()->NewSegment(0, 10, 1.0));
    EXPECT_EQ(S_OK, source.Deliver(input(), At(0, 1)));
    EXPECT_EQ(S_OK, pin()->EndOfStream());
    EXPECT_EQ(S_OK, sink->Stop());
    EXPECT_EQ(S_OK, pin()->EndOfStream());  // noted only: the run is over
    EXPECT_EQ(1u, sink->SampleCount());
    // Three ends of stream were sent, but the one dropped by the flush and the one after Stop do
    // not count.
    EXPECT_EQ(1u, sink->EndOfStreamCount());
    // The three are the samples refused while stopped and while flushing, and the one accepted.
    // The null sample at the top was turned away without being logged.
    EXPECT_EQ(3u, sink->CountCalls(SinkCallKind::Sample));  // refused ones are logged too
    EXPECT_THAT(sink->Violations(), IsEmpty());
}

// Each broken rule is reported with what broke it, once per offending call.
TEST_F(SinkFilterTest, ReportsBrokenStreamRules) {
    // run starts on a paused sink with no records and no violations. One offence must give exactly
    // one message, so a case also fails when its mistake sets off a second rule.
    struct Case {
        const char* name;
        unsigned checks;
        std::function<void(SinkFilterTest&)> run;
        const char* expected;  // substring of the only violation, or null for none
    };
    const Case cases[] = {
        {"sample before segment", kSinkChecksDefault,
         [](SinkFilterTest& t) { t.source.Deliver(t.input(), t.At(0, 1)); }, "no NewSegment"},
        {"sample after end", kSinkChecksDefault,
         [](SinkFilterTest& t) {
             // The segment is opened first so that the only thing wrong with the sample is that it
             // follows the end.
             t.pin()->NewSegment(0, 1, 1.0);
             t.pin()->EndOfStream();
             EXPECT_EQ(S_FALSE, t.source.Deliver(t.input(), t.At(0, 1)));
         },
         "after EndOfStream"},
        {"second end", kSinkChecksDefault,
         [](SinkFilterTest& t) {
             // An end of stream without a segment breaks no rule, so only the repeated call is
             // reported.
             t.pin()->EndOfStream();
             t.pin()->EndOfStream();
         },
         "second EndOfStream"},
        {"segment after end", kSinkChecksDefault,
         [](SinkFilterTest& t) {
             t.pin()->EndOfStream();
             t.pin()->NewSegment(0, 1, 1.0);
         },
         "NewSegment after EndOfStream"},
        {"end after flush is fine", kSinkChecksDefault,
         [](SinkFilterTest& t) {
             t.pin()->EndOfStream();
             t.pin()->BeginFlush();
             t.pin()->EndFlush();
             t.pin()->NewSegment(0, 1, 1.0);
             t.pin()->EndOfStream();
         },
         nullptr},
        {"end flush alone", kSinkChecksDefault, [](SinkFilterTest& t) { t.pin()->EndFlush(); }, "without BeginFlush"},
        {"nested flush", kSinkChecksDefault,
         [](SinkFilterTest& t) {
             // The second BeginFlush is the offence. The single EndFlush that closes the flush
             // must add no message of its own.
             t.pin()->BeginFlush();
             t.pin()->BeginFlush();
             t.pin()->EndFlush();
         },
         "inside a flush"},
        {"segment needed after flush", kSinkChecksDefault,
         [](SinkFilterTest& t) {
             // The segment opened before the flush no longer counts after it, so the sample is
             // reported as if no segment had ever come.
             t.pin()->NewSegment(0, 1, 1.0);
             t.pin()->BeginFlush();
             t.pin()->EndFlush();
             t.source.Deliver(t.input(), t.At(0, 1));
         },
         "no NewSegment"},
        {"time going back is fine by default", kSinkChecksDefault,
         [](SinkFilterTest& t) {
             // The start goes back from 10 to 5. The default checks let that pass; the next case
             // runs the same times under the strict ones.
             t.pin()->NewSegment(0, 1, 1.0);
             t.source.Deliver(t.input(), t.At(10, 20));
             t.source.Deliver(t.input(), t.At(5, 20));
         },
         nullptr},
        {"time going back, strict", kSinkChecksStrict,
         [](SinkFilterTest& t) {
             // The strict checks also want the first sample to be a discontinuity. Setting the
             // flag keeps that rule quiet, so that only the time rule is reported.
             SampleSource::SampleShape s = t.At(10, 20);
             s.discontinuity = true;
             t.pin()->NewSegment(0, 1, 1.0);
             t.source.Deliver(t.input(), s);
             t.source.Deliver(t.input(), t.At(5, 20));
         },
         "before the previous"},
        {"stop before start, strict", kSinkChecksStrict,
         [](SinkFilterTest& t) {
             SampleSource::SampleShape s = t.At(10, 5);
             s.discontinuity = true;
             t.pin()->NewSegment(0, 1, 1.0);
             t.source.Deliver(t.input(), s);
         },
         "stop 5 before start 10"},
        {"times restart with a segment, strict", kSinkChecksStrict,
         [](SinkFilterTest& t) {
             // The second sample starts at 0 after one that started at 10. The new segment in
             // between makes that legal, because times are compared within a segment only.
             SampleSource::SampleShape s = t.At(10, 20);
             s.discontinuity = true;
             t.pin()->NewSegment(0, 1, 1.0);
             t.source.Deliver(t.input(), s);
             s.start = 0;
             t.pin()->NewSegment(0, 1, 1.0);
             t.source.Deliver(t.input(), s);
         },
         nullptr},
        {"first without discontinuity, strict", kSinkChecksStrict,
         [](SinkFilterTest& t) {
             t.pin()->NewSegment(0, 1, 1.0);
             t.source.Deliver(t.input(), t.At(0, 1));
         },
         "not a discontinuity"},
        {"checks off", 0,
         [](SinkFilterTest& t) {
             // A sample without a segment and a lone EndFlush each break a default rule in the
             // cases above; with no checks set neither is reported.
             t.source.Deliver(t.input(), t.At(0, 1));
             t.pin()->EndFlush();
         },
         nullptr},
    };
    // Every case shares the fixture's sink, so the loop has to bring it back to a known state
    // before each one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only a Pause from Stopped starts a new run and resets the rules, so the sink is stopped
        // first. Otherwise an end of stream from one case would make the next case's segment an
        // offence.
        sink->Stop();
        sink->ClearRecords();
        // Needed besides ClearRecords, which keeps the broken rules.
        sink->ClearViolations();
        sink->SetChecks(c.checks);
        ASSERT_EQ(S_OK, sink->Pause());
        c.run(*this);
        const std::vector<std::string> v = sink->Violations();
        if (c.expected == nullptr) {
            EXPECT_THAT(v, IsEmpty());
        } else {
            // ASSERT rather than EXPECT, because v[0] on the next line needs an element.
            ASSERT_THAT(v, SizeIs(1));
            EXPECT_THAT(v[0], HasSubstr(c.expected));
        }
    }
}

// The first run finishes with an end of stream. If the rules carried over, the second run's
// segment would be reported as coming after that end.
TEST_F(SinkFilterTest, NewRunStartsTheRulesAfresh) {
    ASSERT_EQ(S_OK, sink->Pause());
    pin()->NewSegment(0, 1, 1.0);
    pin()->EndOfStream();
    sink->Stop();
    ASSERT_EQ(S_OK, sink->Run(0));  // from Stopped: pauses first
    pin()->NewSegment(0, 1, 1.0);
    EXPECT_EQ(S_OK, source.Deliver(input(), At(0, 1)));
    pin()->EndOfStream();
    EXPECT_THAT(sink->Violations(), IsEmpty());
    // The count runs on across both runs: one end of stream in each.
    EXPECT_EQ(2u, sink->EndOfStreamCount());
    std::vector<SinkCallKind> states;
    for (const SinkCall& c : sink->Calls())
        if (c.kind == SinkCallKind::Pause || c.kind == SinkCallKind::Run) states.push_back(c.kind);
    // The second Pause was never called by the test: it is the one Run makes when the sink is
    // stopped.
    EXPECT_THAT(states, ElementsAre(SinkCallKind::Pause, SinkCallKind::Pause, SinkCallKind::Run));
}

// Follows the preroll answer through a sample, a flush, an end of stream, a stop and a new run. A
// time-out of 0 is enough, as GetState never blocks.
TEST_F(SinkFilterTest, ReportsPrerollLikeARenderer) {
    // Starts with a value the sink is not in, so the check for State_Paused proves that GetState
    // writes the state along with its intermediate answer.
    FILTER_STATE state = State_Running;
    ASSERT_EQ(S_OK, sink->Pause());
    EXPECT_EQ(S_OK, sink->GetState(0, &state));  // off by default
    sink->SetReportPreroll(true);
    EXPECT_EQ(VFW_S_STATE_INTERMEDIATE, sink->GetState(0, &state));
    EXPECT_EQ(State_Paused, state);
    pin()->NewSegment(0, 1, 1.0);
    source.Deliver(input(), At(0, 1));
    EXPECT_EQ(S_OK, sink->GetState(0, &state));
    pin()->BeginFlush();
    pin()->EndFlush();
    // The flush threw away what had arrived, so the sink waits for data again.
    EXPECT_EQ(VFW_S_STATE_INTERMEDIATE, sink->GetState(0, &state));
    // An end of stream completes the preroll as a sample does, since no more data will follow.
    pin()->EndOfStream();
    EXPECT_EQ(S_OK, sink->GetState(0, &state));
    sink->Stop();
    EXPECT_EQ(S_OK, sink->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);
    sink->Pause();
    // The new run starts without data, although the earlier run had some.
    EXPECT_EQ(VFW_S_STATE_INTERMEDIATE, sink->GetState(0, &state));
    sink->Run(0);
    // No sample has come in this run, but the intermediate answer belongs to Paused only.
    EXPECT_EQ(S_OK, sink->GetState(0, &state));
}

TEST_F(SinkFilterTest, RefusesDeliveriesWhenTold) {
    ASSERT_EQ(S_OK, sink->Pause());
    pin()->NewSegment(0, 1, 1.0);
    // The 2 counts samples answered S_OK from now on: the first two pass and the third gets
    // E_FAIL.
    sink->SetReceiveResult(E_FAIL, 2);
    EXPECT_EQ(S_OK, source.Deliver(input(), At(0, 1)));
    EXPECT_EQ(S_OK, source.Deliver(input(), At(1, 2)));
    EXPECT_EQ(E_FAIL, source.Deliver(input(), At(2, 3)));
    // Without a count the new answer applies to the very next sample.
    sink->SetReceiveResult(S_FALSE);
    EXPECT_EQ(S_FALSE, source.Deliver(input(), At(3, 4)));
    sink->SetReceiveResult(S_OK);
    EXPECT_EQ(S_OK, source.Deliver(input(), At(4, 5)));
    const std::vector<SinkSample> samples = sink->Samples();
    // Refused samples are recorded too, so all five are there, each with the answer it got.
    ASSERT_THAT(samples, SizeIs(5));
    EXPECT_EQ(E_FAIL, samples[2].result);
    EXPECT_EQ(S_FALSE, samples[3].result);
    EXPECT_EQ(S_OK, samples[4].result);
}

TEST_F(SinkFilterTest, ByteBudgetKeepsSizesAndHashes) {
    // A payload is kept whole or not at all. The first takes 3 of the 5 bytes; the second needs 3
    // with 2 left and is dropped; the third needs 2 and fits exactly. A dropped payload uses none
    // of the budget.
    sink->SetByteBudget(5);
    ASSERT_EQ(S_OK, sink->Pause());
    pin()->NewSegment(0, 1, 1.0);
    source.Deliver(input(), At(0, 1, {1, 2, 3}));
    source.Deliver(input(), At(1, 2, {4, 5, 6}));
    source.Deliver(input(), At(2, 3, {7, 8}));
    const std::vector<SinkSample> s = sink->Samples();
    ASSERT_THAT(s, SizeIs(3));
    EXPECT_TRUE(s[0].bytesKept);
    EXPECT_FALSE(s[1].bytesKept);
    EXPECT_THAT(s[1].bytes, IsEmpty());
    EXPECT_EQ(3, s[1].size);
    const BYTE second[] = {4, 5, 6};
    EXPECT_EQ(SinkPayloadHash(second, 3), s[1].hash);
    EXPECT_TRUE(s[2].bytesKept);  // still fits the budget
}

TEST_F(SinkFilterTest, ObserverSeesEverySampleWithItsBytes) {
    std::vector<std::vector<BYTE>> seen;
    // Called on the thread that delivers, here the test's own, so seen needs no lock. The bytes
    // are copied because the buffer goes back to the pool after Receive.
    sink->SetSampleObserver([&seen](const SinkSample& s, const BYTE* data) { seen.emplace_back(data, data + s.size); });
    ASSERT_EQ(S_OK, sink->Pause());
    pin()->NewSegment(0, 1, 1.0);
    source.Deliver(input(), At(0, 1, {1, 2}));
    source.Deliver(input(), At(1, 2, {3}));
    EXPECT_THAT(seen, ElementsAre(std::vector<BYTE>{1, 2}, std::vector<BYTE>{3}));
}

// The tools' mode: nothing recorded, every accepted call passed on as it comes, the
// rules still checked; the sample numbers start again with each run.
TEST_F(SinkFilterTest, WithoutRecordsChecksTheRulesAndTellsTheStreamObserver) {
    // Turns each call into one line of text, so that a single comparison checks the order, the
    // sink number and the values together.
    struct Seen final : ISinkStreamObserver {
        std::vector<std::string> lines;
        void OnNewSegment(int sink, REFERENCE_TIME start, REFERENCE_TIME, double) override {
            lines.push_back(std::to_string(sink) + " segment " + std::to_string(start));
        }
        void OnSample(int sink, LONGLONG n, IMediaSample* sample, const SinkSample& s, const BYTE* data) override {
            // The first byte is added only when there is a payload and the sample's own length
            // agrees with the size the sink read.
            lines.push_back(std::to_string(sink) + " sample " + std::to_string(n) + " at " + std::to_string(s.start) +
                            " size " + std::to_string(s.size) + (s.syncPoint ? " sync" : "") +
                            (data != nullptr && sample->GetActualDataLength() == s.size
                                 ? " bytes " + std::to_string(data[0])
                                 : ""));
        }
        void OnEndOfStream(int sink) override { lines.push_back(std::to_string(sink) + " end"); }
    } seen;
    // Records and observer are both set while the sink is still stopped, as their setters require.
    sink->SetKeepRecords(false);
    sink->SetStreamObserver(&seen, 7);
    // Refused samples are not passed on: neither this one nor the one after the end of stream
    // leaves a line in the list below.
    EXPECT_EQ(VFW_E_WRONG_STATE, source.Deliver(input(), At(0, 1)));
    ASSERT_EQ(S_OK, sink->Pause());
    EXPECT_EQ(S_OK, pin()->NewSegment(0, 10, 1.0));
    SampleSource::SampleShape first = At(0, 1, {5, 6});
    first.sync = true;
    EXPECT_EQ(S_OK, source.Deliver(input(), first));
    EXPECT_EQ(S_OK, source.Deliver(input(), At(2, 3, {9})));
    EXPECT_EQ(S_OK, pin()->EndOfStream());
    EXPECT_EQ(S_FALSE, source.Deliver(input(), At(4, 5)));
    EXPECT_THAT(sink->Violations(), ElementsAre(HasSubstr("after EndOfStream")));
    ASSERT_EQ(S_OK, sink->Stop());
    ASSERT_EQ(S_OK, sink->Pause());
    // No segment was opened in this run. That is reported as a broken rule, yet the sample is
    // still accepted and passed on, numbered from 0 again.
    EXPECT_EQ(S_OK, source.Deliver(input(), At(0, 1, {4})));
    EXPECT_THAT(seen.lines, ElementsAre("7 segment 0", "7 sample 0 at 0 size 2 sync bytes 5",
                                        "7 sample 1 at 2 size 1 bytes 9", "7 end", "7 sample 0 at 0 size 1 bytes 4"));
    // Violations are kept even with records off, and they add up over runs: the first is from the
    // first run, the second from this one.
    EXPECT_THAT(sink->Violations(), ElementsAre(HasSubstr("after EndOfStream"), HasSubstr("no NewSegment")));
    EXPECT_THAT(sink->Samples(), IsEmpty());
    EXPECT_THAT(sink->Calls(), IsEmpty());
    EXPECT_THAT(sink->Segments(), IsEmpty());
}

TEST_F(SinkFilterTest, AllocatorFacesLikeARenderer) {
    // Starts as a non-null pointer, so the null check below proves that the failing call cleared
    // it.
    IMemAllocator* a = reinterpret_cast<IMemAllocator*>(&a);
    EXPECT_EQ(VFW_E_NO_ALLOCATOR, input()->GetAllocator(&a));
    EXPECT_EQ(nullptr, a);
    ALLOCATOR_PROPERTIES req{};
    EXPECT_EQ(E_NOTIMPL, input()->GetAllocatorRequirements(&req));
    EXPECT_EQ(S_OK, input()->ReceiveCanBlock());

    const ALLOCATOR_PROPERTIES wanted{3, 100, 16, 0};
    sink->SetAllocatorRequirements(&wanted);
    ASSERT_EQ(S_OK, input()->GetAllocatorRequirements(&req));
    EXPECT_EQ(3, req.cBuffers);
    EXPECT_EQ(16, req.cbAlign);

    sink->SetOfferAllocator(true);
    CComRef<IMemAllocator> offered;
    ASSERT_EQ(S_OK, input()->GetAllocator(offered.Out()));
    CComRef<IMemAllocator> again;
    ASSERT_EQ(S_OK, input()->GetAllocator(again.Out()));
    // The second request gets the allocator created by the first one, not a new one.
    EXPECT_EQ(offered.Get(), again.Get());

    EXPECT_EQ(E_POINTER, input()->NotifyAllocator(nullptr, FALSE));
    sink->SetNotifyAllocatorResult(E_FAIL);
    EXPECT_EQ(E_FAIL, input()->NotifyAllocator(source.alloc.Get(), FALSE));
    // A refused allocator is not recorded, so there is still none to report.
    EXPECT_EQ(nullptr, sink->NotifiedAllocator());
    sink->SetNotifyAllocatorResult(S_OK);
    EXPECT_EQ(S_OK, input()->NotifyAllocator(source.alloc.Get(), TRUE));
    EXPECT_EQ(source.alloc.Get(), sink->NotifiedAllocator());
    EXPECT_EQ(TRUE, sink->NotifiedReadOnly());
}

// An upstream output pin that only answers what ReceiveConnection asks.
class FakeOutputPin final : public IPin {
public:
    // The direction can be chosen so that a test can also offer a pin that points the wrong way.
    explicit FakeOutputPin(PIN_DIRECTION dir = PINDIR_OUTPUT) : dir_(dir) {}
    // Counts the requests for the two probing interfaces and then refuses them. The request itself
    // is the only trace a probe leaves here.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (riid == IID_IQualityControl) ++qualityAsked;
        if (riid == IID_IMediaSeeking) ++seekingAsked;
        if (riid != IID_IUnknown && riid != IID_IPin) return E_NOINTERFACE;
        *ppv = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    // Only counts: the object lives on the test's stack, so Release never deletes it. A value of 1
    // means that nobody but the test holds a reference.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect() override { return S_OK; }
    STDMETHODIMP ConnectedTo(IPin**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryDirection(PIN_DIRECTION* dir) override {
        *dir = dir_;
        return S_OK;
    }
    STDMETHODIMP QueryId(LPWSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
    ULONG refs = 1;
    int qualityAsked = 0;
    int seekingAsked = 0;

private:
    PIN_DIRECTION dir_;
};

// Each refused call is valid in the respects checked before the one it tests, so the answer shows
// which check came first.
TEST_F(SinkFilterTest, ReceiveConnectionChecksInOrder) {
    FakeOutputPin upstream;
    FakeOutputPin wrongWay(PINDIR_INPUT);
    AM_MEDIA_TYPE video{};
    video.majortype = MEDIATYPE_Video;
    AM_MEDIA_TYPE audio{};
    audio.majortype = MEDIATYPE_Audio;
    // Only the major type is set. The subtype and format stay GUID_NULL, which the sink takes as
    // wildcards.
    AM_MEDIA_TYPE anyVideo{};
    anyVideo.majortype = MEDIATYPE_Video;
    sink->SetAcceptedType(&anyVideo);

    EXPECT_EQ(E_POINTER, pin()->ReceiveConnection(nullptr, &video));
    EXPECT_EQ(E_POINTER, pin()->ReceiveConnection(&upstream, nullptr));
    EXPECT_EQ(VFW_E_INVALID_DIRECTION, pin()->ReceiveConnection(&wrongWay, &video));
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, pin()->ReceiveConnection(&upstream, &audio));
    EXPECT_EQ(S_FALSE, pin()->QueryAccept(&audio));
    EXPECT_EQ(S_OK, pin()->QueryAccept(&video));
    sink->Pause();
    // The same pin and type are accepted once the sink is stopped, so the state alone causes this
    // refusal.
    EXPECT_EQ(VFW_E_NOT_STOPPED, pin()->ReceiveConnection(&upstream, &video));
    sink->Stop();
    ASSERT_EQ(S_OK, pin()->ReceiveConnection(&upstream, &video));
    // One reference is the test's own, the other is the sink's for as long as the connection
    // lasts.
    EXPECT_EQ(2u, upstream.refs);
    EXPECT_TRUE(sink->IsConnected());
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, pin()->ReceiveConnection(&upstream, &video));

    AM_MEDIA_TYPE got{};
    ASSERT_EQ(S_OK, pin()->ConnectionMediaType(&got));
    EXPECT_EQ(MEDIATYPE_Video, got.majortype);
    // ConnectionMediaType hands out a copy, so the caller frees what it owns. The structure itself
    // is on the stack and stays.
    DmxFreeMediaType(&got);
    CComRef<IPin> peer;
    ASSERT_EQ(S_OK, pin()->ConnectedTo(peer.Out()));
    EXPECT_EQ(&upstream, peer.Get());
    // Gives back the reference from ConnectedTo; otherwise the count after Disconnect would be 2
    // instead of 1.
    peer.Reset();

    sink->Pause();
    EXPECT_EQ(VFW_E_NOT_STOPPED, pin()->Disconnect());
    sink->Stop();
    EXPECT_EQ(S_OK, pin()->Disconnect());
    EXPECT_EQ(1u, upstream.refs);
    EXPECT_EQ(S_FALSE, pin()->Disconnect());
    EXPECT_EQ(VFW_E_NOT_CONNECTED, pin()->ConnectedTo(peer.Out()));
    // Set to another type first, so that GUID_NULL afterwards proves the failing call cleared the
    // structure.
    got.majortype = MEDIATYPE_Audio;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, pin()->ConnectionMediaType(&got));
    EXPECT_EQ(GUID_NULL, got.majortype);
}

// Like the system's renderers, on the delivering thread: quality control per sample,
// seeking at end of stream.
TEST_F(SinkFilterTest, ProbesUpstreamWhenAsked) {
    FakeOutputPin upstream;
    AM_MEDIA_TYPE video{};
    video.majortype = MEDIATYPE_Video;
    ASSERT_EQ(S_OK, pin()->ReceiveConnection(&upstream, &video));
    ASSERT_EQ(S_OK, sink->Pause());
    pin()->NewSegment(0, 1, 1.0);
    source.Deliver(input(), At(0, 1));
    // Probing is still off for this first sample. Only the two that follow are counted.
    EXPECT_EQ(0, upstream.qualityAsked);
    sink->SetProbeUpstream(true);
    source.Deliver(input(), At(1, 2));
    source.Deliver(input(), At(2, 3));
    pin()->EndOfStream();
    EXPECT_EQ(2, upstream.qualityAsked);
    EXPECT_EQ(1, upstream.seekingAsked);
    sink->Stop();
    // The upstream pin is on the stack and goes away before TearDown runs, so the sink must drop
    // its reference here.
    EXPECT_EQ(S_OK, pin()->Disconnect());
    EXPECT_EQ(1u, upstream.refs);
}

TEST_F(SinkFilterTest, OffersOnlyTheAcceptedType) {
    CComRef<IEnumMediaTypes> e;
    ASSERT_EQ(S_OK, pin()->EnumMediaTypes(e.Out()));
    AM_MEDIA_TYPE* mt = nullptr;
    // With no accepted type set, the enumerator exists but is empty. The fetched count may be null
    // because just one type is asked for.
    EXPECT_EQ(S_FALSE, e->Next(1, &mt, nullptr));

    AM_MEDIA_TYPE video{};
    video.majortype = MEDIATYPE_Video;
    video.subtype = MEDIASUBTYPE_PCM;
    sink->SetAcceptedType(&video);
    ASSERT_EQ(S_OK, pin()->EnumMediaTypes(e.Out()));
    ASSERT_EQ(S_OK, e->Next(1, &mt, nullptr));
    EXPECT_EQ(MEDIASUBTYPE_PCM, mt->subtype);
    DmxDeleteMediaType(mt);
}

TEST_F(SinkFilterTest, FilterFaceAndPinInfo) {
    PIN_INFO info{};
    ASSERT_EQ(S_OK, pin()->QueryPinInfo(&info));
    EXPECT_EQ(static_cast<IBaseFilter*>(sink), info.pFilter);
    EXPECT_EQ(PINDIR_INPUT, info.dir);
    EXPECT_EQ(std::wstring(L"Input"), info.achName);
    // QueryPinInfo hands out a counted filter pointer. Without this Release the count in TearDown
    // would not reach 0.
    info.pFilter->Release();
    CComRef<IPin> found;
    EXPECT_EQ(S_OK, sink->FindPin(L"Input", found.Out()));
    EXPECT_EQ(static_cast<IPin*>(sink->InputPin()), found.Get());
    EXPECT_EQ(VFW_E_NOT_FOUND, sink->FindPin(L"Output", found.Out()));
    LPWSTR id = nullptr;
    ASSERT_EQ(S_OK, pin()->QueryId(&id));
    EXPECT_EQ(std::wstring(L"Input"), id);
    CoTaskMemFree(id);
    // The pin is its own identity and never answers for the filter.
    CComRef<IUnknown> pinUnk = QueryRef<IUnknown>(pin(), IID_IUnknown);
    // The pin shares the filter's reference count but not its identity: COM compares objects by
    // their IUnknown, and the two must differ.
    CComRef<IUnknown> filterUnk = QueryRef<IUnknown>(sink, IID_IUnknown);
    EXPECT_NE(pinUnk.Get(), filterUnk.Get());
    EXPECT_FALSE(QueryRef<IBaseFilter>(pin(), IID_IBaseFilter));
    EXPECT_FALSE(QueryRef<IPin>(sink, IID_IPin));
}

// A renderer completes at end of stream while running, or at Run when the end came
// while paused.
TEST_F(SinkFilterTest, SendsCompletionToItsGraph) {
    auto* graph = new CRuntimeGraph();
    ASSERT_EQ(S_OK, graph->AddFilter(sink, L"sink"));
    ASSERT_EQ(S_OK, sink->Pause());
    pin()->NewSegment(0, 1, 1.0);
    pin()->EndOfStream();
    // The end of stream came while paused, so the event is kept back until Run.
    EXPECT_EQ(0u, graph->CountEvents(EC_COMPLETE));
    ASSERT_EQ(S_OK, sink->Run(0));
    ASSERT_EQ(1u, graph->CountEvents(EC_COMPLETE));
    const GraphEvent e = graph->Events()[0];
    // EC_COMPLETE carries the result in its first parameter and the filter that finished in its
    // second.
    EXPECT_EQ(S_OK, static_cast<HRESULT>(e.param1));
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(sink)), e.param2);

    // The flush lifts the first end of stream, so a second one can be sent in the same run. The
    // sink is running now, so its event goes out at once.
    pin()->BeginFlush();
    pin()->EndFlush();
    pin()->NewSegment(0, 1, 1.0);
    pin()->EndOfStream();
    EXPECT_EQ(2u, graph->CountEvents(EC_COMPLETE));
    sink->SetSendCompletion(false);
    pin()->BeginFlush();
    pin()->EndFlush();
    pin()->EndOfStream();
    EXPECT_EQ(2u, graph->CountEvents(EC_COMPLETE));
    // The sink keeps no counted reference to its graph, so the graph goes away here while the test
    // still holds the sink. TearDown then checks that the graph gave back its own reference to the
    // sink.
    EXPECT_EQ(0u, graph->Release());
}

// ---- threads: a delivering thread against the controlling one ----

// Blocked deliveries end as a renderer's do: a flush lets the sample go (S_OK), Stop
// refuses it (VFW_E_WRONG_STATE), and so does the test's own release.
TEST_F(SinkFilterTest, BlockedReceiveIsReleased) {
    // release runs on the test thread while a second thread is blocked in Receive. answer is what
    // that Receive must return, and also what the sample's record must show.
    struct Case {
        const char* name;
        bool whilePaused;  // renderer-like block instead of the plain one
        std::function<void(CSinkFilter*)> release;
        HRESULT answer;
    };
    const Case cases[] = {
        {"BeginFlush", false, [](CSinkFilter* f) { f->InputPin()->BeginFlush(); }, S_OK},
        {"Stop", false, [](CSinkFilter* f) { f->Stop(); }, VFW_E_WRONG_STATE},
        {"ReleaseBlocked", false, [](CSinkFilter* f) { f->ReleaseBlocked(); }, S_OK},
        {"block lifted", false, [](CSinkFilter* f) { f->SetBlockReceive(false); }, S_OK},
        {"paused: Run", true, [](CSinkFilter* f) { f->Run(0); }, S_OK},
        {"paused: BeginFlush", true, [](CSinkFilter* f) { f->InputPin()->BeginFlush(); }, S_OK},
        {"paused: Stop", true, [](CSinkFilter* f) { f->Stop(); }, VFW_E_WRONG_STATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink->Stop();
        sink->ClearRecords();
        // Exactly one of the two blocks is set, so each case shows what ends that block by itself.
        sink->SetBlockReceive(!c.whilePaused);
        sink->SetBlockWhilePaused(c.whilePaused);
        ASSERT_EQ(S_OK, sink->Pause());
        pin()->NewSegment(0, 1, 1.0);
        // std::launch::async forces a second thread. A deferred task would run only at get(), and
        // nothing would ever be blocked.
        auto delivery = std::async(std::launch::async, [this] { return source.Deliver(input(), At(0, 1)); });
        ASSERT_TRUE(sink->WaitForBlocked(1, kWaitMs));
        // BlockedCount alone could be wrong; that the call has not returned after 20 ms shows that
        // the thread really waits.
        EXPECT_EQ(std::future_status::timeout, delivery.wait_for(std::chrono::milliseconds(20)));
        c.release(sink);
        ASSERT_EQ(std::future_status::ready, delivery.wait_for(std::chrono::seconds(5)));
        EXPECT_EQ(c.answer, delivery.get());
        EXPECT_EQ(0u, sink->BlockedCount());
        const std::vector<SinkSample> samples = sink->Samples();
        ASSERT_THAT(samples, SizeIs(1));
        // The sample was recorded when it came, before its answer was known; the record must carry
        // the final answer.
        EXPECT_EQ(c.answer, samples[0].result);
        // ClearRecords at the top of the loop makes this count speak for the current case only. An
        // EndFlush goes to just the cases that began a flush, since a lone one would itself break
        // a rule.
        if (sink->CountCalls(SinkCallKind::BeginFlush) != 0) pin()->EndFlush();
    }
    EXPECT_THAT(sink->Violations(), IsEmpty());
}

// Several blocked deliveries (one per upstream pin) all go at one flush.
TEST_F(SinkFilterTest, BeginFlushReleasesEveryBlockedReceive) {
    // Both threads must be counted as blocked before the flush starts. One that arrived later
    // would be refused with S_FALSE and fail the test.
    sink->SetBlockReceive(true);
    ASSERT_EQ(S_OK, sink->Pause());
    pin()->NewSegment(0, 1, 1.0);
    auto one = std::async(std::launch::async, [this] { return source.Deliver(input(), At(0, 1)); });
    auto two = std::async(std::launch::async, [this] { return source.Deliver(input(), At(1, 2)); });
    ASSERT_TRUE(sink->WaitForBlocked(2, kWaitMs));
    pin()->BeginFlush();
    ASSERT_EQ(std::future_status::ready, one.wait_for(std::chrono::seconds(5)));
    ASSERT_EQ(std::future_status::ready, two.wait_for(std::chrono::seconds(5)));
    EXPECT_EQ(S_OK, one.get());
    EXPECT_EQ(S_OK, two.get());
    // Blocking is still switched on, but the flush is checked first, so the sample comes back at
    // once on the test's own thread.
    EXPECT_EQ(S_FALSE, source.Deliver(input(), At(2, 3)));  // refused, not blocked, while flushing
}

TEST_F(SinkFilterTest, WaitsEndWithTheEventOrTheTimeOut) {
    ASSERT_EQ(S_OK, sink->Pause());
    pin()->NewSegment(0, 1, 1.0);
    const auto before = std::chrono::steady_clock::now();
    // Nothing has been delivered yet, so this wait uses its full 50 ms. The next one, with a
    // time-out of 0, only looks and returns.
    EXPECT_FALSE(sink->WaitForSamples(1, 50));
    EXPECT_FALSE(sink->WaitForEndOfStream(0));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));

    auto producer = std::async(std::launch::async, [this] {
        for (int i = 0; i < 3; ++i) {
            // The pauses make it likely that the waits below start before the samples arrive, so
            // they must be woken and do not just find the count already reached.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            source.Deliver(input(), At(i, i + 1));
        }
        pin()->EndOfStream();
    });
    EXPECT_TRUE(sink->WaitForSamples(3, kWaitMs));
    EXPECT_TRUE(sink->WaitForEndOfStream(kWaitMs));
    EXPECT_TRUE(sink->WaitForCalls(SinkCallKind::EndOfStream, 1, kWaitMs));
    // Joins the producer, which uses the fixture, before the test ends.
    producer.get();
}

TEST_F(SinkFilterTest, SlowConsumerHoldsTheSenderBack) {
    sink->SetSampleDelay(30);
    ASSERT_EQ(S_OK, sink->Pause());
    pin()->NewSegment(0, 1, 1.0);
    const auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(S_OK, source.Deliver(input(), At(i, i + 1)));
    // Three samples at 30 ms each take at least 90 ms. There is no upper limit, since a sleep may
    // last longer on a busy machine.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(90));
}

// A sender's worker as an output pin runs it: take a buffer (waiting when none is
// free), deliver it, and stop at the first refusal or failed GetBuffer.
HRESULT PushUntilRefused(IMemAllocator* alloc, IMemInputPin* pin, std::atomic<int>* delivered) {
    // The bound ends the loop with S_OK if the sink never refuses, which no case expects, so the
    // test fails instead of running on.
    for (int i = 0; i < 100; ++i) {
        // Declared inside the loop so that the worker drops its reference after each delivery.
        // Only the sink's hold then keeps a buffer out of the pool.
        CComRef<IMediaSample> s;
        HRESULT hr = alloc->GetBuffer(s.Out(), nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        REFERENCE_TIME start = i;
        REFERENCE_TIME stop = i + 1;
        s->SetTime(&start, &stop);
        s->SetActualDataLength(1);
        hr = pin->Receive(s.Get());
        // Compared with S_OK and not tested with FAILED, because the S_FALSE of a flush is a
        // success code and must stop the worker too.
        if (hr != S_OK) return hr;
        ++*delivered;
    }
    return S_OK;
}

// A sink that keeps samples drains the sender's pool: the worker then waits in
// GetBuffer, and each of these ends the wait as a filter's Stop or seek relies on.
TEST_F(SinkFilterTest, HeldSamplesStarveTheSenderUntilReleased) {
    // workerEnds shows where the worker stopped. After BeginFlush or Stop it gets a buffer again
    // and Receive refuses the sample. After Decommit the waiting GetBuffer fails and Receive is
    // not reached.
    struct Case {
        const char* name;
        std::function<void(CSinkFilter*, IMemAllocator*)> release;
        HRESULT workerEnds;
    };
    const Case cases[] = {
        {"BeginFlush", [](CSinkFilter* f, IMemAllocator*) { f->InputPin()->BeginFlush(); }, S_FALSE},
        {"Stop", [](CSinkFilter* f, IMemAllocator*) { f->Stop(); }, VFW_E_WRONG_STATE},
        {"Decommit", [](CSinkFilter*, IMemAllocator* a) { a->Decommit(); }, VFW_E_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two buffers against two held samples: deliveries 0 and 1 succeed and stay with the sink,
        // so the third GetBuffer finds the pool empty. Each case has its own pool because one of
        // them decommits it.
        SampleSource pool(2);
        sink->Stop();
        sink->SetHoldSamples(2);
        ASSERT_EQ(S_OK, sink->Pause());
        pin()->NewSegment(0, 1, 1.0);
        std::atomic<int> delivered{0};
        // Declared after the pool and the counter, so its future, which waits for the thread when
        // destroyed, goes before the objects the thread uses.
        auto worker =
            std::async(std::launch::async, [&] { return PushUntilRefused(pool.alloc.Get(), input(), &delivered); });
        // The deadline ends the polling when the worker gets stuck early; the check after the loop
        // then reports it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (delivered < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        ASSERT_EQ(2, delivered.load());
        // Still running after 30 ms with two of 100 samples delivered: the worker is waiting for a
        // buffer.
        EXPECT_EQ(std::future_status::timeout, worker.wait_for(std::chrono::milliseconds(30)));
        EXPECT_EQ(2u, sink->HeldCount());
        c.release(sink, pool.alloc.Get());
        ASSERT_EQ(std::future_status::ready, worker.wait_for(std::chrono::seconds(5)));
        EXPECT_EQ(c.workerEnds, worker.get());
        // After Decommit the sink still holds both samples. They are let go here, before the pool
        // is destroyed at the end of the loop.
        sink->SetHoldSamples(0);
        // The records are not cleared between cases, so the two counts are compared: only a flush
        // that is still open gets its EndFlush.
        if (sink->CountCalls(SinkCallKind::BeginFlush) > sink->CountCalls(SinkCallKind::EndFlush)) pin()->EndFlush();
        sink->Stop();
    }
    EXPECT_THAT(sink->Violations(), IsEmpty());
}

}  // namespace
