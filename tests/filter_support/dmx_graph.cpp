/*
 * Assembles a playback graph around the real demultiplexer and generates the FLV bytes that tests
 * feed it. Both constructors end in Build, which adds the source and the filter to the graph but
 * leaves them unconnected. Connect then joins the source first and gives each unconnected output
 * pin a sink of its own. The sink list filled there is what Sink searches and what the destructor
 * checks for broken rules before releasing it. BuildFlv needs no graph: it merges two tag
 * sequences by time into one file.
 */
#include "tests/filter_support/dmx_graph.h"

#include <gtest/gtest.h>

#include "com/com_object.h"
#include "demux/create_flv_dmx.h"
#include "demux/dmx_output_pin.h"
#include "formats/flv_guids.h"
#include "runtime/pin_helpers.h"

CDmxGraph::CDmxGraph(Bytes bytes) {
    CMemoryByteSource::Create(std::move(bytes), &memory);
    Build(memory);
}

CDmxGraph::CDmxGraph(IAsyncReader* reader) { Build(reader); }

void CDmxGraph::Build(IAsyncReader* reader) {
    graph = new CRuntimeGraph();
    source = new CByteSourceFilter(reader, MEDIASUBTYPE_KFLV);
    HRESULT hr = S_OK;
    INonDelegatingUnknown* inner = CreateFlvDmx(nullptr, &hr);
    // This query takes the reference that dmxFilter's Release gives back in the destructor; inner
    // is not released separately.
    inner->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&dmxFilter));
    // A plain pointer to the implementation, usable only while dmxFilter is held.
    dmx = ImplFrom<CFlvDmx>(inner);
    dmxFilter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    graph->AddFilter(source, L"Source");
    graph->AddFilter(dmxFilter, L"Demultiplexer");
}

// Every broken stream rule fails the test that made the graph, with the sink's name.
CDmxGraph::~CDmxGraph() {
    // Streaming stops first, so the violations are read after the last delivery.
    graph->Stop();
    for (const SinkEntry& entry : sinks_) {
        for (const std::string& v : entry.sink->Violations())
            ADD_FAILURE() << std::string(entry.name.begin(), entry.name.end()) << " sink: " << v;
    }
    seeking->Release();
    dmxFilter->Release();
    for (SinkEntry& entry : sinks_) entry.sink->Release();
    source->Release();
    graph->Release();  // removes (and disconnects) every filter
    if (memory) memory->Release();
}

HRESULT CDmxGraph::ConnectSource() {
    IPin* input = InputPin();
    if (!input) return E_UNEXPECTED;
    // A complete type is the source's only offer, so the filter's answer comes back
    // as it stands. The format type is one the filter does not look at.
    static const GUID kAnyFormat = {0x6a1d2c3e, 0x1b2f, 0x4e5d, {0x9a, 0x10, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}};
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Stream;
    mt.subtype = MEDIASUBTYPE_KFLV;
    mt.formattype = kAnyFormat;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = 1;
    return graph->ConnectDirect(source->OutputPin(), input, &mt);
}

// If the filter's input refuses, the source's end is left as it was and that error is returned.
HRESULT CDmxGraph::DisconnectSource() {
    const HRESULT hr = graph->Disconnect(InputPin());
    if (FAILED(hr)) return hr;
    return graph->Disconnect(source->OutputPin());
}

HRESULT CDmxGraph::ConnectSinks() {
    for (CComRef<IPin>& pin : EnumeratePins(dmxFilter)) {
        // Skipping connected pins lets a later call add sinks for just the pins that still lack
        // one.
        if (PinDirection(pin.Get()) != PINDIR_OUTPUT || IsPinConnected(pin.Get())) continue;
        const std::wstring name = PinName(pin.Get());
        CSinkFilter* sink = new CSinkFilter(L"Input");
        // Listed before the connection is tried, so the destructor also releases a sink whose
        // connection failed.
        sinks_.push_back({name, sink});
        graph->AddFilter(sink, name.c_str());
        const HRESULT hr = graph->ConnectDirect(pin.Get(), sink->InputPin(), nullptr);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CDmxGraph::Connect() {
    const HRESULT hr = ConnectSource();
    return FAILED(hr) ? hr : ConnectSinks();
}

CSinkFilter* CDmxGraph::Sink(const std::wstring& name) const {
    for (const SinkEntry& entry : sinks_) {
        if (entry.name == name) return entry.sink;
    }
    return nullptr;
}

CDmxOutputPin* CDmxGraph::OutputPin(const std::wstring& name) const {
    for (int i = 0; i < dmx->GetOutputPinCount(); ++i) {
        CDmxOutputPin* pin = dmx->GetOutputPin(i);
        if (pin && DmxPinName(pin) == name) return pin;
    }
    return nullptr;
}

IPin* CDmxGraph::InputPin() const { return dmx->PinAt(0); }

std::wstring DmxPinName(IPin* pin) { return PinName(pin); }

// Codecs other than 2 and 4 get the same five bytes for key and inter frames; only the frame type,
// 1 or 2, differs.
Bytes PlanVideoPayload(BYTE codec, bool key) {
    if (codec == 4) return Vp6Frame(key, 9, 11);
    if (codec == 2) return H263Frame(key ? 1 : 2, 3);
    return VideoPayload(key ? 1 : 2, codec, {0x00, 0x10, 0x00, 0x10, 0x00});
}

Bytes BuildFlv(const FlvPlan& plan, FlvLayout* layout) {
    BYTE flags = 0;
    if (plan.videoTags) flags |= kFlvFlagVideo;
    if (plan.audioTags) flags |= kFlvFlagAudio;
    CFlvWriter flv(flags ? flags : kFlvFlagVideo);
    if (plan.durationSeconds != 0) flv.AddScript(0, OnMetaData(plan.durationSeconds));
    DWORD v = 0, a = 0;
    while (v < plan.videoTags || a < plan.audioTags) {
        const DWORD vt = plan.firstVideoMs + v * plan.videoStepMs;
        const DWORD at = a * plan.audioStepMs;
        // On equal times video goes first. With two video tags, one audio tag and the default
        // steps, the order is video 0, audio 0, video 40. Once audio has run out its time no
        // longer counts, and the else branch is reached only while audio tags remain.
        if (v < plan.videoTags && (a >= plan.audioTags || vt <= at)) {
            // Key frames fall only on tags whose distance from the first one is a multiple of
            // keyEveryMs. With a step of 40 and keyEveryMs 100 those are 0, 200, 400, not 100.
            const bool key = v == 0 || (plan.keyEveryMs && (vt - plan.firstVideoMs) % plan.keyEveryMs == 0);
            const LONGLONG pos = flv.AddVideo(vt, PlanVideoPayload(plan.videoCodec, key));
            if (layout) layout->video.push_back(pos);
            ++v;
        } else {
            const LONGLONG pos = flv.AddAudio(at, Mp3Frame(MpegHeader{}));
            if (layout) layout->audio.push_back(pos);
            ++a;
        }
    }
    return flv.Data();
}
