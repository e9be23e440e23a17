// The demultiplexer filter base and its input pin, through the real objects: pin
// table and enumeration, identity, the input connection, state changes, end of
// stream, flushing and error reports.
#include "demux/dmx_filter.h"

#include <gtest/gtest.h>

#include <cwchar>

#include "com/live_objects.h"
#include "demux/dmx_input_pin.h"

#include "tests/filter_support/downstream_pin.h"
#include "tests/filter_support/filter_fixture.h"
#include "tests/filter_support/test_dmx.h"
#include "tests/filter_support/upstream_pin.h"
#include "tests/support/test_aggregator.h"
#include "tests/support/test_allocator.h"
#include "tests/support/test_format.h"
#include "tests/support/test_graph_double.h"
#include "tests/support/test_object.h"

namespace dmxtest {
namespace {

using DmxFilterTest = FilterFixture;

// QueryPinInfo hands out a counted filter pointer in pFilter. It is released here, since otherwise
// every call would leave one more reference on the filter and spoil the exact counts the tests
// compare.
std::wstring PinName(IPin* pin) {
    PIN_INFO info{};
    EXPECT_EQ(S_OK, pin->QueryPinInfo(&info));
    if (info.pFilter != nullptr) info.pFilter->Release();
    return info.achName;
}

// Aggregated, the filter answers with the outer identity and count, its pins too.
TEST(DmxFilterAggregation, AggregatedFilterAnswersWithTheOuterIdentityAndCount) {
    // The baseline is taken before either object exists. The last check compares against it, so an
    // outer or inner object left alive by an unbalanced reference shows up as a difference.
    const LONG live = DmxLiveObjectCount();
    auto* outer = new CTestAggregator();
    auto* filter = new CDmxFilter(GUID_NULL, L"aggregated", outer, 1);
    outer->inner = filter;
    // This takes one reference on the filter's own count. A plain AddRef on an aggregated object
    // goes to the outer object instead and would not hold the inner one.
    filter->NonDelegatingAddRef();

    IBaseFilter* face = nullptr;
    ASSERT_EQ(S_OK, outer->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&face)));
    EXPECT_EQ(2u, outer->Refs());  // the face's reference went to the outer object
    IUnknown* identity = nullptr;
    ASSERT_EQ(S_OK, face->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    EXPECT_EQ(static_cast<IUnknown*>(outer), identity);
    identity->Release();

    // The inner unknown is its own object: its IUnknown is not the outer one.
    IUnknown* inner = nullptr;
    ASSERT_EQ(S_OK, filter->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&inner)));
    EXPECT_NE(static_cast<IUnknown*>(outer), inner);
    EXPECT_EQ(filter->InnerUnknown(), inner);
    // The query raised the inner count from 1 to 2, so the release reports 1: the reference taken
    // by NonDelegatingAddRef above is the one left.
    EXPECT_EQ(1u, inner->Release());

    // The input pin's references are the filter's, so the outer object's.
    IPin* pin = filter->PinAt(0);
    // The pin has no count of its own. Its AddRef goes to the filter and on to the outer object,
    // which already has its creation reference and the face's, so 2 becomes 3.
    pin->AddRef();
    EXPECT_EQ(3u, outer->Refs());
    pin->Release();

    face->Release();
    EXPECT_EQ(0u, outer->Release());
    EXPECT_EQ(live, DmxLiveObjectCount());
}

TEST_F(DmxFilterTest, NewFilterHasOnlyItsInputPin) {
    // The count is the output pins plus one, so a filter with no reserved slot answers 1, and pin
    // numbers on either side of 0 give null instead of a pin.
    EXPECT_EQ(1, filter->PinCount());
    IPin* input = filter->PinAt(0);
    ASSERT_NE(nullptr, input);
    EXPECT_EQ(L"Input 01", PinName(input));
    EXPECT_EQ(PINDIR_INPUT, filter->GetPinDirection(0));
    EXPECT_EQ(-1, filter->GetPinDirection(1));
    EXPECT_EQ(nullptr, filter->PinAt(1));
    EXPECT_EQ(nullptr, filter->PinAt(-1));
    EXPECT_EQ(nullptr, filter->GetOutputPin(0));
    EXPECT_EQ(nullptr, filter->GetReader());

    // The variable starts as Running, so the check below passes only if GetState really writes the
    // Stopped state.
    FILTER_STATE state = State_Running;
    EXPECT_EQ(S_OK, filter->GetState(12345, &state));
    EXPECT_EQ(State_Stopped, state);
    EXPECT_EQ(S_FALSE, filter->Register());
    EXPECT_EQ(S_FALSE, filter->Unregister());
}

