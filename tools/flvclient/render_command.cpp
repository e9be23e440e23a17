// RenderFile and playing what it built: the path every DirectShow player takes.
#include "tools/flvclient/client_commands.h"
#include "tools/flvclient/client_options.h"
#include "tools/flvclient/graph_chain.h"
#include "tools/flvclient/graph_events.h"
#include "tools/flvgraph/com_util.h"

#include <dmodshow.h>
#include <dmoreg.h>

#include <cstdio>

namespace {

// REFERENCE_TIME counts units of 100 ns.
const REFERENCE_TIME kUnitsPerSecond = 10000000;
// After Run, the graph plays this long before a seek while running.
const DWORD kPlayBeforeSeekMs = 300;

int Refused(const char* call, HRESULT hr) {
    fprintf(stderr, "flvclient: %s failed (%s)\n", call, HresultText(hr).c_str());
    return 1;
}

// Takes the first pin of the wanted direction in the filter's own order, connected or not. The
// result is empty when there is none or the pins cannot be listed.
CComRef<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION want) {
    CComRef<IEnumPins> pins;
    CComRef<IPin> pin;
    if (FAILED(filter->EnumPins(pins.Out()))) return pin;
    while (pins->Next(1, pin.Out(), nullptr) == S_OK) {
        PIN_DIRECTION dir;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == want) return pin;
    }
    // The variable may still hold the last pin looked at, which has the wrong direction; a caller
    // would take it for a match.
    pin.Reset();
    return pin;
}

// The MP3 decoder DMO, {bbeea841-0a63-4f52-a7ab-a9b3a84ed38a}.
const CLSID kMp3DecoderDmo = {0xbbeea841, 0x0a63, 0x4f52, {0xa7, 0xab, 0xa9, 0xb3, 0xa8, 0x4e, 0xd3, 0x8a}};

// The audio decoder of an application that prefers one: it asks the graph to connect
// the file to that decoder, and intelligent connect finds the demultiplexer between.
[[nodiscard]] HRESULT CreateDecoder(const ClientOptions& o, CComRef<IBaseFilter>& decoder) {
    if (o.acm)
        return CoCreateInstance(CLSID_ACMWrapper, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(decoder.Out()));
    // The wrapper is generic until Init tells it which DMO to host, so Init has to succeed before
    // the filter joins the graph and is asked for its pins.
    HRESULT hr = CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(decoder.Out()));
    CComRef<IDMOWrapperFilter> wrapper;
    if (SUCCEEDED(hr)) hr = decoder.As(&wrapper, IID_IDMOWrapperFilter);
    if (SUCCEEDED(hr)) hr = wrapper->Init(kMp3DecoderDmo, DMOCATEGORY_AUDIO_DECODER);
    return hr;
}

// RenderThroughDecoder adds the filter under this name and DecoderInUse finds it again by the same
// name, so both must take it from here.
const wchar_t* DecoderName(const ClientOptions& o) { return o.acm ? L"ACM Wrapper" : L"MP3 Decoder DMO"; }

// The decoder is added to the graph before the source, so no other filter can already have its
// name. Every step runs only if the one before it succeeded, and the first failure is what the
// caller gets.
[[nodiscard]] HRESULT RenderThroughDecoder(IGraphBuilder* graph, const ClientOptions& o) {
    CComRef<IBaseFilter> decoder;
    HRESULT hr = CreateDecoder(o, decoder);
    if (SUCCEEDED(hr)) hr = graph->AddFilter(decoder.Get(), DecoderName(o));
    CComRef<IBaseFilter> source;
    if (SUCCEEDED(hr)) hr = graph->AddSourceFilter(o.file.c_str(), o.file.c_str(), source.Out());
    if (FAILED(hr)) return hr;
    CComRef<IPin> out = FirstPin(source.Get(), PINDIR_OUTPUT);
    CComRef<IPin> decoderIn = FirstPin(decoder.Get(), PINDIR_INPUT);
    CComRef<IPin> decoderOut = FirstPin(decoder.Get(), PINDIR_OUTPUT);
    if (!out || !decoderIn || !decoderOut) return E_UNEXPECTED;
    // Connect may put further filters between the two pins, which is how the demultiplexer gets
    // in. Afterwards only the decoder's output is rendered; no call here renders another pin, such
    // as a video output.
    hr = graph->Connect(out.Get(), decoderIn.Get());
    return SUCCEEDED(hr) ? graph->Render(decoderOut.Get()) : hr;
}

