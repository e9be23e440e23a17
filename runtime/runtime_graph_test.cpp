// The test graph: membership, connection, state order and events.
#include "runtime/runtime_graph.h"

#include "runtime/byte_source_filter.h"
#include "runtime/pin_enumerator.h"
#include "runtime/pin_helpers.h"
#include "runtime/runtime_text.h"
#include "runtime/sink_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using ::testing::ElementsAre;

// An upper limit for waits that should succeed; a wait ends as soon as its events are there.
constexpr DWORD kWaitMs = 5000;

// Declared early because a pin stores its owner. The pin methods that use the owner are defined
// after FakeFilter, once that type is complete.
class FakeFilter;

// A pin that only knows its direction, its owner and the peer the test linked it to.
class FakePin final : public IPin {
public:
    FakePin(FakeFilter* owner, PIN_DIRECTION dir) : owner_(owner), dir_(dir) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IPin) {
            *ppv = static_cast<IPin*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // A pin shares its filter's count, so a pin reference that is never given back shows up in the
    // filter's refs.
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Connect(IPin* receiver, const AM_MEDIA_TYPE*) override {
        // Only records the receiver and leaves peer alone, so a test can see which pin was asked
        // to connect to which.
        connectedWith = receiver;
        return S_OK;
    }
    STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect() override {
        // Counts each call and leaves peer set, so the pin still reports its peer afterwards and a
        // second removal would count again.
        ++disconnects;
        return peer != nullptr ? S_OK : S_FALSE;
    }
    STDMETHODIMP ConnectedTo(IPin** pin) override {
        *pin = peer;
        // An unlinked pin answers with a failure, which makes the graph skip it when it
        // disconnects or looks for downstream filters.
        if (peer == nullptr) return VFW_E_NOT_CONNECTED;
        peer->AddRef();
        return S_OK;
    }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* dir) override {
        *dir = dir_;
        return S_OK;
    }
    STDMETHODIMP QueryId(LPWSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return S_OK; }
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    IPin* peer = nullptr;  // not counted: the test links pins of filters it holds
    IPin* connectedWith = nullptr;
    int disconnects = 0;

private:
    FakeFilter* owner_;
    PIN_DIRECTION dir_;
};

