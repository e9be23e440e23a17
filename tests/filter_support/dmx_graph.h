// A graph around the real FLV demultiplexer for tests: a memory byte source in a
// byte-source filter, the filter made by CreateFlvDmx, and one recording sink per
// output pin, all in a CRuntimeGraph.
//
//     CDmxGraph g(flv.Data());
//     ASSERT_EQ(S_OK, g.Connect());        // source -> filter -> sinks
//     ASSERT_EQ(S_OK, g.graph->Pause());
//     ASSERT_TRUE(g.VideoSink()->WaitForEndOfStream(kWait));
//
// Destruction stops the graph, fails the test for every stream rule a sink saw broken
// (each sink checks them on every call; see runtime/sink_records.h), and releases
// everything; a test may then check that DmxLiveObjectCount() is back to what it was.
#pragma once

#include <string>
#include <vector>

#include "demux/flv_dmx.h"
#include "runtime/byte_source_filter.h"
#include "runtime/pin_helpers.h"
#include "runtime/runtime_graph.h"
#include "runtime/sink_filter.h"
#include "tests/support/flv_writer.h"

// Time-out of every wait in the tests, in milliseconds.
constexpr DWORD kDmxWait = 10000;

class CDmxGraph {
public:
    // bytes: the file the source serves.
    explicit CDmxGraph(Bytes bytes);
    // reader: any byte source (counted here).
    explicit CDmxGraph(IAsyncReader* reader);
    ~CDmxGraph();
    CDmxGraph(const CDmxGraph&) = delete;
    CDmxGraph& operator=(const CDmxGraph&) = delete;

    // The source's output to the filter's input; a refusal gives the filter's own
    // answer.
    HRESULT ConnectSource();
    // Both ends of the source connection, the filter's input first.
    HRESULT DisconnectSource();
    // Each output pin (in pin order) to a new sink named like the pin.
    HRESULT ConnectSinks();
    // Both.
    HRESULT Connect();

    // The sink of the pin named name ("Video", "Audio"), or null.
    CSinkFilter* Sink(const std::wstring& name) const;
    CSinkFilter* VideoSink() const { return Sink(L"Video"); }
    CSinkFilter* AudioSink() const { return Sink(L"Audio"); }
    // The output pin with this name, or null (not counted).
    CDmxOutputPin* OutputPin(const std::wstring& name) const;
    IPin* InputPin() const;
    IMediaSeeking* Seeking() const { return seeking; }

    CRuntimeGraph* graph = nullptr;       // counted
    CMemoryByteSource* memory = nullptr;  // counted when the graph was made from bytes
    CByteSourceFilter* source = nullptr;  // counted
    CFlvDmx* dmx = nullptr;               // the filter object (not counted itself)
    IBaseFilter* dmxFilter = nullptr;     // counted: the filter's IBaseFilter
    IMediaSeeking* seeking = nullptr;     // counted: the filter's IMediaSeeking

private:
    void Build(IAsyncReader* reader);
    struct SinkEntry {
        std::wstring name;
        CSinkFilter* sink;  // counted
    };
    std::vector<SinkEntry> sinks_;
};

// A file of regular streams: video tags every videoStepMs from firstVideoMs (key
// frames every keyEveryMs, or only the first when 0), MP3 audio tags every
// audioStepMs from 0, interleaved by time (video first), after an onMetaData tag when
// durationSeconds is not 0. The header flags announce the streams that have tags
// (video alone when neither has).
struct FlvPlan {
    BYTE videoCodec = 2;  // 2 H.263 (176 x 144), 3 screen video, 4 VP6 (176 x 144)
    DWORD videoTags = 0;
    DWORD videoStepMs = 40;
    DWORD firstVideoMs = 0;
    DWORD keyEveryMs = 0;
    DWORD audioTags = 0;
    DWORD audioStepMs = 40;
    double durationSeconds = 0;
};
// Positions of the tags written, per stream, in file order.
struct FlvLayout {
    std::vector<LONGLONG> video;
    std::vector<LONGLONG> audio;
};
Bytes BuildFlv(const FlvPlan& plan, FlvLayout* layout = nullptr);
// The payload of one video tag of the plan's codec.
Bytes PlanVideoPayload(BYTE codec, bool key);

// The pin name reported by QueryPinInfo.
std::wstring DmxPinName(IPin* pin);