// One connected pin is enough, input or output. A decoder that is missing from the graph or has no
// connection gives false.
bool DecoderInUse(IFilterGraph* graph, const ClientOptions& o) {
    CComRef<IBaseFilter> decoder;
    if (FAILED(graph->FindFilterByName(DecoderName(o), decoder.Out()))) return false;
    CComRef<IEnumPins> pins;
    CComRef<IPin> pin;
    CComRef<IPin> peer;
    if (FAILED(decoder->EnumPins(pins.Out()))) return false;
    while (pins->Next(1, pin.Out(), nullptr) == S_OK)
        if (SUCCEEDED(pin->ConnectedTo(peer.Out()))) return true;
    return false;
}

// Runs a graph that is already built, as often as asked. Init must succeed first, because the
// other methods use the interfaces it fetches without testing them. A run that gets as far as the
// wait leaves the graph stopped, ready for the next position.
class Playback {
public:
    // The option parser allows at most 86400 seconds, which makes 86,400,000 ms and fits a DWORD.
    Playback(IGraphBuilder* graph, double timeoutSeconds)
        : graph_(graph), timeoutMs_(static_cast<DWORD>(timeoutSeconds * 1000)) {}

    HRESULT Init() {
        HRESULT hr = graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control_.Out()));
        if (SUCCEEDED(hr)) hr = graph_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events_.Out()));
        if (SUCCEEDED(hr)) hr = graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking_.Out()));
        return hr;
    }

    // Runs from the current position to EC_COMPLETE; seekTo >= 0 seeks there after a
    // short while of playing. Prints one "complete" line; 0, or the exit status.
    int RunToEnd(const char* what, double position, double seekTo) {
        // A negative position leaves the graph where it stands, which is the start of the file for
        // one just built.
        if (position >= 0) {
            HRESULT hr = SetPosition(position);
            if (FAILED(hr)) return Refused("IMediaSeeking::SetPositions before Run", hr);
        }
        DWORD begin = GetTickCount();
        HRESULT hr = control_->Run();
        if (FAILED(hr)) return Refused("IMediaControl::Run", hr);
        if (seekTo >= 0) {
            // The seek is meant to meet a graph that is already streaming. This pause counts in
            // the seconds printed, but not against the timeout, which starts with the wait below.
            Sleep(kPlayBeforeSeekMs);
            hr = SetPosition(seekTo);
            if (FAILED(hr)) return Refused("IMediaSeeking::SetPositions while running", hr);
        }
        std::string event;
        hr = WaitForComplete(events_.Get(), timeoutMs_, &event);
        double seconds = (GetTickCount() - begin) / 1000.0;
        REFERENCE_TIME now = 0;
        // Asked before Stop, so that it tells where the run ended and not what a stopped graph
        // reports.
        seeking_->GetCurrentPosition(&now);
        // EC_COMPLETE does not stop the graph by itself. Stopping ahead of the test below covers a
        // timeout or an abort as well.
        control_->Stop();
        // The calls were accepted but the run did not finish, hence status 3 and not the 1 that
        // Refused gives.
        if (FAILED(hr)) {
            printf("failed %s: %s (%s) after %.2f s\n", what, event.c_str(), HresultText(hr).c_str(), seconds);
            return 3;
        }
        printf("complete %s %.2f s position %.3f\n", what, seconds, static_cast<double>(now) / kUnitsPerSecond);
        return 0;
    }

    // A graph that cannot tell its duration prints no line, and the exit status is not affected.
    void PrintDuration() {
        REFERENCE_TIME duration = 0;
        if (SUCCEEDED(seeking_->GetDuration(&duration)))
            printf("duration %.3f\n", static_cast<double>(duration) / kUnitsPerSecond);
    }