TEST_F(DmxFilterTest, FacesShareOneIdentityAndTheInputPinSharesTheCount) {
    IUnknown* identity = nullptr;
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    // COM requires that a query for IUnknown gives the same pointer from whichever interface it
    // starts. Each face is taken from the filter and led back to IUnknown to compare.
    for (const IID* iid : {&IID_IBaseFilter, &IID_IMediaFilter, &IID_IPersist, &IID_IAMovieSetup}) {
        IUnknown* face = nullptr;
        ASSERT_EQ(S_OK, filter->QueryInterface(*iid, reinterpret_cast<void**>(&face)));
        IUnknown* back = nullptr;
        ASSERT_EQ(S_OK, face->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)));
        EXPECT_EQ(identity, back);
        back->Release();
        face->Release();
    }
    // A non-null start value shows that a failed query also clears the caller's pointer, as COM
    // requires, and does not just return the error.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, filter->QueryInterface(IID_IPin, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(E_POINTER, filter->QueryInterface(IID_IUnknown, nullptr));

    IPin* input = InputPin();
    // The count is compared with a reading taken just before, not with a fixed number, because
    // identity and the fixture hold references of their own.
    const ULONG before = RefCount(identity);
    input->AddRef();
    EXPECT_EQ(before + 1, RefCount(identity));
    input->Release();
    EXPECT_EQ(before, RefCount(identity));

    IUnknown* pinIdentity = nullptr;
    ASSERT_EQ(S_OK, input->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pinIdentity)));
    // Sharing the count does not make the pin and the filter one COM object. The pin answers
    // IUnknown with its own pointer and refuses IBaseFilter below.
    EXPECT_NE(identity, pinIdentity);
    pinIdentity->Release();
    for (const IID* iid : {&IID_IMemInputPin, &IID_IQualityControl}) {
        IUnknown* face = nullptr;
        EXPECT_EQ(S_OK, input->QueryInterface(*iid, reinterpret_cast<void**>(&face)));
        if (face != nullptr) face->Release();
    }
    EXPECT_EQ(E_NOINTERFACE, input->QueryInterface(IID_IBaseFilter, &none));
    identity->Release();
}

TEST_F(DmxFilterTest, OutputSlotsAreReservedThenMadeOnFirstAccess) {
    const LONG version = filter->GetPinVersion();
    EXPECT_EQ(S_OK, filter->AddOutputPin());
    EXPECT_EQ(S_OK, filter->AddOutputPin());
    // The fixture's filter has two output slots, so the third reservation fails. The version below
    // has moved by 2 and not 3: a refused reservation does not disturb open enumerators.
    EXPECT_EQ(E_FAIL, filter->AddOutputPin());
    EXPECT_EQ(version + 2, filter->GetPinVersion());
    EXPECT_EQ(3, filter->PinCount());
    EXPECT_EQ(2, filter->GetOutputPinCount());

    // Pin 2 is asked for before pin 1 on purpose. The names still come out as 02 and 01, so they
    // follow the slot and not the order in which the objects are made.
    IPin* second = filter->PinAt(2);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(L"Output 02", PinName(second));
    EXPECT_EQ(PINDIR_OUTPUT, filter->GetPinDirection(1));
    EXPECT_EQ(L"Output 01", PinName(filter->PinAt(1)));
    EXPECT_EQ(nullptr, filter->PinAt(3));
}

TEST_F(DmxFilterTest, FailedPinCreationLeavesTheSlotEmptyForTheNextTry) {
    ASSERT_EQ(S_OK, filter->AddOutputPin());
    // The slot is reserved but its object cannot be made. GetPinDirection may create the pin as
    // well, so it meets the same failure and answers -1. The slot stays reserved, and the next
    // access after the failure has passed makes the pin.
    filter->failPinCreation = true;
    EXPECT_EQ(nullptr, filter->PinAt(1));
    EXPECT_EQ(-1, filter->GetPinDirection(1));
    filter->failPinCreation = false;
    EXPECT_NE(nullptr, filter->PinAt(1));
}

TEST_F(DmxFilterTest, RemoveOutputPinMovesLaterPinsDownWithTheirNumbers) {
    CTestOutputPin* first = AddOutput();
    CTestOutputPin* second = AddOutput();
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    IPin* kept = second;
    // The table's reference is not the test's. This one keeps the second pin valid for the calls
    // below, whatever the table does with its entries.
    kept->AddRef();
    const LONG version = filter->GetPinVersion();

    // Index 5 is beyond the two slots in use, so the call changes nothing. Removing index 0 then
    // moves the second pin from slot 1 to slot 0, which turns its pin number from 2 into 1.
    filter->RemoveOutputPin(5);
    EXPECT_EQ(2, filter->GetOutputPinCount());
    filter->RemoveOutputPin(0);
    EXPECT_EQ(1, filter->GetOutputPinCount());
    // RemoveOutputPin leaves the pin version alone, so an open enumerator is not told of the
    // change, unlike with AddOutputPin and RemoveAllOutputPins.
    EXPECT_EQ(version, filter->GetPinVersion());
    EXPECT_EQ(second, filter->GetOutputPin(0));
    EXPECT_EQ(1, second->PinNumber());

    // The moved pin asks the filter with its new number.
    filter->ClearCalls();
    auto* down = ConnectOutput(second);
    EXPECT_EQ("CheckPinConnect 1", filter->Calls().front());
    EXPECT_EQ(S_OK, kept->Disconnect());
    down->Release();
    kept->Release();
}

