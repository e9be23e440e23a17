// IMediaSeeking on the output pins (and the same answers from the filter object's
// own): capabilities, time formats, conversions, positions with every positioning
// flag, rate, the available range.
#include "conformance_tests.h"

namespace {

// h263_mp3.flv: its last audio tag (3004 ms) ends at 3.030 s, past the metadata's 3.025 s.
constexpr LONGLONG kDuration = 30300000;
// In the 100 ns units of media time, like kDuration: 10000000 / 25 = 400000, or 40 ms a frame.
constexpr LONGLONG kFrame = 400000;  // 25 frames per second

// Both members start at -1, which no check below expects, so a position that was never written
// shows up as a mismatch.
struct CPositions {
    LONGLONG current = -1;
    LONGLONG stop = -1;
};

// The HRESULT of GetPositions is dropped: a call that writes nothing leaves -1 behind and fails
// the value checks of the caller. The numbers are in the time format in force at the moment of the
// call, so 25 can mean 25 frames or 25 units of 100 ns.
CPositions Positions(IMediaSeeking* s) {
    CPositions p;
    s->GetPositions(&p.current, &p.stop);
    return p;
}

// Runs the same checks on whichever object it is given; face only prefixes the check names, so
// that a failure tells the pin from the filter object.
void Capabilities(CConformance& c, const char* t, const std::string& face, IMediaSeeking* s) {
    DWORD caps = 0;
    c.checks.Hr(t, face + " GetCapabilities", s->GetCapabilities(&caps), S_OK);
    // 0x37 = 0x1 + 0x2 + 0x4 (seek absolute, forwards, backwards) + 0x10 (stop position) + 0x20
    // (duration); 0x8 would be CanGetCurrentPos.
    c.checks.Check(t, face + " capabilities 0x37 (no CanGetCurrentPos)", caps == 0x37, Hex(caps));
    struct Case {
        DWORD asked;
        HRESULT hr;
        DWORD after;
    };
    // S_OK means that all the asked bits are there, S_FALSE only some, E_FAIL none. The second
    // case asks 0x1 | 0x8 = 0x9 and gets back 0x1, the part that is supported. An empty mask
    // counts as none, not as all.
    for (const Case& k : {Case{AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards, S_OK, 0x3},
                          Case{AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetCurrentPos, S_FALSE, 0x1},
                          Case{AM_SEEKING_CanGetCurrentPos, E_FAIL, 0}, Case{0, E_FAIL, 0}}) {
        // CheckCapabilities overwrites its argument with the bits it found, so the mask is loaded
        // anew for each case, while k.asked stays intact for the check names.
        caps = k.asked;
        const HRESULT hr = s->CheckCapabilities(&caps);
        c.checks.Hr(t, face + " CheckCapabilities(" + Hex(k.asked) + ")", hr, k.hr);
        c.checks.Check(t, face + " CheckCapabilities(" + Hex(k.asked) + ") leaves " + Hex(k.after), caps == k.after,
                       Hex(caps));
    }
}

}  // namespace

