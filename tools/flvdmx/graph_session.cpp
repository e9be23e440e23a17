#include "tools/flvdmx/graph_session.h"

#include <chrono>
#include <new>
#include <thread>

#include "com/media_type.h"
#include "demux/create_flv_dmx.h"
#include "formats/flv_guids.h"
#include "runtime/byte_source_filter.h"
#include "runtime/file_byte_source.h"
#include "runtime/pin_helpers.h"
#include "runtime/runtime_graph.h"
#include "tools/flvdmx/watchdog.h"

namespace {

using std::chrono::milliseconds;

// How long the pins may stay silent before the run counts as hung, and how long to
// let a pin that has not ended go on after another pin reported an error.
constexpr auto kSilenceLimit = std::chrono::seconds(20);
constexpr auto kAfterErrorGrace = milliseconds(300);
constexpr auto kPoll = milliseconds(20);
// How long a state change of the graph may take before the tool gives up on it.
constexpr auto kStateChangeLimit = std::chrono::seconds(30);

std::string Narrow(const std::wstring& wide) {
    std::string text;
    for (wchar_t c : wide) text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    return text;
}

// The output pin's first offered media type, as intelligent connect tries first.
[[nodiscard]] HRESULT FirstMediaType(IPin* pin, AM_MEDIA_TYPE** mt) {
    CComRef<IEnumMediaTypes> types;
    HRESULT hr = pin->EnumMediaTypes(types.Out());
    if (FAILED(hr)) return hr;
    ULONG fetched = 0;
    hr = types->Next(1, mt, &fetched);
    return hr == S_OK && fetched == 1 ? S_OK : VFW_E_NO_ACCEPTABLE_TYPES;
}

}  // namespace

CGraphSession::CGraphSession() = default;

CGraphSession::~CGraphSession() {
    if (graph_ != nullptr) static_cast<void>(graph_->Stop());
    outputs_.clear();
    seeking_.Reset();
    filterBase_.Reset();
    if (source_ != nullptr) source_->Release();
    if (graph_ != nullptr) graph_->Release();  // removes and releases the filters it holds
}

HRESULT CGraphSession::CreateFilters(const std::string& path) {
    CFileByteSource* file = nullptr;
    HRESULT hr = CFileByteSource::Open(path.c_str(), &file);
    if (FAILED(hr)) return E_ACCESSDENIED;  // the file cannot be read
    source_ = new (std::nothrow) CByteSourceFilter(file, MEDIASUBTYPE_KFLV);
    file->Release();
    graph_ = new (std::nothrow) CRuntimeGraph();
    HRESULT created = S_OK;
    filter_ = CreateFlvDmx(nullptr, &created);
    if (source_ == nullptr || graph_ == nullptr || filter_ == nullptr) return E_OUTOFMEMORY;
    if (FAILED(created)) return created;
    hr = filter_->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filterBase_.Out()));
    if (FAILED(hr)) return hr;
    hr = filterBase_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking_.Out()));
    if (FAILED(hr)) return hr;
    hr = graph_->AddFilter(source_, L"File Source");
    if (SUCCEEDED(hr)) hr = graph_->AddFilter(filterBase_.Get(), L"FLV Demultiplexer");
    return hr;
}

HRESULT CGraphSession::Open(const std::string& path) {
    path_ = path;
    HRESULT hr = CreateFilters(path);
    if (FAILED(hr)) return hr;
    CComRef<IPin> input;
    hr = FindPinByDirection(filterBase_.Get(), PINDIR_INPUT, true, input.Out());
    if (FAILED(hr)) return hr;
    // The FLV byte-stream type, as the file source offers it for a .flv file; with
    // the format left open, the source tries only the types that fit it, so what the
    // filter answered last is the reason for a refusal.
    AM_MEDIA_TYPE flv{};
    flv.majortype = MEDIATYPE_Stream;
    flv.subtype = MEDIASUBTYPE_KFLV;
    flv.formattype = GUID_NULL;
    hr = graph_->ConnectDirect(source_->OutputPin(), input.Get(), &flv);
    if (hr == VFW_E_NO_ACCEPTABLE_TYPES && FAILED(source_->OutputPin()->LastReceiveConnectionResult()))
        hr = source_->OutputPin()->LastReceiveConnectionResult();
    if (FAILED(hr)) return hr;
    return FindOutputs();
}