// A filter that writes "name:Call" to a shared log for every state change and lets
// the test hook into Pause.
class FakeFilter final : public IBaseFilter {
public:
    // All fakes of a test write to one log, which is what makes the order between filters visible.
    // The log must outlive them.
    FakeFilter(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
    ~FakeFilter() {
        // The filter owns its pins directly; their reference counts play no part in deleting them.
        for (FakePin* p : pins) delete p;
    }
    FakePin* AddPin(PIN_DIRECTION dir) {
        pins.push_back(new FakePin(this, dir));
        return pins.back();
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IMediaFilter || riid == IID_IBaseFilter) {
            *ppv = static_cast<IBaseFilter*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Reaching 0 deletes nothing. The fixture owns the object, so refs can still be read after the
    // graph has let go.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP Stop() override {
        state = State_Stopped;
        return Note("Stop", stopResult);
    }
    STDMETHODIMP Pause() override {
        // The hook runs inside the graph's own Pause, before this filter's state or the log
        // changes.
        if (onPause) onPause();
        state = State_Paused;
        return Note("Pause", pauseResult);
    }
    STDMETHODIMP Run(REFERENCE_TIME) override {
        state = State_Running;
        return Note("Run", S_OK);
    }
    STDMETHODIMP GetState(DWORD timeout, FILTER_STATE* s) override {
        *s = reportedState != nullptr ? *reportedState : state;
        // A call with a waiting timeout gets a different log entry from a plain poll.
        return Note(timeout == 0 ? "GetState" : "GetState(wait)", getStateResult);
    }
    STDMETHODIMP SetSyncSource(IReferenceClock* clock) override {
        syncSourceSet = clock == nullptr ? "null" : "clock";
        return S_OK;
    }
    STDMETHODIMP GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
    // The enumerator starts with one reference, which passes to the caller, and it holds a
    // reference on this filter while it lives.
    STDMETHODIMP EnumPins(IEnumPins** out) override {
        *out = new CRuntimePinEnum(this, std::vector<IPin*>(pins.begin(), pins.end()));
        return S_OK;
    }
    STDMETHODIMP FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
    STDMETHODIMP JoinFilterGraph(IFilterGraph* g, LPCWSTR name) override {
        // Stored without AddRef: the graph already holds the filter, and counting back would keep
        // both alive for ever. It is stored even when joinResult is a failure.
        graph = g;
        joinedName = name != nullptr ? name : L"(null)";
        return joinResult;
    }
    STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

    std::vector<FakePin*> pins;
    ULONG refs = 1;
    IFilterGraph* graph = nullptr;
    std::wstring joinedName;
    HRESULT joinResult = S_OK;
    HRESULT pauseResult = S_OK;
    HRESULT stopResult = S_OK;
    HRESULT getStateResult = S_OK;
    FILTER_STATE state = State_Stopped;
    const FILTER_STATE* reportedState = nullptr;  // else the real one
    std::string syncSourceSet;
    std::function<void()> onPause;

private:
    HRESULT Note(const char* call, HRESULT hr) {
        log_->push_back(name_ + ":" + call);
        return hr;
    }
    std::string name_;
    std::vector<std::string>* log_;
};

STDMETHODIMP_(ULONG) FakePin::AddRef() { return owner_->AddRef(); }
STDMETHODIMP_(ULONG) FakePin::Release() { return owner_->Release(); }
STDMETHODIMP FakePin::QueryPinInfo(PIN_INFO* info) {
    // The filter goes out counted, as PinName and PinOwner expect: the first releases it, the
    // second adopts it.
    info->pFilter = owner_;
    owner_->AddRef();
    info->dir = dir_;
    info->achName[0] = 0;
    return S_OK;
}

// Adds a new pin to both filters on each call, so a filter that feeds two others ends up with two
// output pins.
void Link(FakeFilter& up, FakeFilter& down) {
    FakePin* out = up.AddPin(PINDIR_OUTPUT);
    FakePin* in = down.AddPin(PINDIR_INPUT);
    out->peer = in;
    in->peer = out;
}

// A missing entry gives log.size(), which compares as later than each real entry. Order checks
// therefore need the log's size checked first.
size_t Position(const std::vector<std::string>& log, const std::string& entry) {
    return static_cast<size_t>(std::find(log.begin(), log.end(), entry) - log.begin());
}

// The fake filters live in the fixture, so that they outlive the graph that holds
// them.
class RuntimeGraphTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The graph goes first, since its last release removes the fakes. A count of 1 afterwards
        // means only the fixture's own reference is left. A test that releases the graph itself
        // sets the pointer to null.
        if (graph != nullptr) {
            EXPECT_EQ(0u, graph->Release());
        }
        for (auto& f : fakes) EXPECT_EQ(1u, f->refs);
    }
    FakeFilter& Fake(const char* name) {
        // Each fake is allocated separately, so references handed out earlier stay valid when the
        // vector grows.
        fakes.push_back(std::make_unique<FakeFilter>(name, &log));
        return *fakes.back();
    }
    std::vector<std::string> log;
    std::vector<std::unique_ptr<FakeFilter>> fakes;
    CRuntimeGraph* graph = new CRuntimeGraph();
};

