// The position state through a minimal filter: frames of a given length, a fixed
// duration and current position, and a record of UpdateCurrentPosition calls.
#include "demux/dmx_seeking.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The largest 64-bit value, equal to the stop a new CDmxSeeking holds. It stands for "no stop set"
// until Reset or SetPositions replaces it.
constexpr LONGLONG kNoStop = 0x7FFFFFFFFFFFFFFFLL;

// The duration, the results and the stopped state are public fields a test sets directly. updates
// shows whether a request reached the streams and with which flush value.
class CTestSeeking : public CDmxSeeking {
public:
    // avgTimePerFrame 0: no video stream, so no frame format.
    explicit CTestSeeking(REFERENCE_TIME avgTimePerFrame) : avg_(avgTimePerFrame) {}

    // The objects live on the tests' stacks, so the counts are constants and Release must not
    // delete anything.
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Answers in the format in force, as IMediaSeeking expects: the default duration is 125000000
    // in media time and 312 in frames of 400000. With the frame format in force it depends on
    // TimeToFrames, and so fails without a video stream.
    STDMETHODIMP GetDuration(LONGLONG* duration) override {
        if (!duration) return E_POINTER;
        if (IsMediaTimeFormat()) {
            *duration = durationTime;
            return S_OK;
        }
        return TimeToFrames(durationTime, duration);
    }
    // Reports the start as the current position, in the format in force. The delivered position is
    // ignored, so a test can tell the two apart. A failing currentResult returns before the output
    // is written.
    STDMETHODIMP GetCurrentPosition(LONGLONG* position) override {
        if (!position) return E_POINTER;
        if (FAILED(currentResult)) return currentResult;
        return GetStartPosition(position);
    }
    // The call is recorded before the result is returned, so an update that fails still counts in
    // updates.
    HRESULT UpdateCurrentPosition(BOOL flush) override {
        updates.push_back(flush);
        return updateResult;
    }
    // Without a video stream this still succeeds and hands the number back unchanged; only
    // TimeToFrames reports that frames do not exist. The refusals expected with a frame length of
    // 0 therefore rest on TimeToFrames.
    HRESULT FramesToTime(LONGLONG frames, REFERENCE_TIME* time) override {
        *time = avg_ ? frames * avg_ : frames;
        return S_OK;
    }
    // The division drops the part of a frame: 10100000 / 400000 gives 25, and converting back
    // gives 10000000. The round-trip test relies on this loss to notice a position that was stored
    // in frames.
    HRESULT TimeToFrames(REFERENCE_TIME time, LONGLONG* frames) override {
        if (!avg_) return E_NOTIMPL;
        *frames = time / avg_;
        return S_OK;
    }
    // Called with the positions lock held, so it only reads a plain field and takes no lock.
    BOOL StreamsStopped() override { return stopped; }
    // ResetPositions is protected; this lets a test play the part of a new connection.
    void Reset() { ResetPositions(); }

    // In 100 ns units, 12.5 s. At 400000 per frame that is 312.5 frames, so the frame count also
    // shows the rounding down.
    REFERENCE_TIME durationTime = 125000000;
    HRESULT currentResult = S_OK;
    HRESULT updateResult = S_OK;
    BOOL stopped = TRUE;
    std::vector<BOOL> updates;

private:
    REFERENCE_TIME avg_;
};

// Reads the start in the format in force, so the same position can appear as 20000000 or as 50. A
// failed read is reported but the test goes on with 0.
LONGLONG Start(CTestSeeking& s) {
    LONGLONG start = 0;
    EXPECT_EQ(S_OK, s.GetStartPosition(&start));
    return start;
}

LONGLONG Stop(CTestSeeking& s) {
    LONGLONG stop = 0;
    EXPECT_EQ(S_OK, s.GetStopPosition(&stop));
    return stop;
}

TEST(DmxSeeking, NewObjectHoldsMediaTimeNoStopAndRateOne) {
    CTestSeeking s(400000);
    GUID format = GUID_NULL;
    EXPECT_EQ(S_OK, s.GetTimeFormat(&format));
    EXPECT_EQ(TIME_FORMAT_MEDIA_TIME, format);
    EXPECT_EQ(kNoStop, Stop(s));
    EXPECT_EQ(0, Start(s));
    double rate = 0;
    EXPECT_EQ(S_OK, s.GetRate(&rate));
    EXPECT_EQ(1.0, rate);
    // Until here the stop is the constructor's value; the reset replaces it with what GetDuration
    // returns.
    s.Reset();
    EXPECT_EQ(125000000, Stop(s));
}

