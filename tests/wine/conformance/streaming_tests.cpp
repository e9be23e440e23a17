// Streaming to recording sinks: segments, sample times, end of stream, the flush of a
// seek while paused, Stop and Pause through the graph and on the filters directly,
// and a whole file played to sinks on both pins.
#include "conformance_tests.h"

namespace {

constexpr LONGLONG kDuration = 30300000;  // h263_mp3.flv: the end of its last audio tag
constexpr DWORD kWait = 10000;            // ms; a stream of this file takes a fraction of it

struct CStreams {
    CTestGraph g;
    CComRef<CSinkFilter> video;
    CComRef<CSinkFilter> audio;

    bool Build(CConformance& c, const char* t) {
        if (!c.checks.Hr(t, "graph with h263_mp3.flv", g.Build(c.library, c.media.File(L"h263_mp3.flv")), S_OK) ||
            !c.checks.Hr(t, "input connects", g.Connect(), S_OK))
            return false;
        HRESULT hr = S_OK;
        video = g.AddSink(L"Video", nullptr, &hr);
        if (!c.checks.Hr(t, "Video connects to a sink", hr, S_OK)) return false;
        audio = g.AddSink(L"Audio", nullptr, &hr);
        return c.checks.Hr(t, "Audio connects to a sink", hr, S_OK);
    }
    void Clear() {
        video->ClearRecords();
        audio->ClearRecords();
    }
};

// Each sink got its end of stream, and a run that started with the segment
// [start, stop). Sample times count from the segment's start; the first lies no later
// than firstBy (video after a seek from the key frame before).
void ExpectRun(CConformance& c, const char* t, const std::string& what, CSinkFilter* sink, const char* pin,
               REFERENCE_TIME start, REFERENCE_TIME stop, REFERENCE_TIME firstBy = 0) {
    const std::string n = what + ", " + pin;
    const bool ended = sink->WaitForEndOfStream(kWait);
    c.checks.Check(t, n + ": end of stream", ended, std::to_string(sink->EndOfStreamCount()));
    const std::vector<SinkSegment> segments = sink->Segments();
    if (!c.checks.Check(t, n + ": a segment", !segments.empty(), std::to_string(segments.size()))) return;
    const SinkSegment& s = segments.front();
    c.checks.Check(
        t, n + ": NewSegment(" + std::to_string(start) + ", " + std::to_string(stop) + ", 1.0)",
        s.start == start && s.stop == stop && s.rate == 1.0,
        "NewSegment(" + std::to_string(s.start) + ", " + std::to_string(s.stop) + ", " + std::to_string(s.rate) + ")");
    const std::vector<SinkSample> samples = sink->Samples();
    if (!c.checks.Check(t, n + ": samples", !samples.empty(), std::to_string(samples.size()))) return;
    const SinkSample& first = samples.front();
    const SinkSample& last = samples.back();
    c.checks.Check(t, n + ": first sample no later than " + std::to_string(firstBy),
                   first.HasTime() && first.start <= firstBy, std::to_string(first.start));
    c.checks.Check(t, n + ": first sample a sync point", first.syncPoint, first.syncPoint ? "sync" : "not sync");
    c.checks.Check(t, n + ": last sample before the stop", last.HasTime() && last.start < stop - start,
                   std::to_string(last.start));
    const std::vector<std::string> broken = sink->Violations();
    c.checks.Check(t, n + ": stream rules kept", broken.empty(), broken.empty() ? "none broken" : broken.front());
}

// The first calls of a run after a seek while paused: the flush, then the new segment.
void ExpectFlushFirst(CConformance& c, const char* t, CSinkFilter* sink, const char* pin) {
    const std::vector<SinkCall> calls = sink->Calls();
    const bool ok = calls.size() >= 3 && calls[0].kind == SinkCallKind::BeginFlush &&
                    calls[1].kind == SinkCallKind::EndFlush && calls[2].kind == SinkCallKind::NewSegment;
    c.checks.Check(t, std::string("seek while paused, ") + pin + ": BeginFlush, EndFlush, NewSegment first", ok,
                   std::to_string(calls.size()) + " calls, first kind " +
                       (calls.empty() ? "none" : std::to_string(static_cast<int>(calls[0].kind))));
}

LONGLONG Current(IMediaSeeking* s) {
    LONGLONG current = -1;
    s->GetCurrentPosition(&current);
    return current;
}

}  // namespace

