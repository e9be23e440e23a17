// The whole-filter run: every step's result is checked against what the filter may
// answer, the sinks check the stream rules on every call, and at the end every
// object of the library is gone, every reader reference and every sample is back.
#include "tests/fuzz/filter_run.h"

#include <algorithm>
#include <memory>

#include "com/com_ref.h"
#include "com/live_objects.h"
#include "demux/create_flv_dmx.h"
#include "formats/flv_guids.h"
#include "runtime/byte_source_filter.h"
#include "runtime/memory_byte_source.h"
#include "runtime/pin_helpers.h"
#include "runtime/runtime_graph.h"
#include "runtime/sink_filter.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

struct Sink {
    CComRef<CSinkFilter> filter;
    CComRef<IMemAllocator> allocator;  // the one the output pin chose
    size_t endsBefore = 0;             // end-of-stream count at the start of a phase
};

// Everything of one run; members go in reverse order, the graph (which removes and
// disconnects every filter) before the filters.
struct Run {
    CComRef<IAsyncReader> source;
    CComRef<CByteSourceFilter> sourceFilter;
    CComRef<IBaseFilter> dmx;
    std::vector<Sink> sinks;
    CComRef<CRuntimeGraph> graph;
    size_t abortsBefore = 0;
};

// The filter as the class factory hands it out: created with no reference, then
// asked for IBaseFilter.
HRESULT CreateFilter(CComRef<IBaseFilter>& dmx) {
    HRESULT created = S_OK;
    INonDelegatingUnknown* inner = CreateFlvDmx(nullptr, &created);
    if (inner == nullptr) return E_OUTOFMEMORY;
    inner->NonDelegatingAddRef();
    const HRESULT hr = FAILED(created)
                           ? created
                           : inner->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(dmx.Out()));
    inner->NonDelegatingRelease();
    return hr;
}

HRESULT Build(Run& run) {
    run.sourceFilter = CComRef<CByteSourceFilter>::Adopt(new CByteSourceFilter(run.source.Get(), MEDIASUBTYPE_KFLV));
    HRESULT hr = CreateFilter(run.dmx);
    if (FAILED(hr)) return hr;
    run.graph = CComRef<CRuntimeGraph>::Adopt(new CRuntimeGraph());
    hr = run.graph->AddFilter(run.sourceFilter.Get(), L"Source");
    if (SUCCEEDED(hr)) hr = run.graph->AddFilter(run.dmx.Get(), L"FLV Demultiplexer");
    return hr;
}

HRESULT ConnectInput(Run& run) {
    CComRef<IPin> input;
    HRESULT hr = FindPinByDirection(run.dmx.Get(), PINDIR_INPUT, true, input.Out());
    if (FAILED(hr)) return hr;
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Stream;
    mt.subtype = MEDIASUBTYPE_KFLV;
    return run.graph->ConnectDirect(run.sourceFilter->OutputPin(), input.Get(), &mt);
}

void ConnectOutputs(Run& run, FilterRunReport& report) {
    for (const CComRef<IPin>& pin : EnumeratePins(run.dmx.Get())) {
        if (PinDirection(pin.Get()) != PINDIR_OUTPUT) continue;
        ++report.outputPins;
        Sink sink;
        sink.filter = CComRef<CSinkFilter>::Adopt(new CSinkFilter());
        sink.filter->SetByteBudget(0);
        sink.filter->SetProbeUpstream(true);
        HRESULT hr = run.graph->AddFilter(sink.filter.Get(), nullptr);
        if (SUCCEEDED(hr)) hr = run.graph->ConnectDirect(pin.Get(), sink.filter->InputPin(), nullptr);
        report.outputConnects.push_back(hr);
        if (FAILED(hr)) continue;
        sink.allocator = CComRef<IMemAllocator>(sink.filter->NotifiedAllocator());
        ALLOCATOR_PROPERTIES props{};
        if (sink.allocator && SUCCEEDED(sink.allocator->GetProperties(&props)))
            report.bufferSizes.push_back(props.cbBuffer);
        run.sinks.push_back(std::move(sink));
    }
}

void StartPhase(Run& run) {
    for (Sink& sink : run.sinks) sink.endsBefore = sink.filter->EndOfStreamCount();
    run.abortsBefore = run.graph->CountEvents(EC_ERRORABORT);
}

// A phase ends when every sink has had its end of stream, or a run ended with an
// error report instead (no end of stream follows one).
bool PhaseEnded(Run& run) {
    size_t open = 0;
    for (Sink& sink : run.sinks) open += sink.filter->EndOfStreamCount() > sink.endsBefore ? 0 : 1;
    return open == 0 || run.graph->CountEvents(EC_ERRORABORT) - run.abortsBefore >= open;
}