TEST(DmxSeeking, Capabilities) {
    CTestSeeking s(0);
    DWORD caps = 0;
    EXPECT_EQ(S_OK, s.GetCapabilities(&caps));
    EXPECT_EQ(0x37u, caps);  // no CanGetCurrentPos
    struct Case {
        DWORD asked;
        HRESULT hr;
        DWORD after;
    };
    // The answer is the asked bits masked with 0x37: S_OK when all of them remain, S_FALSE when
    // some do, E_FAIL when none do. For example 0x141 & 0x37 leaves 0x01, hence S_FALSE. Asking
    // for nothing also leaves nothing and fails.
    for (const Case& c :
         {Case{0x37, S_OK, 0x37}, Case{0x05, S_OK, 0x05}, Case{0x7F, S_FALSE, 0x37}, Case{0x40, E_FAIL, 0},
          Case{0x141, S_FALSE, 0x01}, Case{0x09, S_FALSE, 0x01}, Case{0x08, E_FAIL, 0}, Case{0, E_FAIL, 0}}) {
        // The argument is both question and answer, so it has to be loaded again for each case.
        caps = c.asked;
        EXPECT_EQ(c.hr, s.CheckCapabilities(&caps)) << c.asked;
        EXPECT_EQ(c.after, caps) << c.asked;
    }
    EXPECT_EQ(E_POINTER, s.GetCapabilities(nullptr));
    EXPECT_EQ(E_POINTER, s.CheckCapabilities(nullptr));
}