void TestStreaming(CConformance& c) {
    const char* t = "test_streaming";
    CStreams s;
    if (!s.Build(c, t)) return;
    CComRef<IMediaSeeking> seeking = s.g.Seeking(L"Video");
    c.checks.Hr(t, "graph Pause", s.g.control->Pause(), S_OK);
    ExpectRun(c, t, "first run", s.video.Get(), "Video", 0, kDuration, 250000);  // the first frame at 25 ms
    ExpectRun(c, t, "first run", s.audio.Get(), "Audio", 0, kDuration);
    c.checks.Value(t, "current position after the run: the start", Current(seeking.Get()), 0);

    s.Clear();
    LONGLONG start = 1000000, stop = 3000000;
    c.checks.Hr(t, "SetPositions(100 ms, 300 ms) on the Video pin while paused",
                seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning),
                S_OK);
    ExpectRun(c, t, "after the seek", s.video.Get(), "Video", start, stop);
    ExpectRun(c, t, "after the seek", s.audio.Get(), "Audio", start, stop);
    ExpectFlushFirst(c, t, s.video.Get(), "Video");
    ExpectFlushFirst(c, t, s.audio.Get(), "Audio");
    c.checks.Value(t, "current position after the seek's run: its start", Current(seeking.Get()), start);

    s.Clear();
    c.checks.Hr(t, "graph Stop", s.g.control->Stop(), S_OK);
    c.checks.Hr(t, "graph Pause", s.g.control->Pause(), S_OK);
    ExpectRun(c, t, "graph Stop, Pause", s.video.Get(), "Video", start, stop);
    ExpectRun(c, t, "graph Stop, Pause", s.audio.Get(), "Audio", start, stop);

    s.Clear();
    c.checks.Hr(t, "filter Stop", s.g.filter->Stop(), S_OK);
    s.video->Stop();
    s.audio->Stop();
    s.video->Pause();
    s.audio->Pause();
    c.checks.Hr(t, "filter Pause", s.g.filter->Pause(), S_OK);
    ExpectRun(c, t, "filter Stop, Pause", s.video.Get(), "Video", start, stop);
    ExpectRun(c, t, "filter Stop, Pause", s.audio.Get(), "Audio", start, stop);

    // A seek to 1.5 s with the stop at 2.5 s, then Stop and Pause through the graph.
    s.Clear();
    start = 15000000;
    stop = 25000000;
    c.checks.Hr(t, "SetPositions(1.5 s, 2.5 s) on the Audio pin while paused",
                s.g.Seeking(L"Audio")->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                                    AM_SEEKING_AbsolutePositioning),
                S_OK);
    // Both runs end before the records are cleared: a sample of a run still going
    // would otherwise land among the next run's.
    ExpectRun(c, t, "after the second seek", s.video.Get(), "Video", start, stop);
    ExpectRun(c, t, "after the second seek", s.audio.Get(), "Audio", start, stop);
    s.Clear();
    c.checks.Hr(t, "graph Stop", s.g.control->Stop(), S_OK);
    c.checks.Hr(t, "graph Pause", s.g.control->Pause(), S_OK);
    ExpectRun(c, t, "second seek, graph Stop, Pause", s.video.Get(), "Video", start, stop);
    ExpectRun(c, t, "second seek, graph Stop, Pause", s.audio.Get(), "Audio", start, stop);
    c.checks.Hr(t, "graph Stop at the end", s.g.control->Stop(), S_OK);
}

void TestWholeFile(CConformance& c) {
    const char* t = "test_whole_file";
    CStreams s;
    if (!s.Build(c, t)) return;
    c.checks.Hr(t, "graph Run", s.g.control->Run(), S_OK);
    // The sinks are no renderers to the graph (no IMediaSeeking): the end is theirs.
    for (CSinkFilter* sink : {s.video.Get(), s.audio.Get()}) {
        const bool ended = sink->WaitForEndOfStream(kWait);
        c.checks.Check(t, std::string(sink == s.video.Get() ? "Video" : "Audio") + " end of stream", ended,
                       std::to_string(sink->EndOfStreamCount()));
    }
    struct Stream {
        const char* pin;
        CSinkFilter* sink;
        size_t samples;  // tags of the stream (tests/media/h263_mp3.packets.csv)
    };
    for (const Stream& k : {Stream{"Video", s.video.Get(), 75}, Stream{"Audio", s.audio.Get(), 116}}) {
        const std::string n = k.pin;
        const std::vector<SinkSample> samples = k.sink->Samples();
        c.checks.Value(t, n + " samples, one per tag", static_cast<LONGLONG>(samples.size()),
                       static_cast<LONGLONG>(k.samples));
        bool ordered = true;
        for (size_t i = 1; i < samples.size(); ++i) ordered = ordered && samples[i].start >= samples[i - 1].start;
        c.checks.Check(t, n + " sample times in order", ordered, std::to_string(samples.size()) + " samples");
        c.checks.Value(t, n + " end of stream once", static_cast<LONGLONG>(k.sink->EndOfStreamCount()), 1);
        const std::vector<SinkSegment> segments = k.sink->Segments();
        c.checks.Check(
            t, n + " one segment [0, duration)",
            segments.size() == 1 && segments[0].start == 0 && segments[0].stop == kDuration,
            segments.empty() ? "none" : std::to_string(segments[0].start) + ", " + std::to_string(segments[0].stop));
        const std::vector<std::string> broken = k.sink->Violations();
        c.checks.Check(t, n + " stream rules kept", broken.empty(), broken.empty() ? "none broken" : broken.front());
    }
    c.checks.Hr(t, "graph Stop", s.g.control->Stop(), S_OK);
}