// source -> split -> sinkA, split -> mid -> sinkB, added in no helpful order.
TEST_F(RuntimeGraphTest, StateChangesGoDownstreamFirst) {
    FakeFilter &source = Fake("source"), &split = Fake("split"), &mid = Fake("mid"), &sinkA = Fake("sinkA"),
               &sinkB = Fake("sinkB");
    Link(source, split);
    Link(split, sinkA);
    Link(split, mid);
    Link(mid, sinkB);
    // Source goes in first although it must be called last, so the order has to come from the
    // links. The walk gives sinkA, sinkB, mid, split, source.
    for (FakeFilter* f : {&source, &split, &sinkA, &mid, &sinkB}) ASSERT_EQ(S_OK, graph->AddFilter(f, nullptr));

    ASSERT_EQ(S_OK, graph->Pause());
    EXPECT_EQ(State_Paused, graph->State());
    // One Pause per filter; the interface queries made before each call are not logged.
    ASSERT_EQ(5u, log.size());
    EXPECT_LT(Position(log, "sinkA:Pause"), Position(log, "split:Pause"));
    EXPECT_LT(Position(log, "sinkB:Pause"), Position(log, "mid:Pause"));
    EXPECT_LT(Position(log, "mid:Pause"), Position(log, "split:Pause"));
    EXPECT_LT(Position(log, "split:Pause"), Position(log, "source:Pause"));
    const std::vector<std::string> pauseOrder = log;

    // The same order for every change; Stop from Running pauses everyone first.
    log.clear();
    ASSERT_EQ(S_OK, graph->Run());
    ASSERT_EQ(S_OK, graph->Stop());
    // Five each of Run, Pause and Stop. Running from Paused neither pauses again nor polls the
    // states.
    ASSERT_EQ(15u, log.size());
    for (size_t i = 0; i < 5; ++i) {
        const std::string name = pauseOrder[i].substr(0, pauseOrder[i].find(':'));
        EXPECT_EQ(name + ":Run", log[i]);
        EXPECT_EQ(name + ":Pause", log[5 + i]);
        EXPECT_EQ(name + ":Stop", log[10 + i]);
    }
    EXPECT_EQ(State_Stopped, graph->State());

    // Run from Stopped pauses everyone first and polls their states; Stop from Paused
    // only stops.
    log.clear();
    ASSERT_EQ(S_OK, graph->Run());
    // Five Pause entries, five state polls, then five Run entries.
    ASSERT_EQ(15u, log.size());
    EXPECT_EQ(pauseOrder, std::vector<std::string>(log.begin(), log.begin() + 5));
    for (size_t i = 5; i < 10; ++i) EXPECT_NE(std::string::npos, log[i].find(":GetState")) << log[i];
    log.clear();
    ASSERT_EQ(S_OK, graph->Pause());
    ASSERT_EQ(S_OK, graph->Stop());
    // Five Pause entries from Running, then five Stop entries. Entry 5 is the first Stop, so a
    // repeated pause would show there.
    EXPECT_EQ(10u, log.size());
    EXPECT_EQ(std::string::npos, log[5].find(":Pause"));
}

TEST_F(RuntimeGraphTest, EveryFilterIsCalledAndTheFirstFailureReturned) {
    FakeFilter &a = Fake("a"), &b = Fake("b"), &c = Fake("c");
    a.pauseResult = S_FALSE;
    b.pauseResult = E_FAIL;
    c.pauseResult = E_UNEXPECTED;
    for (FakeFilter* f : {&a, &b, &c}) graph->AddFilter(f, nullptr);
    const HRESULT hr = graph->Pause();
    EXPECT_EQ(3u, log.size());
    // The filters are not linked, so the downstream rule sets no order between b and c and either
    // failure will do. The S_FALSE from a must not win.
    EXPECT_TRUE(hr == E_FAIL || hr == E_UNEXPECTED);
    b.pauseResult = c.pauseResult = S_OK;
    EXPECT_EQ(S_FALSE, graph->Pause());
    a.pauseResult = S_OK;
    EXPECT_EQ(S_OK, graph->Pause());
    a.stopResult = E_FAIL;
    EXPECT_EQ(E_FAIL, graph->Stop());
    // The graph counts as stopped although one filter failed to stop.
    EXPECT_EQ(State_Stopped, graph->State());
    a.stopResult = S_OK;
}