TEST_F(DmxFilterTest, PinEnumerationNoticesChangesOfThePinSet) {
    IEnumPins* pins = nullptr;
    ASSERT_EQ(S_OK, filter->EnumPins(&pins));
    IPin* got[3] = {};
    ULONG fetched = 0;
    // By the COM enumerator contract the fetched count may be null only when one item is asked
    // for. With two, the caller could not tell how many pointers it has to release.
    EXPECT_EQ(E_INVALIDARG, pins->Next(2, got, nullptr));
    // Three are asked for and one exists: the result is S_FALSE, one pointer is filled in and
    // fetched says 1. Each pointer returned carries a reference for the caller to release.
    EXPECT_EQ(S_FALSE, pins->Next(3, got, &fetched));
    ASSERT_EQ(1u, fetched);
    EXPECT_EQ(InputPin(), got[0]);
    got[0]->Release();

    ASSERT_EQ(S_OK, filter->AddOutputPin());
    // AddOutputPin changed the pin version, and the enumerator still has the old one. Next and
    // Skip refuse until Reset takes up the new version, after which the enumerator sees both pins.
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pins->Next(1, got, nullptr));
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pins->Skip(1));
    EXPECT_EQ(S_OK, pins->Reset());
    EXPECT_EQ(S_OK, pins->Skip(1));

    IEnumPins* clone = nullptr;
    // The clone starts at the position of its source. That was moved past pin 0, so the first pin
    // the clone returns is pin 1.
    ASSERT_EQ(S_OK, pins->Clone(&clone));
    EXPECT_EQ(S_OK, clone->Next(1, got, nullptr));
    EXPECT_EQ(filter->PinAt(1), got[0]);
    got[0]->Release();
    EXPECT_EQ(S_FALSE, clone->Skip(1));
    EXPECT_EQ(S_OK, clone->Reset());
    EXPECT_EQ(S_FALSE, clone->Skip(3));  // past the end: no move
    // With two pins this succeeds only from position 0, which proves that the refused Skip(3)
    // before it did not move the clone part of the way.
    EXPECT_EQ(S_OK, clone->Skip(2));
    EXPECT_EQ(S_FALSE, clone->Skip(1));
    EXPECT_EQ(S_FALSE, clone->Next(1, got, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(0u, clone->Release());

    // The enumerator keeps the filter alive.
    const ULONG before = RefCount(static_cast<IBaseFilter*>(filter));
    EXPECT_EQ(0u, pins->Release());
    EXPECT_EQ(before - 1, RefCount(static_cast<IBaseFilter*>(filter)));
}

TEST_F(DmxFilterTest, FindPinMatchesThePinId) {
    IPin* pin = nullptr;
    EXPECT_EQ(S_OK, filter->FindPin(L"Input 01", &pin));
    EXPECT_EQ(InputPin(), pin);
    pin->Release();
    // The variable still holds the pointer released above. FindPin has to clear it on failure, or
    // the caller would be left with a stale pin.
    EXPECT_EQ(VFW_E_NOT_FOUND, filter->FindPin(L"Output 01", &pin));
    EXPECT_EQ(nullptr, pin);
}

TEST_F(DmxFilterTest, GraphMembershipIsWeakAndTheNameIsCopied) {
    auto* graph = new CTestGraphDouble();
    // The name is longer than FILTER_INFO can hold. The filter keeps the first MAX_FILTER_NAME - 1
    // characters and the terminator, as the check further down shows.
    std::wstring longName(300, L'x');
    ASSERT_EQ(S_OK, filter->JoinFilterGraph(graph, longName.c_str()));
    // The graph owns its filters, so a counted pointer back to it would form a cycle that never
    // ends. The filter therefore keeps a plain pointer and the graph's count stays at 1.
    EXPECT_EQ(1u, graph->Refs());
    // Changing the caller's buffer after the join tells a copy from a kept pointer: the name read
    // back must still start with x.
    longName[0] = L'y';

    FILTER_INFO info{};
    ASSERT_EQ(S_OK, filter->QueryFilterInfo(&info));
    EXPECT_EQ(static_cast<IFilterGraph*>(graph), info.pGraph);
    // The graph pointer handed out in FILTER_INFO is counted for the caller, which makes 1 into 2
    // and has to be released, although the filter itself holds no reference.
    EXPECT_EQ(2u, graph->Refs());
    info.pGraph->Release();
    EXPECT_EQ(std::wstring(MAX_FILTER_NAME - 1, L'x'), info.achName);

    ASSERT_EQ(S_OK, filter->JoinFilterGraph(nullptr, nullptr));
    ASSERT_EQ(S_OK, filter->QueryFilterInfo(&info));
    EXPECT_EQ(nullptr, info.pGraph);
    EXPECT_EQ(0, info.achName[0]);
    EXPECT_EQ(0u, graph->Release());
}

// Counts its references; nothing else is ever asked of it.
class CTestClock : public CTestObject<IReferenceClock> {
public:
    STDMETHODIMP GetTime(REFERENCE_TIME*) override { return E_NOTIMPL; }
    STDMETHODIMP AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override { return E_NOTIMPL; }
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override { return E_NOTIMPL; }
    STDMETHODIMP Unadvise(DWORD_PTR) override { return E_NOTIMPL; }
};

TEST_F(DmxFilterTest, SyncSourceIsCountedWhileSet) {
    auto* clock = new CTestClock();
    // The false pointer shows that GetSyncSource writes null and succeeds when no clock is set.
    IReferenceClock* got = reinterpret_cast<IReferenceClock*>(1);
    EXPECT_EQ(S_OK, filter->GetSyncSource(&got));
    EXPECT_EQ(nullptr, got);
    ASSERT_EQ(S_OK, filter->SetSyncSource(clock));
    // The count is traced through the test: 1 for the creator, 2 once the filter holds the clock,
    // 3 with the pointer handed out by GetSyncSource, and back to 1 after the release and the
    // reset to null.
    EXPECT_EQ(2u, clock->Refs());
    ASSERT_EQ(S_OK, filter->GetSyncSource(&got));
    EXPECT_EQ(static_cast<IReferenceClock*>(clock), got);
    EXPECT_EQ(3u, clock->Refs());
    got->Release();
    ASSERT_EQ(S_OK, filter->SetSyncSource(nullptr));
    EXPECT_EQ(1u, clock->Refs());
    ASSERT_EQ(S_OK, filter->SetSyncSource(clock));  // the filter's release frees it
    clock->Release();
    // Any value other than GUID_NULL will do as a start, since the filter was made with GUID_NULL
    // and an untouched variable would otherwise pass the check.
    CLSID clsid = MEDIATYPE_Video;
    EXPECT_EQ(S_OK, filter->GetClassID(&clsid));
    EXPECT_EQ(GUID_NULL, clsid);
}

// ---- the input connection ----------------------------------------------------------

TEST_F(DmxFilterTest, InputConnectionAsksTheFilterInOrderAndTakesTheReader) {
    ASSERT_EQ(S_OK, ConnectInput());
    // The order matters to a derived filter: the peer is checked before its type, the type is set
    // before completion, and a filter that reads the source in CompletePinConnect needs the
    // connection settled by then.
    EXPECT_EQ((std::vector<std::string>{"CheckPinConnect 0", "CheckPinMediaType 0", "SetPinMediaType 0",
                                        "CompletePinConnect 0"}),
              filter->Calls());
    IAsyncReader* reader = filter->GetReader();
    EXPECT_EQ(static_cast<IAsyncReader*>(source), reader);
    reader->Release();
    IPin* peer = nullptr;
    ASSERT_EQ(S_OK, InputPin()->ConnectedTo(&peer));
    EXPECT_EQ(static_cast<IPin*>(upstream), peer);
    peer->Release();
    AM_MEDIA_TYPE mt;
    ASSERT_EQ(S_OK, InputPin()->ConnectionMediaType(&mt));
    EXPECT_EQ(MEDIATYPE_Stream, mt.majortype);
    DmxFreeMediaType(&mt);

    // The second attempt is refused without harming the first connection: the Disconnect below
    // still finds it and succeeds.
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, ConnectInput());
    filter->ClearCalls();
    EXPECT_EQ(S_OK, InputPin()->Disconnect());
    EXPECT_EQ(std::vector<std::string>{"BreakPinConnect 0"}, filter->Calls());
    EXPECT_EQ(nullptr, filter->GetReader());
    // Breaking the connection gives up the references on the byte source that the pin took when it
    // connected. One left behind would keep the source alive after the disconnection.
    EXPECT_EQ(0, ExtraReaderRefs());
    EXPECT_EQ(S_FALSE, InputPin()->Disconnect());
    EXPECT_EQ(VFW_E_NOT_CONNECTED, InputPin()->ConnectionMediaType(&mt));
}