TEST(DmxSeeking, FormatQueries) {
    CTestSeeking s(400000);
    EXPECT_EQ(S_OK, s.IsFormatSupported(&TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(S_OK, s.IsFormatSupported(&TIME_FORMAT_FRAME));
    EXPECT_EQ(S_FALSE, s.IsFormatSupported(&TIME_FORMAT_NONE));
    EXPECT_EQ(E_POINTER, s.IsFormatSupported(nullptr));
    GUID format = GUID_NULL;
    EXPECT_EQ(S_OK, s.QueryPreferredFormat(&format));
    EXPECT_EQ(TIME_FORMAT_MEDIA_TIME, format);
    EXPECT_EQ(S_OK, s.IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(S_FALSE, s.IsUsingTimeFormat(&TIME_FORMAT_FRAME));
    EXPECT_EQ(E_POINTER, s.IsUsingTimeFormat(nullptr));
    EXPECT_EQ(E_POINTER, s.QueryPreferredFormat(nullptr));
    EXPECT_EQ(E_POINTER, s.GetTimeFormat(nullptr));
    EXPECT_EQ(E_POINTER, s.GetStopPosition(nullptr));
    EXPECT_EQ(E_POINTER, s.GetRate(nullptr));
    LONGLONG earliest = -1, latest = -1;
    EXPECT_EQ(S_OK, s.GetAvailable(&earliest, &latest));  // the whole file
    EXPECT_EQ(0, earliest);
    EXPECT_EQ(125000000, latest);
    EXPECT_EQ(S_OK, s.SetTimeFormat(&TIME_FORMAT_FRAME));
    EXPECT_EQ(S_OK, s.GetAvailable(&earliest, &latest));
    // The latest position follows the format in force: 125000000 / 400000 is 312.5, cut to 312.
    EXPECT_EQ(312, latest);
    EXPECT_EQ(E_POINTER, s.GetAvailable(&earliest, nullptr));
    EXPECT_EQ(E_POINTER, s.GetAvailable(nullptr, &latest));
    // E_NOTIMPL rather than E_POINTER: the missing feature is reported without regard to the
    // pointer.
    EXPECT_EQ(E_NOTIMPL, s.GetPreroll(nullptr));
}

TEST(DmxSeeking, FrameFormatConvertsStartAndStopBothWays) {
    CTestSeeking s(400000);
    LONGLONG start = 20000000;
    LONGLONG stop = 40000000;
    ASSERT_EQ(S_OK, s.SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning));
    EXPECT_EQ(S_OK, s.SetTimeFormat(&TIME_FORMAT_FRAME));
    EXPECT_EQ(S_OK, s.IsUsingTimeFormat(&TIME_FORMAT_FRAME));
    EXPECT_EQ(50, Start(s));
    EXPECT_EQ(100, Stop(s));
    // Setting the same format again must succeed and leave the values alone; a second conversion
    // would turn 50 into 0.
    EXPECT_EQ(S_OK, s.SetTimeFormat(&TIME_FORMAT_FRAME));  // already in force
    EXPECT_EQ(50, Start(s));

    REFERENCE_TIME mediaStart = 0, mediaStop = 0;
    double rate = 0;
    // S_FALSE because no positions have been recorded as used. The outputs are filled in all the
    // same, and in media time although frames are in force.
    EXPECT_EQ(S_FALSE, s.GetMediaTimePositions(&mediaStart, &mediaStop, &rate));
    EXPECT_EQ(20000000, mediaStart);
    EXPECT_EQ(40000000, mediaStop);

    EXPECT_EQ(S_OK, s.SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(20000000, Start(s));
    EXPECT_EQ(40000000, Stop(s));
    EXPECT_EQ(E_INVALIDARG, s.SetTimeFormat(&TIME_FORMAT_NONE));
    EXPECT_EQ(E_POINTER, s.SetTimeFormat(nullptr));
}

// Positions between two frames survive a trip through the frame format: the stop of
// a 3.025 s file must not become 3.000 s.
TEST(DmxSeeking, FormatRoundTripKeepsPositionsBetweenFrames) {
    CTestSeeking s(400000);
    s.durationTime = 30250000;
    s.Reset();
    // This is 25.25 frames. Had the format change stored whole frames, it would come back as
    // 10000000 and the stop as 30000000.
    LONGLONG start = 10100000;
    ASSERT_EQ(S_OK, s.SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    ASSERT_EQ(S_OK, s.SetTimeFormat(&TIME_FORMAT_FRAME));
    EXPECT_EQ(75, Stop(s));
    ASSERT_EQ(S_OK, s.SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(30250000, Stop(s));
    EXPECT_EQ(10100000, Start(s));
    LONGLONG current = 0, stop = 0;
    EXPECT_EQ(S_OK, s.GetPositions(&current, &stop));
    EXPECT_EQ(10100000, current);
    EXPECT_EQ(30250000, stop);
}

// Every face of the answer agrees: not supported, not settable, not convertible.
TEST(DmxSeeking, WithoutVideoTheFrameFormatIsRefused) {
    CTestSeeking s(0);
    EXPECT_EQ(S_FALSE, s.IsFormatSupported(&TIME_FORMAT_FRAME));
    EXPECT_EQ(E_INVALIDARG, s.SetTimeFormat(&TIME_FORMAT_FRAME));
    // The refused SetTimeFormat leaves the previous format in force.
    EXPECT_EQ(S_OK, s.IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME));
    // A value no conversion here would give, to show that a refused call leaves the target
    // unwritten.
    LONGLONG frames = -5;
    EXPECT_EQ(E_INVALIDARG, s.ConvertTimeFormat(&frames, &TIME_FORMAT_FRAME, 100, &TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(-5, frames);
}

TEST(DmxSeeking, ConvertTimeFormat) {
    CTestSeeking s(400000);
    const GUID* media = &TIME_FORMAT_MEDIA_TIME;
    const GUID* frame = &TIME_FORMAT_FRAME;
    struct Case {
        const GUID* target;
        LONGLONG source;
        const GUID* sourceFormat;
        HRESULT hr;
        LONGLONG result;
    };
    // A null format, as target or as source, means the format in force, here media time. Equal
    // formats pass the value through unchanged, so 77 and 9 come back as they went in. An
    // unsupported format on either side fails and leaves the target at -1.
    for (const Case& c :
         {Case{media, 50, frame, S_OK, 20000000}, Case{frame, 20000000, media, S_OK, 50},
          Case{frame, 20000000, nullptr, S_OK, 50}, Case{nullptr, 50, frame, S_OK, 20000000},
          Case{media, 77, nullptr, S_OK, 77}, Case{frame, 9, frame, S_OK, 9},
          Case{&TIME_FORMAT_NONE, 1, media, E_INVALIDARG, -1}, Case{media, 1, &TIME_FORMAT_NONE, E_INVALIDARG, -1}}) {
        LONGLONG target = -1;
        EXPECT_EQ(c.hr, s.ConvertTimeFormat(&target, c.target, c.source, c.sourceFormat)) << c.source;
        EXPECT_EQ(c.result, target) << c.source;
    }
    EXPECT_EQ(E_POINTER, s.ConvertTimeFormat(nullptr, media, 1, frame));
    // The formats are checked before the target pointer, so a bad format wins over a null target.
    EXPECT_EQ(E_INVALIDARG, s.ConvertTimeFormat(nullptr, &TIME_FORMAT_NONE, 1, frame));
}

// A relative start adds to the start in force: 1000 + 10000000 = 10001000. An incremental stop
// adds to the new start, not the old one: 10001000 + 20000000 = 30001000. A relative stop adds to
// the old stop: 90000000 - 1000 = 89999000. A refused start also discards the valid stop sent with
// it.
TEST(DmxSeeking, SetPositionsModes) {
    struct Case {
        const char* name;
        LONGLONG current;
        DWORD currentFlags;
        LONGLONG stop;
        DWORD stopFlags;
        HRESULT hr;
        LONGLONG start;
        LONGLONG newStop;
    };
    // Start 1000, stop 90000000 before each call, and 30000000 delivered so far: the
    // current position is the start, not what was delivered.
    const Case cases[] = {
        {"absolute start, stop kept", 50000000, AM_SEEKING_AbsolutePositioning, 0, 0, S_OK, 50000000, 90000000},
        {"relative start, incremental stop", 10000000, AM_SEEKING_RelativePositioning, 20000000,
         AM_SEEKING_IncrementalPositioning, S_OK, 10001000, 30001000},
        {"no positioning keeps the start", 7, AM_SEEKING_NoPositioning, 5, AM_SEEKING_AbsolutePositioning, S_OK, 1000,
         5},
        {"relative stop", 0, AM_SEEKING_NoPositioning, -1000, AM_SEEKING_RelativePositioning, S_OK, 1000, 89999000},
        {"incremental start refused", 5, AM_SEEKING_IncrementalPositioning, 5, AM_SEEKING_AbsolutePositioning,
         E_INVALIDARG, 1000, 90000000},
        {"key frame and segment bits change nothing", 8, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, 9,
         AM_SEEKING_AbsolutePositioning | AM_SEEKING_Segment, S_OK, 8, 9},
        {"wrap-around instead of overflow", 1, AM_SEEKING_AbsolutePositioning, kNoStop,
         AM_SEEKING_IncrementalPositioning, S_OK, 1, static_cast<LONGLONG>(0x8000000000000000ULL)},
    };
    for (const Case& c : cases) {
        // A fresh object for each case, so no case depends on the positions or the reported start
        // left by another.
        CTestSeeking s(400000);
        LONGLONG start = 1000, stop = 90000000;
        ASSERT_EQ(S_OK, s.SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning));
        // Were the relative start counted from the delivered position, that case would give
        // 40000000 instead of 10001000.
        s.SetCurrentPosition(30000000, 75);
        // Drops the update caused by the preparing call, so that the count below covers only the
        // call under test.
        s.updates.clear();
        LONGLONG current = c.current, stopValue = c.stop;
        EXPECT_EQ(c.hr, s.SetPositions(&current, c.currentFlags, &stopValue, c.stopFlags)) << c.name;
        EXPECT_EQ(c.start, Start(s)) << c.name;
        EXPECT_EQ(c.newStop, Stop(s)) << c.name;
        // A refused call must not disturb the streams, while an accepted one updates them exactly
        // once, even where the start does not move.
        EXPECT_EQ(SUCCEEDED(c.hr) ? 1u : 0u, s.updates.size()) << c.name;
    }
}

TEST(DmxSeeking, SetPositionsPointerRules) {
    CTestSeeking s(400000);
    LONGLONG value = 5;
    EXPECT_EQ(E_POINTER, s.SetPositions(nullptr, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    // ReturnTime needs somewhere to write, so it requires the pointer even when no position is
    // being set.
    EXPECT_EQ(E_POINTER, s.SetPositions(nullptr, AM_SEEKING_ReturnTime, nullptr, 0));
    // One missing pointer rejects the whole call, although the start alone would be acceptable.
    EXPECT_EQ(E_POINTER, s.SetPositions(&value, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_ReturnTime));
    EXPECT_TRUE(s.updates.empty());
    // With neither position used nor returned, both pointers may be null; the call still triggers
    // an update.
    EXPECT_EQ(S_OK, s.SetPositions(nullptr, AM_SEEKING_NoPositioning, nullptr, AM_SEEKING_NoPositioning));
    EXPECT_EQ(1u, s.updates.size());
}

TEST(DmxSeeking, SetPositionsFlushUnlessNoFlushAndPassesTheUpdateResult) {
    CTestSeeking s(400000);
    LONGLONG value = 5;
    EXPECT_EQ(S_OK, s.SetPositions(&value, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    EXPECT_EQ(S_OK, s.SetPositions(&value, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoFlush));
    // NoFlush counts in either flag word: the call above carries it with the stop, this one with
    // the start.
    EXPECT_EQ(S_OK, s.SetPositions(&value, AM_SEEKING_AbsolutePositioning | AM_SEEKING_NoFlush, nullptr, 0));
    s.updateResult = E_UNEXPECTED;
    EXPECT_EQ(E_UNEXPECTED, s.SetPositions(&value, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    // Repeating the same start still updates the streams every time; SetPositions itself does not
    // filter duplicates. The last entry belongs to the call whose update failed.
    EXPECT_EQ((std::vector<BOOL>{TRUE, FALSE, FALSE, TRUE}), s.updates);
}

TEST(DmxSeeking, ReturnTimeWritesMediaTime) {
    CTestSeeking s(400000);
    ASSERT_EQ(S_OK, s.SetTimeFormat(&TIME_FORMAT_FRAME));
    LONGLONG current = 50, stop = 10;
    // Inputs are read in the format in force but written back in media time: start 50 frames gives
    // 20000000, stop 50 + 10 = 60 frames gives 24000000. A caller cannot feed the returned values
    // back in while frames are in force.
    EXPECT_EQ(S_OK, s.SetPositions(&current, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, &stop,
                                   AM_SEEKING_IncrementalPositioning | AM_SEEKING_ReturnTime));
    EXPECT_EQ(20000000, current);
    EXPECT_EQ(24000000, stop);
    EXPECT_EQ(50, Start(s));
    EXPECT_EQ(60, Stop(s));
}

// A graph that keeps its own record of the position hands it back after every Stop
// (absolute, ReturnTime, the stop left alone); the record is stale once the start
// moved through a pin, so the start in force stays and is written back.
TEST(DmxSeeking, RepeatOfTheReportedStartKeepsTheStartInForce) {
    CTestSeeking s(400000);
    s.Reset();
    LONGLONG start = 1000000, stop = 3000000;
    ASSERT_EQ(S_OK, s.SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning));
    const DWORD resync = AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime;
    LONGLONG current = 0, none = 0;  // the graph's record: what it was last told, 0 at first
    // The value 0 equals the initial reported start, so this counts as a repeat, not as a seek to
    // 0. The start in force, 1000000, is written back and becomes the reported start.
    EXPECT_EQ(S_OK, s.SetPositions(&current, resync, &none, AM_SEEKING_NoPositioning));
    EXPECT_EQ(1000000, current);
    EXPECT_EQ(1000000, Start(s));
    EXPECT_EQ(3000000, Stop(s));
    EXPECT_EQ(S_OK, s.SetPositions(&current, resync, &none, AM_SEEKING_NoPositioning));  // the record, corrected
    EXPECT_EQ(1000000, Start(s));

    struct Case {
        const char* name;
        LONGLONG current;
        DWORD flags;
        DWORD stopFlags;
        BOOL stopped;
        LONGLONG start;
    };
    // Each after a pin moved the start to 2000000; 1000000 is the start last written back.
    const Case cases[] = {
        {"the repeat keeps the start", 1000000, resync, AM_SEEKING_NoPositioning, TRUE, 2000000},
        {"another position is a seek", 500000, resync, AM_SEEKING_NoPositioning, TRUE, 500000},
        {"without ReturnTime it is a seek", 1000000, AM_SEEKING_AbsolutePositioning, AM_SEEKING_NoPositioning, TRUE,
         1000000},
        {"with a stop it is a seek", 1000000, resync, AM_SEEKING_AbsolutePositioning, TRUE, 1000000},
        {"while paused or running it is a seek", 1000000, resync, AM_SEEKING_NoPositioning, FALSE, 1000000},
    };
    for (const Case& c : cases) {
        // A repeat is recognised only while the streams are stopped, so the flag is restored
        // before the preparing calls.
        s.stopped = TRUE;
        // Makes 1000000 the reported start whatever the previous case left: if it was already
        // reported this is a repeat of the same start, otherwise it is a seek there with
        // ReturnTime.
        ASSERT_EQ(S_OK, s.SetPositions(&(current = 1000000), resync, &none, AM_SEEKING_NoPositioning));
        // Stands for the seek through a pin. Without ReturnTime the reported start stays at
        // 1000000 while the start in force moves on, which is the stale record the cases need.
        ASSERT_EQ(S_OK, s.SetPositions(&(start = 2000000), AM_SEEKING_AbsolutePositioning, nullptr, 0));
        s.stopped = c.stopped;
        // The stop value equals the stop in force, so in the case with a stop it is the
        // positioning flag, not a changed value, that makes the call a seek.
        LONGLONG value = c.current, stopValue = 3000000;
        EXPECT_EQ(S_OK, s.SetPositions(&value, c.flags, &stopValue, c.stopFlags)) << c.name;
        EXPECT_EQ(c.start, Start(s)) << c.name;
    }
}

TEST(DmxSeeking, SetRate) {
    CTestSeeking s(0);
    EXPECT_EQ(E_INVALIDARG, s.SetRate(0.0));
    EXPECT_EQ(E_INVALIDARG, s.SetRate(-1.0));
    // The rate already in force is accepted without an update, so the streams are not flushed for
    // nothing.
    EXPECT_EQ(S_OK, s.SetRate(1.0));
    EXPECT_TRUE(s.updates.empty());
    EXPECT_EQ(S_OK, s.SetRate(2.0));
    EXPECT_EQ((std::vector<BOOL>{TRUE}), s.updates);
    double rate = 0;
    EXPECT_EQ(S_OK, s.GetRate(&rate));
    EXPECT_EQ(2.0, rate);
    s.updateResult = E_FAIL;
    // The new rate is stored before the streams follow and is not taken back when the update
    // fails. The huge value also shows that no upper limit is applied.
    EXPECT_EQ(E_FAIL, s.SetRate(1e300));
    EXPECT_EQ(S_OK, s.GetRate(&rate));
    EXPECT_EQ(1e300, rate);
}

TEST(DmxSeeking, UsedRecordMatchesOnlyTheSamePositionsAndRate) {
    CTestSeeking s(400000);
    REFERENCE_TIME start = 0, stop = 0;
    double rate = 0;
    // The positions and the rate are written even when the answer is S_FALSE, so a caller can
    // always go on to use them.
    EXPECT_EQ(S_FALSE, s.GetMediaTimePositions(&start, &stop, &rate));  // invalid at construction
    EXPECT_EQ(0, start);
    EXPECT_EQ(kNoStop, stop);
    EXPECT_EQ(1.0, rate);
    s.RecordUsedPositions(0, kNoStop, 1.0);
    EXPECT_EQ(S_OK, s.GetMediaTimePositions(&start, &stop, &rate));
    // This record and the next each differ from the state in force in a single value, the rate and
    // then the start, and either is enough for S_FALSE.
    s.RecordUsedPositions(0, kNoStop, 2.0);
    EXPECT_EQ(S_FALSE, s.GetMediaTimePositions(&start, &stop, &rate));
    s.RecordUsedPositions(1, kNoStop, 1.0);
    EXPECT_EQ(S_FALSE, s.GetMediaTimePositions(&start, &stop, &rate));
    s.RecordUsedPositions(0, kNoStop, 1.0);
    // Clearing outweighs equality: the recorded values still match, yet the next seek has to act
    // again.
    s.ClearUsedPositions();
    EXPECT_EQ(S_FALSE, s.GetMediaTimePositions(&start, &stop, &rate));
}

TEST(DmxSeeking, GetPositionsWritesTheCurrentOnlyWhenKnown) {
    CTestSeeking s(400000);
    LONGLONG start = 123;
    ASSERT_EQ(S_OK, s.SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    s.SetCurrentPosition(5000, 4);  // delivered: not the current position
    LONGLONG current = -1, stop = -1;
    EXPECT_EQ(S_OK, s.GetPositions(&current, &stop));
    EXPECT_EQ(123, current);
    EXPECT_EQ(kNoStop, stop);
    s.currentResult = E_UNEXPECTED;
    current = -1;
    // A failing GetCurrentPosition does not fail the call: the stop is still delivered and the
    // caller's current value stays as it was, so S_OK alone does not prove that current was
    // written.
    EXPECT_EQ(S_OK, s.GetPositions(&current, &stop));
    EXPECT_EQ(-1, current);
    // The current position is optional, the stop is not.
    EXPECT_EQ(S_OK, s.GetPositions(nullptr, &stop));
    EXPECT_EQ(E_POINTER, s.GetPositions(&current, nullptr));
}

}  // namespace