TEST_F(RuntimeGraphTest, FilterStatesAreCheckedAgainstTheGraphs) {
    FakeFilter &a = Fake("a"), &b = Fake("b");
    graph->AddFilter(&a, nullptr);
    graph->AddFilter(&b, nullptr);
    ASSERT_EQ(S_OK, graph->Pause());
    EXPECT_EQ(S_OK, graph->CheckFilterStates());
    b.getStateResult = VFW_S_STATE_INTERMEDIATE;
    // An intermediate answer from b is passed on even though a answers S_OK.
    EXPECT_EQ(VFW_S_STATE_INTERMEDIATE, graph->CheckFilterStates());
    const FILTER_STATE lagging = State_Stopped;
    // Now a reports Stopped while the graph is Paused. That outranks the intermediate answer b
    // still gives.
    a.reportedState = &lagging;
    EXPECT_EQ(E_FAIL, graph->CheckFilterStates());
    // The pointer is taken back before the local it points to goes away.
    a.reportedState = nullptr;
    b.getStateResult = E_UNEXPECTED;
    EXPECT_EQ(E_UNEXPECTED, graph->CheckFilterStates());
    b.getStateResult = S_OK;
    static_cast<void>(graph->Stop());
}

TEST_F(RuntimeGraphTest, MembershipJoinsHoldsAndLetsGo) {
    FakeFilter &a = Fake("a"), &b = Fake("b"), &c = Fake("c");
    ASSERT_EQ(S_OK, graph->AddFilter(&a, L"first"));
    EXPECT_EQ(static_cast<IFilterGraph*>(graph), a.graph);
    EXPECT_EQ(L"first", a.joinedName);
    // One reference from the fixture and one from the graph.
    EXPECT_EQ(2u, a.refs);
    ASSERT_EQ(S_OK, graph->AddFilter(&b, nullptr));
    // The counter moves only for generated names, so "first" did not use up a number.
    EXPECT_EQ(L"Filter 1", b.joinedName);
    EXPECT_EQ(E_INVALIDARG, graph->AddFilter(&a, L"again"));
    EXPECT_EQ(E_POINTER, graph->AddFilter(nullptr, L"x"));
    c.joinResult = E_FAIL;
    EXPECT_EQ(E_FAIL, graph->AddFilter(&c, L"refused"));
    // A filter that refuses to join is left with the fixture's reference alone.
    EXPECT_EQ(1u, c.refs);
    EXPECT_EQ(2u, graph->FilterCount());

    CComRef<IBaseFilter> found;
    ASSERT_EQ(S_OK, graph->FindFilterByName(L"first", found.Out()));
    EXPECT_EQ(static_cast<IBaseFilter*>(&a), found.Get());
    // Given back here so that the count of 1 expected after the removal is not raised by the
    // look-up.
    found.Reset();
    EXPECT_EQ(VFW_E_NOT_FOUND, graph->FindFilterByName(L"none", found.Out()));

    ASSERT_EQ(S_OK, graph->RemoveFilter(&a));
    EXPECT_EQ(nullptr, a.graph);
    EXPECT_EQ(L"(null)", a.joinedName);
    EXPECT_EQ("null", a.syncSourceSet);
    EXPECT_EQ(1u, a.refs);
    EXPECT_EQ(VFW_E_NOT_FOUND, graph->RemoveFilter(&a));

    // The last release lets go of the rest.
    EXPECT_EQ(0u, graph->Release());
    graph = nullptr;
    // b was never removed by hand, so its count and its null graph show that the last release did
    // it.
    EXPECT_EQ(1u, b.refs);
    EXPECT_EQ(nullptr, b.graph);
}

TEST_F(RuntimeGraphTest, RemovingAFilterDisconnectsBothEnds) {
    FakeFilter &up = Fake("up"), &down = Fake("down");
    Link(up, down);
    graph->AddFilter(&up, L"up");
    graph->AddFilter(&down, L"down");
    ASSERT_EQ(S_OK, graph->RemoveFilter(&down));
    // Checked while up is still a member: the fakes stay linked, so removing up at teardown
    // disconnects both ends once more.
    EXPECT_EQ(1, up.pins[0]->disconnects);
    EXPECT_EQ(1, down.pins[0]->disconnects);
}