// One row of the refusal table: the results the filter's hooks are told to give, the kind of peer
// and the filter state, followed by the result that ReceiveConnection must return.
struct RefusalCase {
    const char* name;
    HRESULT checkConnect;
    HRESULT typeResult;
    HRESULT complete;
    PIN_DIRECTION peerDirection;
    bool withReader;
    bool paused;
    HRESULT expected;
    const char* lastHook;  // the last hook the filter saw, or ""
};

class InputRefusalTest : public FilterFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(InputRefusalTest, RefusesAndLeavesThePinReadyForANewConnection) {
    const RefusalCase& c = GetParam();
    filter->checkConnectResult = c.checkConnect;
    filter->inputTypeResult = c.typeResult;
    filter->completeConnectResult = c.complete;
    CUpstreamPin* offering = upstream;
    CUpstreamPin* bare = nullptr;
    // A pin without a byte source behind it gets through the peer and type checks and fails when
    // the reader is looked for. The test owns this extra pin and releases it at the end.
    if (!c.withReader) offering = bare = new CUpstreamPin(nullptr);
    offering->direction = c.peerDirection;
    if (c.paused) {
        ASSERT_EQ(S_OK, filter->Pause());
    }

    CDmxMediaType mt;
    StreamType(&mt);
    EXPECT_EQ(c.expected, InputPin()->ReceiveConnection(offering, &mt));
    const std::vector<std::string> calls = filter->Calls();
    // A refusal after the peer check has passed is undone with BreakPinConnect, so the hook that
    // led to it is the entry before the last. With an empty lastHook the call log is not examined.
    if (*c.lastHook != 0) {
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(c.lastHook, calls[calls.size() - 2]);
        EXPECT_EQ("BreakPinConnect 0", calls.back());
    }
    EXPECT_FALSE(static_cast<CBasePin*>(InputPin())->IsConnected());
    EXPECT_EQ(nullptr, filter->GetReader());
    EXPECT_EQ(0, ExtraReaderRefs());

    // Stop is called for every row, since it does nothing harmful in a stopped filter, and a
    // paused one would refuse the new connection as well.
    filter->Stop();
    filter->checkConnectResult = filter->inputTypeResult = filter->completeConnectResult = S_OK;
    // The SameDirection row changed the shared upstream pin itself, so its direction must be put
    // back before the same pin can connect.
    upstream->direction = PINDIR_OUTPUT;
    EXPECT_EQ(S_OK, ConnectInput());
    if (bare != nullptr) bare->Release();
}