// Waits on the end of stream of the first sink still open, a slice at a time, so
// that an error report ends the wait as well.
std::string WaitPhase(Run& run, const FilterRunOptions& options, const char* phase) {
    const DWORD slice = 10;
    for (DWORD waited = 0; !PhaseEnded(run); waited += slice) {
        FUZZ_CHECK(waited < options.phaseTimeoutMs, std::string(phase) + " did not end");
        for (Sink& sink : run.sinks) {
            if (sink.filter->EndOfStreamCount() > sink.endsBefore) continue;
            sink.filter->WaitForEndOfStream(slice, sink.endsBefore + 1);
            break;
        }
    }
    return {};
}

CComRef<IMediaSeeking> Seeking(Run& run) {
    CComRef<IMediaSeeking> seeking;
    run.dmx->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.Out()));
    return seeking;
}

// The frame time format counts frames of the average duration the scan measured
// from the file's timestamps, which a hostile file makes 0 or huge.
std::string SeekInFrames(Run& run, const FilterRunOptions& options, IMediaSeeking* seeking) {
    if (seeking->SetTimeFormat(&TIME_FORMAT_FRAME) != S_OK) return {};
    LONGLONG frames = 0;
    LONGLONG current = 0;
    seeking->GetDuration(&frames);
    seeking->GetCurrentPosition(&current);
    LONGLONG converted = 0;
    seeking->ConvertTimeFormat(&converted, &TIME_FORMAT_MEDIA_TIME, frames, &TIME_FORMAT_FRAME);
    LONGLONG third = frames / 3;
    StartPhase(run);
    const HRESULT hr = seeking->SetPositions(&third, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    std::string failure = hr == S_OK ? WaitPhase(run, options, "playback after the seek in frames") : "";
    const HRESULT back = seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
    FUZZ_CHECK(failure.empty(), failure);
    FUZZ_CHECK(back == S_OK, "SetTimeFormat(media time) returned " + HrText(back));
    return {};
}

std::string SeekAndChangeRate(Run& run, const FilterRunOptions& options, FilterRunReport& report) {
    CComRef<IMediaSeeking> seeking = Seeking(run);
    FUZZ_CHECK(seeking, "no IMediaSeeking");
    LONGLONG duration = 0;
    seeking->GetDuration(&duration);
    LONGLONG current = duration / 2;
    StartPhase(run);
    report.seek = seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    FUZZ_CHECK(report.seek == S_OK, "SetPositions returned " + HrText(report.seek));
    std::string failure = WaitPhase(run, options, "playback after the seek");
    if (!failure.empty()) return failure;
    StartPhase(run);
    report.rate = seeking->SetRate(2.0);
    FUZZ_CHECK(report.rate == S_OK, "SetRate returned " + HrText(report.rate));
    failure = WaitPhase(run, options, "playback after the rate change");
    if (!failure.empty()) return failure;
    // Back to the start without a flush: only loops still running see it, so there
    // is no end of stream to wait for.
    LONGLONG zero = 0;
    const HRESULT hr = seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning | AM_SEEKING_NoFlush, nullptr,
                                             AM_SEEKING_NoPositioning);
    FUZZ_CHECK(hr == S_OK, "SetPositions without flush returned " + HrText(hr));
    return SeekInFrames(run, options, seeking.Get());
}

std::string Play(Run& run, const FilterRunOptions& options, FilterRunReport& report) {
    StartPhase(run);
    report.pause = run.graph->Run(0);
    FUZZ_CHECK(report.pause == S_OK || report.pause == S_FALSE, "Run returned " + HrText(report.pause));
    std::string failure = WaitPhase(run, options, "playback");
    if (failure.empty() && options.seekAndRate) failure = SeekAndChangeRate(run, options, report);
    report.stop = run.graph->Stop();
    FUZZ_CHECK(failure.empty(), failure);
    FUZZ_CHECK(report.stop == S_OK, "Stop returned " + HrText(report.stop));
    return {};
}

std::string CheckSinks(Run& run, FilterRunReport& report) {
    for (Sink& sink : run.sinks) {
        report.samples += sink.filter->SampleCount();
        const std::vector<std::string> violations = sink.filter->Violations();
        FUZZ_CHECK(violations.empty(), violations.front());
    }
    return {};
}