TEST_F(RuntimeGraphTest, ConnectsRealFiltersAndRemovesThem) {
    // Both real filters start with one reference held by the test; AddFilter adds the graph's.
    auto* source = new CByteSourceFilter(nullptr);
    auto* sink = new CSinkFilter();
    ASSERT_EQ(S_OK, graph->AddFilter(source, L"source"));
    ASSERT_EQ(S_OK, graph->AddFilter(sink, L"sink"));
    // With the ends swapped the sink has no output pin to offer, so no connection is tried.
    EXPECT_EQ(VFW_E_NOT_FOUND, graph->ConnectFilters(sink, source));
    ASSERT_EQ(S_OK, graph->ConnectFilters(source, sink));
    EXPECT_TRUE(sink->IsConnected());
    EXPECT_EQ(VFW_E_NOT_FOUND, graph->ConnectFilters(source, sink));  // both pins taken

    FILTER_INFO info{};
    ASSERT_EQ(S_OK, sink->QueryFilterInfo(&info));
    EXPECT_EQ(std::wstring(L"sink"), info.achName);
    EXPECT_EQ(static_cast<IFilterGraph*>(graph), info.pGraph);
    // The filter info carries a counted graph. Without this Release the graph's final count at
    // teardown would not be 0.
    info.pGraph->Release();

    ASSERT_EQ(S_OK, graph->RemoveFilter(sink));
    EXPECT_FALSE(sink->IsConnected());
    EXPECT_FALSE(IsPinConnected(source->OutputPin()));
    ASSERT_EQ(S_OK, sink->QueryFilterInfo(&info));
    EXPECT_EQ(nullptr, info.pGraph);
    // The removal already gave back the graph's reference, so this is the last one and the sink is
    // gone.
    EXPECT_EQ(0u, sink->Release());
    EXPECT_EQ(1u, source->Release());  // the graph's reference remains
}

TEST_F(RuntimeGraphTest, ConnectDirectTakesThePinsInEitherOrder) {
    FakeFilter &up = Fake("up"), &down = Fake("down");
    FakePin* out = up.AddPin(PINDIR_OUTPUT);
    FakePin* in = down.AddPin(PINDIR_INPUT);
    EXPECT_EQ(S_OK, graph->ConnectDirect(out, in, nullptr));
    EXPECT_EQ(in, out->connectedWith);
    // Cleared so that the second check cannot pass on the value left by the first call.
    out->connectedWith = nullptr;
    EXPECT_EQ(S_OK, graph->ConnectDirect(in, out, nullptr));
    EXPECT_EQ(in, out->connectedWith);
    EXPECT_EQ(E_POINTER, graph->ConnectDirect(nullptr, in, nullptr));
    // S_FALSE because the fake Connect sets no peer; the call still has to reach the pin.
    EXPECT_EQ(S_FALSE, graph->Disconnect(in));
    EXPECT_EQ(1, in->disconnects);
}

TEST_F(RuntimeGraphTest, RecordsEventsFromAnyThread) {
    // The graph has two interface bases and so two paths to IUnknown. The cast picks one, as the
    // direct conversion would be ambiguous.
    CComRef<IMediaEventSink> events = QueryRef<IMediaEventSink>(static_cast<IFilterGraph*>(graph), IID_IMediaEventSink);
    ASSERT_TRUE(events);
    // Nothing has been sent yet, so this runs into its 20 ms limit.
    EXPECT_FALSE(graph->WaitForEvent(EC_ERRORABORT, 20));
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::vector<std::future<void>> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.push_back(std::async(std::launch::async, [&events, t] {
            // Thread 0 sends 50 aborts and the other three send 150 completions between them, 200
            // events in all.
            for (int i = 0; i < kEach; ++i) events->Notify(t == 0 ? EC_ERRORABORT : EC_COMPLETE, i, t);
        }));
    }
    EXPECT_TRUE(graph->WaitForEvent(EC_COMPLETE, kWaitMs, (kThreads - 1) * kEach));
    EXPECT_TRUE(graph->WaitForEvent(EC_ERRORABORT, kWaitMs, kEach));
    for (auto& s : senders) s.get();
    EXPECT_EQ(static_cast<size_t>(kEach), graph->CountEvents(EC_ERRORABORT));
    EXPECT_EQ(static_cast<size_t>(kThreads * kEach), graph->Events().size());
    graph->ClearEvents();
    EXPECT_TRUE(graph->Events().empty());
}