// TypeRefused and TypeCheckError differ in how the hook's answer is passed on: S_FALSE becomes
// VFW_E_TYPE_NOT_ACCEPTED, while a failure code comes back unchanged. The name of a row becomes
// part of the test name, so it must be unique and use only characters that GoogleTest accepts
// there.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputRefusalTest,
    ::testing::Values(
        RefusalCase{"NotStopped", S_OK, S_OK, S_OK, PINDIR_OUTPUT, true, true, VFW_E_NOT_STOPPED, ""},
        RefusalCase{"CheckConnectFails", E_ACCESSDENIED, S_OK, S_OK, PINDIR_OUTPUT, true, false, E_ACCESSDENIED, ""},
        RefusalCase{"SameDirection", S_OK, S_OK, S_OK, PINDIR_INPUT, true, false, VFW_E_INVALID_DIRECTION,
                    "CheckPinConnect 0"},
        RefusalCase{"TypeRefused", S_OK, S_FALSE, S_OK, PINDIR_OUTPUT, true, false, VFW_E_TYPE_NOT_ACCEPTED,
                    "CheckPinMediaType 0"},
        RefusalCase{"TypeCheckError", S_OK, VFW_E_INVALIDMEDIATYPE, S_OK, PINDIR_OUTPUT, true, false,
                    VFW_E_INVALIDMEDIATYPE, "CheckPinMediaType 0"},
        RefusalCase{"NoByteSource", S_OK, S_OK, S_OK, PINDIR_OUTPUT, false, false, E_NOINTERFACE, "SetPinMediaType 0"},
        RefusalCase{"CompletionFails", S_OK, S_OK, VFW_E_INVALID_FILE_FORMAT, PINDIR_OUTPUT, true, false,
                    VFW_E_INVALID_FILE_FORMAT, "CompletePinConnect 0"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(DmxFilterTest, InputPinProposesNoTypesAndQueryAcceptNeverFails) {
    IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(S_OK, InputPin()->EnumMediaTypes(&types));
    AM_MEDIA_TYPE* got = nullptr;
    // The start value 5 shows that Next writes 0 when the list is empty, so a caller does not go
    // on to read types that are not there.
    ULONG fetched = 5;
    EXPECT_EQ(S_FALSE, types->Next(1, &got, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(0u, types->Release());

    CDmxMediaType mt;
    StreamType(&mt);
    EXPECT_EQ(S_OK, InputPin()->QueryAccept(&mt));
    // ReceiveConnection passes a failure of the type check on, but QueryAccept is a yes-or-no
    // question: the same E_FAIL comes out as S_FALSE.
    filter->inputTypeResult = E_FAIL;
    EXPECT_EQ(S_FALSE, InputPin()->QueryAccept(&mt));
    IPin* none = nullptr;
    ULONG count = 0;
    // For DirectShow E_NOTIMPL is a meaningful answer here: it says that the input pin is
    // connected inside the filter to all of its output pins.
    EXPECT_EQ(E_NOTIMPL, InputPin()->QueryInternalConnections(&none, &count));
    EXPECT_EQ(E_POINTER, InputPin()->ReceiveConnection(upstream, nullptr));
}

TEST_F(DmxFilterTest, DisconnectWhileActiveKeepsConnectionAndReader) {
    ASSERT_EQ(S_OK, ConnectInput());
    ASSERT_EQ(S_OK, filter->Pause());
    // The state is checked before anything is let go. A refused Disconnect therefore leaves the
    // reader in place for the workers that may be reading from it.
    EXPECT_EQ(VFW_E_NOT_STOPPED, InputPin()->Disconnect());
    IAsyncReader* reader = filter->GetReader();
    EXPECT_NE(nullptr, reader);
    if (reader != nullptr) reader->Release();
    ASSERT_EQ(S_OK, filter->Stop());
    EXPECT_EQ(S_OK, InputPin()->Disconnect());
}

// ---- state changes ------------------------------------------------------------------

TEST_F(DmxFilterTest, PauseStopAndRunCallTheHooksAsTheStateRequires) {
    EXPECT_EQ(S_OK, filter->Stop());
    EXPECT_TRUE(filter->Calls().empty());

    EXPECT_EQ(S_OK, filter->Pause());
    EXPECT_EQ(S_OK, filter->Pause());
    // The first Pause leaves Stopped and prepares streaming; the second finds the filter paused
    // already and goes no further than the call itself.
    EXPECT_EQ((std::vector<std::string>{"Pause", "PrepareStreaming", "Pause"}), filter->Calls());
    EXPECT_EQ(S_OK, filter->Run(0));
    EXPECT_EQ(State_Running, filter->State());
    filter->ClearCalls();
    EXPECT_EQ(S_OK, filter->Pause());
    // Going from Running to Paused does not prepare again, since the streaming set up by the first
    // Pause is still in progress.
    EXPECT_EQ(std::vector<std::string>{"Pause"}, filter->Calls());
    EXPECT_EQ(State_Paused, filter->State());

    filter->ClearCalls();
    EXPECT_EQ(S_OK, filter->Stop());
    EXPECT_EQ(std::vector<std::string>{"AfterStop"}, filter->Calls());

    // Run from Stopped goes through the filter's own Pause.
    filter->ClearCalls();
    EXPECT_EQ(S_OK, filter->Run(5));
    EXPECT_EQ((std::vector<std::string>{"Pause", "PrepareStreaming"}), filter->Calls());
    EXPECT_EQ(State_Running, filter->State());
    EXPECT_EQ(5, filter->StartTime());
}

TEST_F(DmxFilterTest, FailedPreparationOrAfterStopLeaveTheStateAsItWas) {
    filter->prepareResult = E_OUTOFMEMORY;
    EXPECT_EQ(E_OUTOFMEMORY, filter->Pause());
    EXPECT_EQ(State_Stopped, filter->State());
    // Run from Stopped depends on Pause, so a failed preparation comes back through Run too and
    // the filter does not reach Running.
    EXPECT_EQ(E_OUTOFMEMORY, filter->Run(0));
    EXPECT_EQ(State_Stopped, filter->State());

    filter->prepareResult = S_OK;
    ASSERT_EQ(S_OK, filter->Run(0));
    filter->afterStopResult = E_FAIL;
    // Stop answers S_OK although AfterStop failed and the state is still Running. A caller has to
    // look at the state to notice, and can call Stop again, as is done below once the hook
    // succeeds.
    EXPECT_EQ(S_OK, filter->Stop());
    EXPECT_EQ(State_Running, filter->State());
    filter->afterStopResult = S_OK;
    EXPECT_EQ(S_OK, filter->Stop());
    EXPECT_EQ(State_Stopped, filter->State());
}

TEST_F(DmxFilterTest, PinThatFailsToGoActiveStopsThePause) {
    ASSERT_EQ(S_OK, ConnectInput());
    CTestOutputPin* good = AddOutput();
    CTestOutputPin* bad = AddOutput();
    auto* goodDown = ConnectOutput(good);
    auto* allocator = new CTestAllocator();
    // The connection itself succeeds with this allocator. The failure comes later, when the pin
    // goes active and commits it, which is the moment this test needs.
    allocator->commitResult = E_OUTOFMEMORY;
    auto* badDown = new CDownstreamPin();
    badDown->offered = allocator;
    badDown->onlyOffered = true;
    ASSERT_EQ(S_OK, bad->Connect(badDown, nullptr));
    // This makes sure that the pair agreed on the failing allocator. With another one, Pause would
    // succeed and the test would prove nothing.
    ASSERT_EQ(static_cast<IMemAllocator*>(allocator), badDown->notified);

    EXPECT_EQ(E_OUTOFMEMORY, filter->Pause());
    EXPECT_EQ(State_Stopped, filter->State());
    // The pin that had started was stopped again: a stopped filter runs no worker.
    EXPECT_FALSE(good->ThreadExists());
    EXPECT_TRUE(goodDown->WaitForEndOfStream(1));

    EXPECT_EQ(S_OK, filter->RemoveAllOutputPins());
    goodDown->Release();
    badDown->Release();
}

// ---- end of stream, flushing, errors, pushed samples ---------------------------------

TEST_F(DmxFilterTest, EndOfStreamPassesDownstreamOncePerRun) {
    ASSERT_EQ(S_OK, ConnectInput());
    CTestOutputPin* out = AddOutput();
    // With no samples the run consists of its end of stream alone, which keeps the counts below
    // easy to follow.
    out->samplesPerRun = 0;
    auto* down = ConnectOutput(out);
    // The test pin's run ends its stream and then passes the upstream ends on: more
    // than one end of stream per run is what this test looks at.
    down->rules.SetChecks(kSinkChecksDefault & ~kSinkCheckNothingAfterEnd);

    EXPECT_EQ(VFW_E_WRONG_STATE, InputPin()->EndOfStream());
    ASSERT_EQ(S_OK, filter->Pause());
    // The worker delivers on its own thread. Without this wait its end of stream could arrive
    // after the count is read, and the 2 expected below would be a matter of timing.
    ASSERT_TRUE(down->WaitForEndOfStream(1));  // the run's own end of stream
    EXPECT_EQ(S_OK, InputPin()->EndOfStream());
    EXPECT_EQ(2, down->endOfStreams.load());
    // A repeated end of stream from upstream is accepted but not passed on, so the count stays at
    // 2: one from the run and one from upstream.
    EXPECT_EQ(S_OK, InputPin()->EndOfStream());
    EXPECT_EQ(2, down->endOfStreams.load());

    ASSERT_EQ(S_OK, filter->Stop());
    down->StartRun();
    ASSERT_EQ(S_OK, filter->Pause());
    // The downstream count goes on across runs. The new run adds its own end as the third, and the
    // upstream one passes again as the fourth, because restarting allowed it once more.
    ASSERT_TRUE(down->WaitForEndOfStream(3));
    EXPECT_EQ(S_OK, InputPin()->EndOfStream());
    EXPECT_EQ(4, down->endOfStreams.load());
    ASSERT_EQ(S_OK, filter->Stop());
    down->Release();
}

TEST_F(DmxFilterTest, FlushPassesDownstreamAndSilencesErrorReports) {
    auto* graph = new CTestGraphDouble();
    ASSERT_EQ(S_OK, filter->JoinFilterGraph(graph, L"dmx"));
    ASSERT_EQ(S_OK, ConnectInput());
    CTestOutputPin* out = AddOutput();
    auto* down = ConnectOutput(out);

    EXPECT_EQ(S_OK, InputPin()->BeginFlush());
    EXPECT_TRUE(filter->IsFlushing());
    EXPECT_EQ(1, down->beginFlushes.load());
    // While flushing, a failed read or delivery is an expected result of the flush, so the report
    // turns E_FAIL into S_OK and the graph gets no event that would abort playback.
    EXPECT_EQ(S_OK, filter->ReportStreamError(E_FAIL));
    EXPECT_TRUE(graph->Events().empty());
    EXPECT_EQ(S_OK, InputPin()->EndFlush());
    EXPECT_FALSE(filter->IsFlushing());
    EXPECT_EQ(1, down->endFlushes.load());

    EXPECT_EQ(E_FAIL, filter->ReportStreamError(E_FAIL));
    const std::vector<TestEvent> events = graph->Events();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(EC_ERRORABORT, events[0].code);
    EXPECT_EQ(E_FAIL, static_cast<HRESULT>(events[0].param1));
    // The second parameter must be the filter's IBaseFilter pointer, which is how the receiver of
    // the event can tell its source.
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(filter)), events[0].param2);

    // Without an event sink nothing is sent and the failure still comes back.
    graph->withSink = false;
    // NotifyEvent reports the absent sink as E_NOTIMPL, but ReportStreamError drops that result
    // and returns the caller's own failure. The event count at the end is still 1.
    EXPECT_EQ(E_FAIL, filter->ReportStreamError(E_FAIL));
    EXPECT_EQ(E_NOTIMPL, filter->NotifyEvent(EC_ERRORABORT, 0, 0));
    ASSERT_EQ(S_OK, filter->JoinFilterGraph(nullptr, nullptr));
    EXPECT_EQ(E_FAIL, filter->ReportStreamError(E_FAIL));
    EXPECT_EQ(1u, graph->Events().size());

    EXPECT_EQ(S_OK, out->Disconnect());
    down->Release();
    EXPECT_EQ(0u, graph->Release());
}

TEST_F(DmxFilterTest, PushedSamplesPassTheStandardChecksFirst) {
    ASSERT_EQ(S_OK, ConnectInput());
    IMemInputPin* input = nullptr;
    ASSERT_EQ(S_OK, InputPin()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)));
    IMemAllocator* allocator = nullptr;
    ASSERT_EQ(S_OK, input->GetAllocator(&allocator));
    // One buffer is enough, as the test pushes the same sample each time and never needs a second
    // one at once.
    ALLOCATOR_PROPERTIES want{1, 16, 1, 0}, got{};
    ASSERT_EQ(S_OK, allocator->SetProperties(&want, &got));
    ASSERT_EQ(S_OK, allocator->Commit());
    IMediaSample* sample = nullptr;
    ASSERT_EQ(S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, 0));

    EXPECT_EQ(VFW_E_WRONG_STATE, input->Receive(sample));
    ASSERT_EQ(S_OK, filter->Pause());
    filter->ClearCalls();
    // S_FALSE is used because it differs from the pin's own success value: getting it back shows
    // that the hook's answer reaches the upstream caller unchanged.
    filter->receiveResult = S_FALSE;
    EXPECT_EQ(S_FALSE, input->Receive(sample));
    EXPECT_EQ(std::vector<std::string>{"ReceivePinSample 0"}, filter->Calls());
    ASSERT_EQ(S_OK, InputPin()->BeginFlush());
    filter->receiveResult = S_OK;
    EXPECT_EQ(S_OK, input->Receive(sample));  // flushing: still the filter's decision
    ASSERT_EQ(S_OK, InputPin()->EndFlush());

    // A type change the pin refuses is a run-time error until the next flush ends.
    CDmxMediaType refused;
    CTestFormat::FillType(&refused, 0);
    ASSERT_EQ(S_OK, sample->SetMediaType(&refused));
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, input->Receive(sample));
    ASSERT_EQ(S_OK, sample->SetMediaType(nullptr));
    // Taking the bad type off the sample does not help: the pin remembers the error and refuses
    // before the hook is asked. EndFlush clears that state, and the same sample then passes.
    EXPECT_EQ(VFW_E_RUNTIME_ERROR, input->Receive(sample));
    ASSERT_EQ(S_OK, InputPin()->BeginFlush());
    ASSERT_EQ(S_OK, InputPin()->EndFlush());
    EXPECT_EQ(S_OK, input->Receive(sample));

    sample->Release();
    ASSERT_EQ(S_OK, filter->Stop());
    allocator->Release();
    input->Release();
}