// The steps build on each other: each SetPositions starts from the positions and the time format
// that the steps before it left, so moving or removing one changes the numbers expected further
// down. The graph is neither run nor paused here, so the current position is expected to be the
// start that was last set.
void TestSeeking(CConformance& c) {
    const char* t = "test_seeking";
    CTestGraph g;
    if (FAILED(g.Build(c.library, c.media.File(L"h263_mp3.flv"))) ||
        !c.checks.Hr(t, "input connects", g.Connect(), S_OK))
        return;
    CComRef<IMediaSeeking> s = g.Seeking(L"Video");
    CComRef<IMediaSeeking> own;
    g.filter.As(&own, IID_IMediaSeeking);
    if (!c.checks.Check(t, "Video pin IMediaSeeking", bool(s), s ? "yes" : "no") || !own) return;
    Capabilities(c, t, "Video", s.Get());
    Capabilities(c, t, "filter object", own.Get());

    // supported holds the exact HRESULT because "no" is S_FALSE, a success code that SUCCEEDED
    // could not tell from S_OK.
    struct Format {
        const char* name;
        const GUID* format;
        HRESULT supported;
    };
    for (const Format& f :
         {Format{"BYTE", &TIME_FORMAT_BYTE, S_FALSE}, Format{"FIELD", &TIME_FORMAT_FIELD, S_FALSE},
          Format{"FRAME", &TIME_FORMAT_FRAME, S_OK}, Format{"MEDIA_TIME", &TIME_FORMAT_MEDIA_TIME, S_OK},
          Format{"SAMPLE", &TIME_FORMAT_SAMPLE, S_FALSE}}) {
        c.checks.Hr(t, std::string("IsFormatSupported(") + f.name + ")", s->IsFormatSupported(f.format), f.supported);
    }
    GUID format = GUID_NULL;
    c.checks.Hr(t, "QueryPreferredFormat", s->QueryPreferredFormat(&format), S_OK);
    c.checks.Check(t, "preferred format MEDIA_TIME", format == TIME_FORMAT_MEDIA_TIME, GuidText(format));
    c.checks.Hr(t, "GetTimeFormat", s->GetTimeFormat(&format), S_OK);
    c.checks.Check(t, "time format MEDIA_TIME", format == TIME_FORMAT_MEDIA_TIME, GuidText(format));
    c.checks.Hr(t, "IsUsingTimeFormat(MEDIA_TIME)", s->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    c.checks.Hr(t, "IsUsingTimeFormat(FRAME)", s->IsUsingTimeFormat(&TIME_FORMAT_FRAME), S_FALSE);
    // A refused format must leave media time in force: the duration and positions read next are
    // expected in 100 ns units.
    c.checks.Hr(t, "SetTimeFormat(SAMPLE)", s->SetTimeFormat(&TIME_FORMAT_SAMPLE), E_INVALIDARG);

    LONGLONG value = -1;
    c.checks.Hr(t, "GetDuration", s->GetDuration(&value), S_OK);
    c.checks.Value(t, "duration", value, kDuration);
    c.checks.Hr(t, "GetStopPosition", s->GetStopPosition(&value), S_OK);
    c.checks.Value(t, "stop position", value, kDuration);
    c.checks.Hr(t, "GetCurrentPosition", s->GetCurrentPosition(&value), S_OK);
    c.checks.Value(t, "current position", value, 0);
    CPositions p = Positions(s.Get());
    c.checks.Value(t, "GetPositions current", p.current, 0);
    c.checks.Value(t, "GetPositions stop", p.stop, kDuration);
    // Either pointer may be null when the caller wants only the other position.
    c.checks.Hr(t, "GetPositions(NULL, stop)", s->GetPositions(nullptr, &value), S_OK);
    LONGLONG earliest = -1, latest = -1;
    c.checks.Hr(t, "GetAvailable", s->GetAvailable(&earliest, &latest), S_OK);
    c.checks.Value(t, "available from", earliest, 0);
    c.checks.Value(t, "available to", latest, kDuration);

    // Frames and back: positions between two frames stay where they were.
    c.checks.Hr(t, "SetTimeFormat(FRAME)", s->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    c.checks.Hr(t, "GetTimeFormat in frames", s->GetTimeFormat(&format), S_OK);
    c.checks.Check(t, "time format FRAME", format == TIME_FORMAT_FRAME, GuidText(format));
    s->GetDuration(&value);
    // 30300000 / 400000 = 75.75, and the integer division expects 75, whole frames only.
    c.checks.Value(t, "duration in frames", value, kDuration / kFrame);
    c.checks.Hr(t, "SetTimeFormat(MEDIA_TIME)", s->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    s->GetStopPosition(&value);
    // 30300000 lies between frames 75 and 76. A stop converted to frames and back would return as
    // 75 * 400000 = 30000000.
    c.checks.Value(t, "stop after a frame-format round trip", value, kDuration);
    p = Positions(s.Get());
    c.checks.Value(t, "GetPositions stop after the round trip", p.stop, kDuration);

    // A null target or sourceFormat stands for the format in force, here media time. A result of
    // -1 means that the call must leave its output untouched.
    struct Conversion {
        const char* what;
        const GUID* target;
        LONGLONG source;
        const GUID* sourceFormat;
        HRESULT hr;
        LONGLONG result;
    };
    // 0x123456789a needs more than 32 bits, so a conversion that cut it to 32 would yield
    // 0x3456789a and fail. The frame cases use 20000000 / 400000 = 50 in both directions.
    for (const Conversion& k :
         {Conversion{"in force to in force", nullptr, 0x123456789a, nullptr, S_OK, 0x123456789a},
          Conversion{"MEDIA_TIME to MEDIA_TIME", &TIME_FORMAT_MEDIA_TIME, 0x123456789a, &TIME_FORMAT_MEDIA_TIME, S_OK,
                     0x123456789a},
          Conversion{"MEDIA_TIME to FRAME", &TIME_FORMAT_FRAME, 20000000, &TIME_FORMAT_MEDIA_TIME, S_OK, 50},
          Conversion{"FRAME to MEDIA_TIME", &TIME_FORMAT_MEDIA_TIME, 50, &TIME_FORMAT_FRAME, S_OK, 20000000},
          Conversion{"MEDIA_TIME to SAMPLE", &TIME_FORMAT_SAMPLE, 1, &TIME_FORMAT_MEDIA_TIME, E_INVALIDARG, -1}}) {
        LONGLONG target = -1;
        c.checks.Hr(t, std::string("ConvertTimeFormat ") + k.what,
                    s->ConvertTimeFormat(&target, k.target, k.source, k.sourceFormat), k.hr);
        c.checks.Value(t, std::string("ConvertTimeFormat ") + k.what + " result", target, k.result);
    }

    // Positions with every positioning flag.
    LONGLONG current = 15000000, stop = 25000000;
    c.checks.Hr(t, "SetPositions absolute",
                s->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning), S_OK);
    // Without AM_SEEKING_ReturnTime the arguments are input only.
    c.checks.Value(t, "no ReturnTime: current left alone", current, 15000000);
    p = Positions(s.Get());
    c.checks.Value(t, "current = start", p.current, 15000000);
    c.checks.Value(t, "stop", p.stop, 25000000);
    current = 12000000;
    stop = 26000000;
    c.checks.Hr(t, "SetPositions absolute with ReturnTime",
                s->SetPositions(&current, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, &stop,
                                AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime),
                S_OK);
    c.checks.Value(t, "ReturnTime current", current, 12000000);
    c.checks.Value(t, "ReturnTime stop", stop, 26000000);
    // Each offset applies to its own previous position: 12000000 + 1000000 = 13000000 for the
    // start, 26000000 - 1000000 = 25000000 for the stop.
    current = 1000000;
    stop = -1000000;
    c.checks.Hr(t, "SetPositions relative",
                s->SetPositions(&current, AM_SEEKING_RelativePositioning, &stop, AM_SEEKING_RelativePositioning), S_OK);
    p = Positions(s.Get());
    c.checks.Value(t, "relative start from the last start", p.current, 13000000);
    c.checks.Value(t, "relative stop", p.stop, 25000000);
    // An incremental stop counts from the start, not from the old stop: 13000000 + 5000000 =
    // 18000000, where a relative one would give 30000000. The start is not being set, so its
    // pointer may be null.
    stop = 5000000;
    c.checks.Hr(t, "SetPositions incremental stop",
                s->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_IncrementalPositioning), S_OK);
    p = Positions(s.Get());
    c.checks.Value(t, "incremental stop from the start", p.stop, 18000000);
    // 17 matches neither position in force, so a call that took the values in spite of
    // NoPositioning would show in the two checks after it.
    current = 17;
    stop = 17;
    const HRESULT none = s->SetPositions(&current, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_NoPositioning);
    c.checks.Check(t, "SetPositions without positioning -> S_OK or S_FALSE", none == S_OK || none == S_FALSE,
                   HrText(none));
    p = Positions(s.Get());
    c.checks.Value(t, "no positioning keeps the start", p.current, 13000000);
    c.checks.Value(t, "no positioning keeps the stop", p.stop, 18000000);
    // The modifier flags are combined with the positioning bits and must not disturb them. 5000000
    // is frame 12.5, and the start is expected back exactly, not moved to a key frame or a frame
    // boundary.
    current = 5000000;
    stop = kDuration;
    c.checks.Hr(
        t, "SetPositions with SeekToKeyFrame, Segment, NoFlush",
        s->SetPositions(&current, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame | AM_SEEKING_NoFlush,
                        &stop, AM_SEEKING_AbsolutePositioning | AM_SEEKING_Segment),
        S_OK);
    p = Positions(s.Get());
    c.checks.Value(t, "start with modifier flags", p.current, 5000000);
    // From here until media time is set again, positions go in and come out as frame numbers.
    c.checks.Hr(t, "SetTimeFormat(FRAME) for positions", s->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    current = 25;
    stop = 50;
    c.checks.Hr(t, "SetPositions in frames with ReturnTime",
                s->SetPositions(&current, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, &stop,
                                AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime),
                S_OK);
    // ReturnTime answers in media time whatever the format in force: 25 goes in and 25 * 400000 =
    // 10000000 comes out through the same variable, while GetPositions still says 25.
    c.checks.Value(t, "ReturnTime in frames gives media time (current)", current, 25 * kFrame);
    c.checks.Value(t, "ReturnTime in frames gives media time (stop)", stop, 50 * kFrame);
    p = Positions(s.Get());
    c.checks.Value(t, "current in frames", p.current, 25);
    // The values read through the filter object next are expected in media time. The seek was made
    // on the pin alone, so equal answers show that both interfaces report the same positions.
    s->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
    CPositions viaFilter = Positions(own.Get());
    c.checks.Value(t, "the filter object reports the pin's start", viaFilter.current, 25 * kFrame);
    c.checks.Value(t, "the filter object reports the pin's stop", viaFilter.stop, 50 * kFrame);

    double rate = 0;
    c.checks.Hr(t, "GetRate", s->GetRate(&rate), S_OK);
    c.checks.Check(t, "rate 1.0", rate == 1.0, std::to_string(rate));
    c.checks.Hr(t, "SetRate(2.0)", s->SetRate(2.0), S_OK);
    s->GetRate(&rate);
    // 1.0 and 2.0 are exact in binary, so comparing doubles with == is sound here.
    c.checks.Check(t, "rate 2.0", rate == 2.0, std::to_string(rate));
    c.checks.Hr(t, "SetRate(0)", s->SetRate(0.0), E_INVALIDARG);
    c.checks.Hr(t, "SetRate(-1)", s->SetRate(-1.0), E_INVALIDARG);
    c.checks.Hr(t, "SetRate(1.0)", s->SetRate(1.0), S_OK);

    // A file without video has no frames to count, and says so consistently.
    CTestGraph audio;
    if (FAILED(audio.Build(c.library, c.media.File(L"mp3_11025.flv"))) ||
        !c.checks.Hr(t, "mp3_11025.flv input connects", audio.Connect(), S_OK))
        return;
    CComRef<IMediaSeeking> a = audio.Seeking(L"Audio");
    if (!a) return;
    c.checks.Hr(t, "audio only: IsFormatSupported(FRAME)", a->IsFormatSupported(&TIME_FORMAT_FRAME), S_FALSE);
    // The same call gave S_OK on the file with video: the formats on offer depend on the streams
    // of the file, not on the filter alone.
    c.checks.Hr(t, "audio only: SetTimeFormat(FRAME)", a->SetTimeFormat(&TIME_FORMAT_FRAME), E_INVALIDARG);
    c.checks.Hr(t, "audio only: IsUsingTimeFormat(MEDIA_TIME)", a->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    // earliest and latest still hold the first file's range. Its end, 30300000, differs from the
    // 31080000 expected here, so a call that left latest unwritten would fail the check.
    c.checks.Hr(t, "audio only: GetAvailable", a->GetAvailable(&earliest, &latest), S_OK);
    // mp3_11025.flv: its last tag (3082 ms) ends at 3.108 s, past the metadata's 3.1 s.
    c.checks.Value(t, "audio only: available to", latest, 31080000);
}