// A filter whose Pause waits for one of its threads to use the graph: the graph must
// not hold its own lock while it calls the filter.
TEST_F(RuntimeGraphTest, HoldsNoLockWhileCallingFilters) {
    FakeFilter& f = Fake("f");
    graph->AddFilter(&f, L"f");
    bool threadDone = false;
    f.onPause = [this, &threadDone] {
        auto worker = std::async(std::launch::async, [this] {
            // Notify needs the event lock and FindFilterByName the filter lock, so the worker
            // finishes in time only if the pausing thread holds neither.
            graph->Notify(EC_ERRORABORT, E_FAIL, 0);
            CComRef<IBaseFilter> found;
            return graph->FindFilterByName(L"f", found.Out());
        });
        // The worker's result is read only once it is ready, because get would wait without a
        // limit.
        threadDone = worker.wait_for(std::chrono::seconds(5)) == std::future_status::ready && worker.get() == S_OK;
    };
    ASSERT_EQ(S_OK, graph->Pause());
    EXPECT_TRUE(threadDone);
    EXPECT_EQ(1u, graph->CountEvents(EC_ERRORABORT));
    static_cast<void>(graph->Stop());
}

// Completion needs one EC_COMPLETE per renderer since the graph left Stopped. A running
// sink sends its EC_COMPLETE inside EndOfStream, so each answer is known at once.
TEST_F(RuntimeGraphTest, CompletionCountsRenderers) {
    auto* source = new CByteSourceFilter(nullptr);
    auto* sinkA = new CSinkFilter();
    auto* sinkB = new CSinkFilter();
    // The filters stay unconnected: a sink counts as a renderer because it has no output pin,
    // whether or not anything feeds it.
    graph->AddFilter(source, L"source");
    graph->AddFilter(sinkA, L"a");
    graph->AddFilter(sinkB, L"b");
    ASSERT_EQ(S_OK, graph->Run());
    ASSERT_EQ(S_OK, sinkA->InputPin()->EndOfStream());
    ASSERT_EQ(1u, graph->CountEvents(EC_COMPLETE));
    // A zero timeout makes this a plain check: one completion so far, two renderers.
    EXPECT_FALSE(graph->WaitForCompletion(0));
    ASSERT_EQ(S_OK, sinkB->InputPin()->EndOfStream());
    EXPECT_TRUE(graph->WaitForCompletion(0));
    ASSERT_EQ(S_OK, graph->Stop());
    ASSERT_EQ(S_OK, graph->Run());
    // The two old completions are still in the log but lie before the new mark, so none counts for
    // this run.
    EXPECT_FALSE(graph->WaitForCompletion(0));  // counts start afresh with each run
    EXPECT_EQ(2u, graph->CountEvents(EC_COMPLETE));
    // Releasing the running graph stops it and lets go of every filter.
    EXPECT_EQ(0u, graph->Release());
    graph = nullptr;
    // The test's own reference keeps the sink alive to be asked after the graph is gone.
    EXPECT_EQ(State_Stopped, sinkA->State());
    EXPECT_EQ(0u, sinkA->Release());
    EXPECT_EQ(0u, sinkB->Release());
    EXPECT_EQ(0u, source->Release());
}

}  // namespace