TEST_F(DmxFilterTest, DefaultBufferSizingRaisesTheRequestToTheMinimum) {
    CTestAllocator* allocator = new CTestAllocator();
    allocator->grantAll = false;
    allocator->granted = {1, 100, 1, 0};
    allocator->setResult = S_FALSE;
    ALLOCATOR_PROPERTIES props{0, 100, 16, 8};
    // The qualified call goes round any override in the test filter and runs the base version. The
    // count rises from 0 to 1 and the size from 100 to 8192, while alignment 16 and prefix 8 are
    // replaced by 4 and 0. The allocator's S_FALSE is returned as it is.
    EXPECT_EQ(S_FALSE, filter->CDmxFilter::DecidePinBufferSize(1, allocator, &props));
    EXPECT_EQ(1, allocator->asked.cBuffers);
    EXPECT_EQ(8192, allocator->asked.cbBuffer);
    EXPECT_EQ(4, allocator->asked.cbAlign);
    EXPECT_EQ(0, allocator->asked.cbPrefix);
    EXPECT_EQ(E_POINTER, filter->CDmxFilter::DecidePinBufferSize(1, nullptr, &props));
    EXPECT_EQ(E_POINTER, filter->CDmxFilter::DecidePinBufferSize(1, allocator, nullptr));
    allocator->Release();
}

