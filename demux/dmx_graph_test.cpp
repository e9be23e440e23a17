// The demultiplexer base in a graph: a byte source, the test filter and recording
// sinks, connected and driven by the test graph as a DirectShow graph would, with
// the sinks checking the stream rules on every call.
#include <gtest/gtest.h>

#include <atomic>

#include "runtime/byte_source_filter.h"
#include "runtime/memory_byte_source.h"
#include "runtime/runtime_graph.h"
#include "runtime/sink_filter.h"
#include "tests/filter_support/test_dmx.h"
#include "tests/support/background_call.h"
#include "tests/support/test_format.h"

namespace dmxtest {
namespace {

constexpr DWORD kWaitMs = 5000;

// Output pins appear with the input connection and go with it, as in the FLV
// filter.
class CGraphDmx : public CTestDmx {
public:
    HRESULT CompletePinConnect(int pin, IPin* peer) override {
        HRESULT hr = CTestDmx::CompletePinConnect(pin, peer);
        if (pin != 0 || FAILED(hr)) return hr;
        RemoveAllOutputPins();
        for (int i = 0; i < outputs; ++i) {
            if (FAILED(AddOutputPin())) return E_FAIL;
            CDmxOutputPin* out = GetOutputPin(i);
            if (out == nullptr) return E_OUTOFMEMORY;
            out->SetStreamFormat(&format);
        }
        return S_OK;
    }
    HRESULT BreakPinConnect(int pin) override {
        CTestDmx::BreakPinConnect(pin);
        if (pin == 0) RemoveAllOutputPins();
        return S_OK;
    }
    int outputs = 2;
    CTestFormat format;
};

class DmxGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        liveObjects = DmxLiveObjectCount();
        ASSERT_EQ(S_OK, CMemoryByteSource::Create(std::vector<BYTE>(64, 0), &bytes));
        source = new CByteSourceFilter(bytes, FourccGuid(0x564C464B));
        dmx = new CGraphDmx();
        dmx->AddRef();
        for (CSinkFilter*& sink : sinks) sink = new CSinkFilter();
        graph = new CRuntimeGraph();
        ASSERT_EQ(S_OK, graph->AddFilter(source, L"source"));
        ASSERT_EQ(S_OK, graph->AddFilter(dmx, L"dmx"));
        for (CSinkFilter* sink : sinks) ASSERT_EQ(S_OK, graph->AddFilter(sink, nullptr));
    }
    void TearDown() override {
        EXPECT_EQ(0u, graph->Release());
        for (CSinkFilter* sink : sinks) EXPECT_EQ(0u, sink->Release());
        EXPECT_EQ(0u, dmx->Release());
        EXPECT_EQ(0u, source->Release());
        bytes->Release();
    }
    void ConnectAll() {
        ASSERT_EQ(S_OK, graph->ConnectFilters(source, dmx));
        ASSERT_EQ(3, dmx->PinCount());
        for (CSinkFilter* sink : sinks) ASSERT_EQ(S_OK, graph->ConnectFilters(dmx, sink));
    }
    void ExpectCleanStreams() {
        for (CSinkFilter* sink : sinks) EXPECT_TRUE(sink->Violations().empty());
        EXPECT_EQ(0u, graph->CountEvents(EC_ERRORABORT));
    }

    LONG liveObjects = 0;
    CMemoryByteSource* bytes = nullptr;
    CByteSourceFilter* source = nullptr;
    CGraphDmx* dmx = nullptr;
    CSinkFilter* sinks[2] = {};
    CRuntimeGraph* graph = nullptr;
};

TEST_F(DmxGraphTest, ConnectsRunsAndStopsWithBothStreams) {
    ConnectAll();
    for (CSinkFilter* sink : sinks) EXPECT_TRUE(sink->IsConnected());

    ASSERT_EQ(S_OK, graph->Run());
    for (CSinkFilter* sink : sinks) ASSERT_TRUE(sink->WaitForSamples(5, kWaitMs));
    ASSERT_EQ(S_OK, graph->Pause());
    ASSERT_EQ(S_OK, graph->Stop());
    EXPECT_FALSE(dmx->Output(0)->ThreadExists());
    EXPECT_FALSE(dmx->Output(1)->ThreadExists());
    ExpectCleanStreams();

    // Again from the start: a new run, a new segment, one more end of stream.
    ASSERT_EQ(S_OK, graph->Run());
    for (CSinkFilter* sink : sinks) ASSERT_TRUE(sink->WaitForSamples(sink->SampleCount() + 3, kWaitMs));
    ASSERT_EQ(S_OK, graph->Stop());
    ExpectCleanStreams();
}