HRESULT CGraphSession::FindOutputs() {
    int number = 0;
    for (CComRef<IPin>& pin : EnumeratePins(filterBase_.Get())) {
        if (PinDirection(pin.Get()) == PINDIR_OUTPUT) {
            OutputPin out;
            out.pin = pin;
            out.name = Narrow(PinName(pin.Get()));
            out.number = number;
            outputs_.push_back(out);
        }
        ++number;
    }
    return S_OK;
}

OutputPin* CGraphSession::FindOutput(const std::string& name) {
    for (OutputPin& out : outputs_) {
        if (out.name == name) return &out;
    }
    return nullptr;
}

HRESULT CGraphSession::ConnectSink(OutputPin* output, ISinkStreamObserver* observer) {
    monitor_.SetObserver(observer);
    const int sinkIndex = static_cast<int>(output - outputs_.data());
    output->sink = CComRef<CSinkFilter>::Adopt(new (std::nothrow) CSinkFilter(L"In"));
    if (!output->sink) return output->connectResult = E_OUTOFMEMORY;
    output->sink->SetKeepRecords(false);
    output->sink->SetStreamObserver(&monitor_, sinkIndex);
    const std::wstring name(output->name.begin(), output->name.end());
    HRESULT hr = graph_->AddFilter(output->sink.Get(), (name + L" sink").c_str());
    AM_MEDIA_TYPE* mt = nullptr;
    if (SUCCEEDED(hr)) hr = FirstMediaType(output->pin.Get(), &mt);
    if (SUCCEEDED(hr)) hr = graph_->ConnectDirect(output->pin.Get(), output->sink->InputPin(), mt);
    DmxDeleteMediaType(mt);
    if (FAILED(hr)) {
        graph_->RemoveFilter(output->sink.Get());
        output->sink.Reset();
    }
    return output->connectResult = hr;
}

HRESULT CGraphSession::ApplyRequest(const PlayRequest& request) {
    if (request.hasRate) {
        const HRESULT hr = seeking_->SetRate(request.rate);
        if (FAILED(hr)) return hr;
    }
    if (!request.hasStart && !request.hasStop) return S_OK;
    LONGLONG start = request.start;
    LONGLONG stop = request.stop;
    return seeking_->SetPositions(&start, request.hasStart ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning,
                                  &stop, request.hasStop ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning);
}

void CGraphSession::ReportNewEvents(IGraphEventObserver* events) {
    const std::vector<GraphEvent> all = graph_->Events();
    for (; eventsSeen_ < all.size(); ++eventsSeen_) {
        if (events != nullptr) events->OnGraphEvent(all[eventsSeen_].code, all[eventsSeen_].param1);
    }
}

// Every awaited pin ends with end of stream, or with an error it reports to the graph
// and no end of stream; which pin sent an error cannot be told, so after an error the
// wait lasts while the other pins still deliver.
HRESULT CGraphSession::WaitForEnd(IGraphEventObserver* events) {
    const size_t awaited = monitor_.AwaitedCount();
    for (;;) {
        const size_t ended = monitor_.WaitForActivity(kPoll);
        ReportNewEvents(events);
        if (ended >= awaited) return S_OK;
        const size_t errors = graph_->CountEvents(EC_ERRORABORT);
        const auto idle = monitor_.Idle();
        if (errors > 0 && ended + errors >= awaited && idle >= kAfterErrorGrace) return S_OK;
        if (errors > 0 && idle >= 10 * kAfterErrorGrace) return S_OK;
        if (idle >= kSilenceLimit) return VFW_E_TIMEOUT;
    }
}

HRESULT CGraphSession::Play(const PlayRequest& request, IGraphEventObserver* events) {
    HRESULT hr = ApplyRequest(request);
    if (FAILED(hr)) return hr;
    std::vector<int> awaited;
    for (size_t i = 0; i < outputs_.size(); ++i) {
        if (outputs_[i].sink) awaited.push_back(static_cast<int>(i));
    }
    monitor_.Expect(awaited);
    graph_->ClearEvents();
    eventsSeen_ = 0;
    // The graph changes state downstream first: the sinks, then the demultiplexer.
    {
        CWatchdog guard(kStateChangeLimit, path_ + ": the filter did not start streaming (timed out)");
        hr = graph_->Pause();
        if (SUCCEEDED(hr)) hr = graph_->Run(0);
    }
    const HRESULT waited = SUCCEEDED(hr) ? WaitForEnd(events) : hr;
    {
        CWatchdog guard(kStateChangeLimit, path_ + ": the filter did not stop streaming (timed out)");
        static_cast<void>(graph_->Stop());
    }
    ReportNewEvents(events);  // what came while the pins were stopping
    return waited;
}