private:
    HRESULT SetPosition(double seconds) {
        // Adding a half rounds to the nearest unit instead of cutting off; 2.5 s gives 25000000.5
        // and so 25000000. This holds for times from 0 up, and both calls are made only for those.
        REFERENCE_TIME at = static_cast<REFERENCE_TIME>(seconds * kUnitsPerSecond + 0.5);
        // Only the current position moves. The stop position is left alone, so no pointer is
        // needed for it.
        return seeking_->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    }

    IGraphBuilder* graph_;  // not owned, outlives the playback
    DWORD timeoutMs_;
    CComRef<IMediaControl> control_;
    CComRef<IMediaEvent> events_;
    CComRef<IMediaSeeking> seeking_;
};

// Builds the graph for the file and checks its chain; 0, or the exit status.
int Build(const ClientOptions& o, CComRef<IGraphBuilder>& graph) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(graph.Out()));
    if (FAILED(hr)) return Refused("creating the filter graph manager", hr);
    bool chosen = o.acm || o.dmo;
    hr = chosen ? RenderThroughDecoder(graph.Get(), o) : graph->RenderFile(o.file.c_str(), nullptr);
    // Printed for success and failure alike. A partial success such as VFW_S_PARTIAL_RENDER passes
    // the FAILED test, so this line is where it shows.
    printf("render %s\n", HresultText(hr).c_str());
    if (FAILED(hr)) return Refused(chosen ? "IGraphBuilder::Connect to the decoder" : "IGraphBuilder::RenderFile", hr);
    std::string fault = PrintChainAndCheck(graph.Get());
    if (!fault.empty()) {
        fprintf(stderr, "flvclient: %s\n", fault.c_str());
        return 3;
    }
    // The chain check ignores filters with nothing connected, so a decoder that was added but
    // bypassed would get through it.
    if (chosen && !DecoderInUse(graph.Get(), o)) {
        fprintf(stderr, "flvclient: the %s is not connected\n", Utf8(DecoderName(o)).c_str());
        return 3;
    }
    return 0;
}

}  // namespace

int RunRender(const Arguments& args) {
    ClientOptions o;
    std::string error;
    if (!ParseClientOptions(args, L"", &o, &error)) return UsageError(error);
    CComRef<IGraphBuilder> graph;
    return Build(o, graph);
}

int RunPlay(const Arguments& args) {
    ClientOptions o;
    std::string error;
    if (!ParseClientOptions(args, L"--acm --dmo --seek --seek-running --timeout", &o, &error)) return UsageError(error);
    CComRef<IGraphBuilder> graph;
    int status = Build(o, graph);
    if (status != 0) return status;
    // The playback keeps a plain pointer to the graph. Being declared after it, the playback is
    // destroyed first.
    Playback play(graph.Get(), o.timeoutSeconds);
    HRESULT hr = play.Init();
    if (FAILED(hr)) return Refused("the graph's control interfaces", hr);
    play.PrintDuration();
    status = play.RunToEnd("run", -1, -1);
    if (status == 0 && o.seek >= 0) status = play.RunToEnd("stop-seek-run", o.seek, -1);
    // Starts from 0 again because the earlier run ended elsewhere. With --seek-running 5 the graph
    // plays about 300 ms from the start, then jumps to 5 s and plays on to the end.
    if (status == 0 && o.seekRunning >= 0) status = play.RunToEnd("seek-while-running", 0, o.seekRunning);
    return status;
}