// ---- dropping output pins -------------------------------------------------------------

TEST_F(DmxFilterTest, RemoveAllOutputPinsDisconnectsBothEndsThroughTheGraph) {
    auto* graph = new CTestGraphDouble();
    ASSERT_EQ(S_OK, filter->JoinFilterGraph(graph, L"dmx"));
    ASSERT_EQ(S_OK, ConnectInput());
    CTestOutputPin* out = AddOutput();
    AddOutput();  // reserved, never connected
    auto* down = ConnectOutput(out);
    EXPECT_EQ(2, ExtraReaderRefs());  // the input pin's and the output pin's

    IPin* held = out;  // the graph's reference, say
    held->AddRef();
    const LONG version = filter->GetPinVersion();
    EXPECT_EQ(S_OK, filter->RemoveAllOutputPins());
    EXPECT_EQ(0, filter->GetOutputPinCount());
    EXPECT_EQ(1, filter->PinCount());
    // Two slots are dropped but the version moves by one: the change is announced once for the
    // whole call.
    EXPECT_EQ(version + 1, filter->GetPinVersion());
    // The graph is asked to disconnect each end separately, the peer first and then our pin. The
    // unconnected second pin does not appear in the list.
    ASSERT_EQ(2u, graph->disconnected.size());
    EXPECT_EQ(static_cast<IPin*>(down), graph->disconnected[0]);
    EXPECT_EQ(held, graph->disconnected[1]);
    EXPECT_EQ(nullptr, down->Peer());
    EXPECT_EQ(1, ExtraReaderRefs());

    // The dropped pin lives on in the graph's hands, without its filter.
    PIN_INFO info{};
    // The pin's link to the filter was cut when it was dropped. It must answer with an error and a
    // null filter pointer instead of following a pointer that may no longer be valid.
    EXPECT_EQ(E_UNEXPECTED, held->QueryPinInfo(&info));
    EXPECT_EQ(nullptr, info.pFilter);
    EXPECT_EQ(S_FALSE, held->Disconnect());
    EXPECT_EQ(0u, held->Release());
    down->Release();
    // The filter holds the graph without a reference, so it has to leave before the graph's last
    // release or it would keep a dangling pointer.
    ASSERT_EQ(S_OK, filter->JoinFilterGraph(nullptr, nullptr));
    EXPECT_EQ(0u, graph->Release());
}