// A renderer holds the first sample while paused; the graph stops it first, which
// releases our worker, so our stop does not hang.
TEST_F(DmxGraphTest, StopReleasesWorkersHeldByPausedRenderers) {
    ConnectAll();
    for (CSinkFilter* sink : sinks) sink->SetBlockWhilePaused(true);
    ASSERT_EQ(S_OK, graph->Pause());
    for (CSinkFilter* sink : sinks) ASSERT_TRUE(sink->WaitForBlocked(1, kWaitMs));
    ASSERT_EQ(S_OK, graph->Stop());
    EXPECT_FALSE(dmx->Output(0)->ThreadExists());
    EXPECT_FALSE(dmx->Output(1)->ThreadExists());
    ExpectCleanStreams();
}

TEST_F(DmxGraphTest, DisconnectingTheInputDropsAndDisconnectsTheOutputs) {
    ConnectAll();
    IPin* kept = dmx->PinAt(1);
    kept->AddRef();
    IPin* input = dmx->PinAt(0);
    ASSERT_EQ(S_OK, graph->Disconnect(source->OutputPin()));
    ASSERT_EQ(S_OK, graph->Disconnect(input));
    EXPECT_EQ(1, dmx->PinCount());
    for (CSinkFilter* sink : sinks) EXPECT_FALSE(sink->IsConnected());
    EXPECT_EQ(S_FALSE, kept->Disconnect());
    EXPECT_EQ(0u, kept->Release());

    // A new connection makes fresh pins.
    ConnectAll();
    ASSERT_EQ(S_OK, graph->Run());
    for (CSinkFilter* sink : sinks) ASSERT_TRUE(sink->WaitForSamples(1, kWaitMs));
    ASSERT_EQ(S_OK, graph->Stop());
    ExpectCleanStreams();
}

TEST_F(DmxGraphTest, RemovingTheFilterFromARunningGraphLeavesNothingBehind) {
    ConnectAll();
    ASSERT_EQ(S_OK, graph->Run());
    for (CSinkFilter* sink : sinks) ASSERT_TRUE(sink->WaitForSamples(1, kWaitMs));
    ASSERT_EQ(S_OK, graph->Stop());
    ASSERT_EQ(S_OK, graph->RemoveFilter(dmx));
    EXPECT_EQ(1, dmx->PinCount());
    FILTER_INFO info{};
    ASSERT_EQ(S_OK, dmx->QueryFilterInfo(&info));
    EXPECT_EQ(nullptr, info.pGraph);
    for (CSinkFilter* sink : sinks) EXPECT_FALSE(sink->IsConnected());
}

// State changes on one thread while another asks the filter and its pins what a
// graph or a renderer asks at any time; run under the thread sanitizer.
TEST_F(DmxGraphTest, QueriesDuringRepeatedStateChangesAreSafe) {
    ConnectAll();
    for (CSinkFilter* sink : sinks) sink->SetProbeUpstream(true);  // quality messages on our threads
    IPin* outputs[2] = {dmx->PinAt(1), dmx->PinAt(2)};
    std::atomic<bool> done{false};
    struct StopProber {
        std::atomic<bool>& done;
        ~StopProber() { done.store(true); }
    };
    // The stopper below is declared after the prober, so its destructor runs first
    // and ends the loop (also when an assertion ends the test early); then the
    // prober's destructor waits for its thread.
    CBackgroundCall prober([&] {
        while (!done.load()) {
            FILTER_STATE state;
            dmx->GetState(0, &state);
            IEnumPins* pins = nullptr;
            if (SUCCEEDED(dmx->EnumPins(&pins))) {
                IPin* pin = nullptr;
                while (pins->Next(1, &pin, nullptr) == S_OK) pin->Release();
                pins->Release();
            }
            for (IPin* out : outputs) {
                PIN_INFO info{};
                if (SUCCEEDED(out->QueryPinInfo(&info)) && info.pFilter != nullptr) info.pFilter->Release();
                AM_MEDIA_TYPE mt;
                if (SUCCEEDED(out->ConnectionMediaType(&mt))) {
                    out->QueryAccept(&mt);
                    DmxFreeMediaType(&mt);
                }
                IPin* peer = nullptr;
                if (SUCCEEDED(out->ConnectedTo(&peer))) peer->Release();
            }
        }
        return S_OK;
    });
    StopProber stopProber{done};
    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_EQ(S_OK, graph->Run());
        for (CSinkFilter* sink : sinks) ASSERT_TRUE(sink->WaitForSamples(sink->SampleCount() + 1, kWaitMs));
        if (cycle % 2 != 0) {
            ASSERT_EQ(S_OK, graph->Pause());
        }
        ASSERT_EQ(S_OK, graph->Stop());
    }
    ExpectCleanStreams();
}

}  // namespace
}  // namespace dmxtest