std::string Drive(Run& run, const FilterRunOptions& options, FilterRunReport& report) {
    report.connect = ConnectInput(run);
    FUZZ_CHECK(IsDocumentedConnectResult(report.connect, options), "connection returned " + HrText(report.connect));
    if (FAILED(report.connect)) return {};
    ConnectOutputs(run, report);
    // A sample is one tag's payload, so no buffer needs to exceed the file (or the
    // size used when a codec header gives none).
    LONGLONG total = 0;
    LONGLONG available = 0;
    run.source->Length(&total, &available);
    for (LONG size : report.bufferSizes) {
        FUZZ_CHECK(size <= std::max<LONGLONG>(total, 8192), "buffers of " + std::to_string(size) + " bytes");
    }
    for (HRESULT hr : report.outputConnects) {
        // E_FAIL: the allocator cannot grant the buffers the stream needs.
        FUZZ_CHECK(hr == S_OK || hr == E_FAIL || hr == E_OUTOFMEMORY || hr == E_INVALIDARG,
                   "output connection returned " + HrText(hr));
    }
    std::string failure = Play(run, options, report);
    if (failure.empty()) failure = CheckSinks(run, report);
    for (const GraphEvent& event : run.graph->Events()) {
        if (event.code != EC_ERRORABORT) continue;
        const auto hr = static_cast<HRESULT>(event.param1);
        report.aborts.push_back(hr);
        if (failure.empty() && !IsDocumentedStreamError(hr, options)) failure = "a run reported " + HrText(hr);
    }
    return failure;
}

// Releases everything but the source, which must then hold only the references of
// the run and of its caller, and the pins' allocators, which must then hold only
// ours: every sample holds a reference on its allocator until it is back.
std::string TearDown(Run& run, LONG objectsBefore) {
    std::vector<CComRef<IMemAllocator>> allocators;
    for (Sink& sink : run.sinks) allocators.push_back(sink.allocator);
    run.graph.Reset();
    run.sinks.clear();
    run.dmx.Reset();
    run.sourceFilter.Reset();
    // Left: the caller's reference and the run's own.
    for (CComRef<IMemAllocator>& allocator : allocators) {
        if (!allocator) continue;
        allocator->AddRef();
        const ULONG held = allocator->Release();
        FUZZ_CHECK(held == 1, std::to_string(held - 1) + " references on an allocator left (samples not returned)");
    }
    allocators.clear();  // the pins' own pools are library objects as well
    FUZZ_CHECK(DmxLiveObjectCount() == objectsBefore,
               std::to_string(DmxLiveObjectCount() - objectsBefore) + " library objects left");
    run.source->AddRef();
    const ULONG references = run.source->Release();
    FUZZ_CHECK(references == 2, std::to_string(references - 2) + " reader references left");
    return {};
}

}  // namespace

bool IsDocumentedConnectResult(HRESULT hr, const FilterRunOptions& options) {
    if (options.InjectsFailure() && hr == options.failResult) return true;
    return hr == S_OK || hr == S_FALSE || hr == VFW_E_INVALID_FILE_FORMAT || hr == E_OUTOFMEMORY;
}

bool IsDocumentedStreamError(HRESULT hr, const FilterRunOptions& options) {
    if (options.InjectsFailure() && hr == options.failResult) return true;
    return hr == VFW_E_INVALID_FILE_FORMAT || hr == VFW_E_BUFFER_OVERFLOW;
}

FilterRunReport RunFilterOnReader(IAsyncReader* reader, const FilterRunOptions& options) {
    FilterRunReport report;
    const LONG objectsBefore = DmxLiveObjectCount();
    std::string failure;
    {
        Run run;
        run.source = CComRef<IAsyncReader>(reader);
        const HRESULT hr = Build(run);
        failure = SUCCEEDED(hr) ? Drive(run, options, report) : "set-up failed: " + HrText(hr);
        std::string leaks = TearDown(run, objectsBefore);
        if (failure.empty()) failure = leaks;
    }
    report.failure = failure;
    return report;
}

FilterRunReport RunFilterOnce(const std::vector<BYTE>& bytes, const FilterRunOptions& options) {
    CMemoryByteSource* source = nullptr;
    if (FAILED(CMemoryByteSource::Create(bytes, &source))) {
        FilterRunReport report;
        report.failure = "no memory source";
        return report;
    }
    if (options.failCall > 0) source->FailCall(options.failCall, options.failResult);
    if (options.failBegin < options.failEnd) source->FailRange(options.failBegin, options.failEnd, options.failResult);
    FilterRunReport report = RunFilterOnReader(source, options);
    report.reads = source->ReadCount();
    source->Release();
    return report;
}