// A downstream pin may keep our output pin after the filter is gone: every entry
// point then answers without reaching the filter.
TEST_F(DmxFilterTest, OutputPinOutlivesItsFilter) {
    ASSERT_EQ(S_OK, ConnectInput());
    CTestOutputPin* out = AddOutput();
    auto* down = ConnectOutput(out);
    ASSERT_EQ(S_OK, filter->Pause());
    // A received sample proves that the worker is running, so the release below really destroys
    // the filter in the middle of streaming.
    ASSERT_TRUE(down->WaitForReceived(1));

    IPin* pin = out;
    // Unlike the input pin, an output pin has a count of its own. This reference keeps the pin
    // alive without keeping the filter alive, which is why the release below can reach 0.
    pin->AddRef();
    IMediaSeeking* seeking = nullptr;
    EXPECT_EQ(E_NOTIMPL, pin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)));
    EXPECT_EQ(0u, filter->Release());  // destroyed while paused: the worker is ended
    // The fixture's pointer is cleared because the object is gone and must not be used or released
    // again.
    filter = nullptr;
    EXPECT_TRUE(down->WaitForEndOfStream(1));

    PIN_INFO info{};
    EXPECT_EQ(E_UNEXPECTED, pin->QueryPinInfo(&info));
    AM_MEDIA_TYPE mt;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, pin->ConnectionMediaType(&mt));
    IPin* peer = nullptr;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, pin->ConnectedTo(&peer));
    EXPECT_EQ(E_UNEXPECTED, pin->Connect(down, nullptr));
    EXPECT_EQ(S_FALSE, pin->QueryAccept(&down->type));
    EXPECT_EQ(S_FALSE, pin->Disconnect());
    IEnumMediaTypes* types = nullptr;
    // An enumerator is still handed out but holds no types, so a caller that loops over the types
    // simply ends at once.
    ASSERT_EQ(S_OK, pin->EnumMediaTypes(&types));
    AM_MEDIA_TYPE* got = nullptr;
    EXPECT_EQ(S_FALSE, types->Next(1, &got, nullptr));
    types->Release();
    EXPECT_EQ(E_NOTIMPL, pin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)));
    LPWSTR id = nullptr;
    ASSERT_EQ(S_OK, pin->QueryId(&id));
    // The id needs nothing from the filter and is still available. The string is allocated for the
    // caller, who frees it with CoTaskMemFree.
    EXPECT_STREQ(L"Output 01", id);
    CoTaskMemFree(id);

    down->Release();  // lets go of its peer reference to the pin
    EXPECT_EQ(0u, pin->Release());
}

}  // namespace
}  // namespace dmxtest
