// The output pin: identity, media type, connection and allocator negotiation, and
// its worker thread through Pause and Stop of the real filter.
#include "demux/dmx_output_pin.h"
#include "dshow/pool_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/filter_support/downstream_pin.h"
#include "tests/filter_support/filter_fixture.h"
#include "tests/filter_support/test_dmx.h"
#include "tests/support/background_call.h"
#include "tests/support/test_allocator.h"
#include "tests/support/test_format.h"
#include "tests/support/test_object.h"
#include "tests/support/wait_until.h"

namespace dmxtest {
namespace {

// Each test starts with the input connected, because an output pin takes its reader from the input
// pin when it connects. The input pin's reference is thus the one extra reader reference that
// remains whenever no output is connected.
class DmxOutputPinTest : public FilterFixture {
protected:
    void SetUp() override {
        FilterFixture::SetUp();
        ASSERT_EQ(S_OK, ConnectInput());
        // Drops the hooks logged while the input connected, so that tests can compare the whole
        // list with what the output pin caused.
        filter->ClearCalls();
    }
};

// Covers a pin straight from the filter's table: first without a stream format, then its reference
// count and COM identity, then its answers while unconnected.
TEST_F(DmxOutputPinTest, NewPinHasItsOwnCountAndOneIdentity) {
    ASSERT_EQ(S_OK, filter->AddOutputPin());
    CTestOutputPin* pin = filter->Output(0);
    ASSERT_NE(nullptr, pin);
    EXPECT_EQ(nullptr, pin->StreamFormat());
    EXPECT_EQ(0, pin->MaxSampleSize());
    EXPECT_FALSE(pin->restart_.load());
    EXPECT_EQ(0, pin->sampleCounter_);
    EXPECT_FALSE(pin->ThreadExists());
    CDmxMediaType mt;
    EXPECT_EQ(E_UNEXPECTED, pin->GetMediaType(0, &mt));
    IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(S_OK, pin->EnumMediaTypes(&types));
    AM_MEDIA_TYPE* got = nullptr;
    // The pin's own GetMediaType fails without a format, yet its enumerator just reports an empty
    // list.
    EXPECT_EQ(S_FALSE, types->Next(1, &got, nullptr));
    pin->SetStreamFormat(&format);  // a new set of types: the enumerator notices
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, types->Next(1, &got, nullptr));
    // Reset takes up the new set of types; without it the enumerator would go on answering that it
    // is out of step.
    EXPECT_EQ(S_OK, types->Reset());
    EXPECT_EQ(S_OK, types->Next(1, &got, nullptr));
    DmxDeleteMediaType(got);
    types->Release();
    pin->SetStreamFormat(nullptr);

    IPin* face = pin;
    // The pin's count goes from 1 (the filter's table) to 2 and back, while the filter's must not
    // move: the pin does not delegate its count.
    const ULONG filterCount = RefCount(static_cast<IBaseFilter*>(filter));
    EXPECT_EQ(2u, face->AddRef());
    EXPECT_EQ(filterCount, RefCount(static_cast<IBaseFilter*>(filter)));
    EXPECT_EQ(1u, face->Release());

    // COM requires that asking any interface of an object for IUnknown gives the same pointer;
    // clients compare those pointers to tell objects apart.
    IUnknown* identity = nullptr;
    ASSERT_EQ(S_OK, face->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    for (const IID* iid : {&IID_IPin, &IID_IQualityControl}) {
        IUnknown* other = nullptr;
        ASSERT_EQ(S_OK, face->QueryInterface(*iid, reinterpret_cast<void**>(&other)));
        IUnknown* back = nullptr;
        ASSERT_EQ(S_OK, other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)));
        EXPECT_EQ(identity, back);
        back->Release();
        other->Release();
    }
    // The table's reference plus the one in identity: the loop has given back all it took.
    EXPECT_EQ(2u, RefCount(identity));
    identity->Release();
    void* none = nullptr;
    EXPECT_EQ(E_NOINTERFACE, face->QueryInterface(IID_IMemInputPin, &none));
    EXPECT_EQ(E_NOINTERFACE, face->QueryInterface(IID_IBaseFilter, &none));

    Quality q{};
    IQualityControl* quality = pin;
    EXPECT_EQ(S_OK, quality->Notify(nullptr, q));
    // These three are calls an upstream pin makes on an input pin, so an output pin refuses them.
    EXPECT_EQ(E_UNEXPECTED, face->EndOfStream());
    EXPECT_EQ(E_UNEXPECTED, face->BeginFlush());
    EXPECT_EQ(E_UNEXPECTED, face->EndFlush());
    IPin* pins = nullptr;
    ULONG count = 0;
    EXPECT_EQ(E_NOTIMPL, face->QueryInternalConnections(&pins, &count));

    // Unconnected: it cannot go active and has nothing to stop.
    EXPECT_EQ(E_UNEXPECTED, pin->Active());
    EXPECT_FALSE(pin->ThreadExists());
    EXPECT_EQ(S_OK, pin->Inactive());
    EXPECT_EQ(VFW_E_NOT_CONNECTED, pin->DeliverEndOfStream());
    EXPECT_EQ(VFW_E_NOT_CONNECTED, pin->DeliverBeginFlush());
    EXPECT_EQ(VFW_E_NOT_CONNECTED, pin->DeliverEndFlush());
    EXPECT_EQ(VFW_E_NOT_CONNECTED, pin->DeliverNewSegment(0, 0, 1.0));
    // The sample is null as well, but the missing connection is what gets reported.
    EXPECT_EQ(VFW_E_NOT_CONNECTED, pin->Deliver(nullptr));
    IMediaSample* sample = nullptr;
    // No allocator has been agreed yet. A connected pin that is stopped has one and answers
    // VFW_E_NOT_COMMITTED instead.
    EXPECT_EQ(E_NOINTERFACE, pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0));
}

TEST_F(DmxOutputPinTest, AcceptsExactlyTheStreamsType) {
    CTestOutputPin* pin = AddOutput();
    CDmxMediaType own, other;
    ASSERT_EQ(S_OK, pin->GetMediaType(0, &own));
    // A success code, which is why CheckMediaType compares with S_OK and does not just test for
    // failure.
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, pin->GetMediaType(1, &other));
    CTestFormat::FillType(&other, 0x22);  // differs in the format block only

    // For own, position 0 matches at once. For other, position 0 differs, position 1 gives
    // VFW_S_NO_MORE_ITEMS, the loop breaks and the answer is S_FALSE.
    EXPECT_EQ(S_OK, pin->CheckMediaType(&own));
    EXPECT_EQ(S_FALSE, pin->CheckMediaType(&other));  // a refusal, never a success code
    EXPECT_EQ(S_OK, pin->QueryAccept(&own));
    EXPECT_EQ(S_FALSE, pin->QueryAccept(&other));

    IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(S_OK, pin->EnumMediaTypes(&types));
    AM_MEDIA_TYPE* got[2] = {};
    ULONG fetched = 0;
    // Two types asked for, one there: S_FALSE with fetched at 1, and got[0] is still the caller's
    // to free.
    EXPECT_EQ(S_FALSE, types->Next(2, got, &fetched));
    ASSERT_EQ(1u, fetched);
    EXPECT_TRUE(DmxMediaTypesEqual(&own, got[0]));
    DmxDeleteMediaType(got[0]);
    EXPECT_EQ(S_OK, types->Reset());
    EXPECT_EQ(S_FALSE, types->Skip(2));  // past the end: no move
    // Succeeds only because the refused Skip(2) left the position at 0; this step moves it to 1,
    // the end, so the next one fails.
    EXPECT_EQ(S_OK, types->Skip(1));
    EXPECT_EQ(S_FALSE, types->Skip(1));
    EXPECT_EQ(0u, types->Release());

    auto* down = new CDownstreamPin();
    // A fully specified type is the only one tried: the pin does not fall back to its own type,
    // although downstream would take that.
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, pin->Connect(down, &other));
    EXPECT_FALSE(pin->IsConnected());
    // A null subtype beside a format type is a type to try as given, not a wildcard.
    CDmxMediaType nullSubtype;
    ASSERT_EQ(S_OK, DmxCopyMediaType(&nullSubtype, &own));
    nullSubtype.subtype = GUID_NULL;
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, pin->Connect(down, &nullSubtype));
    EXPECT_FALSE(pin->IsConnected());
    // The same downstream pin connects now, so the two refusals left nothing behind on either end.
    EXPECT_EQ(S_OK, pin->Connect(down, &own));
    EXPECT_TRUE(DmxMediaTypesEqual(&own, &down->type));
    EXPECT_EQ(S_OK, pin->Disconnect());
    down->Release();
}

// Checks the order of the filter's hooks during a connection, what the pin holds while connected,
// and that disconnecting gives it back.
TEST_F(DmxOutputPinTest, ConnectionGoesThroughTheFilterWithThePinNumber) {
    CTestOutputPin* pin = AddOutput();
    ASSERT_EQ(S_OK, pin->Rename(L"Video"));
    auto* down = ConnectOutput(pin);
    // The pin at index 0 has number 1, as 0 is the input. CompletePinConnect comes last, once the
    // allocator is settled and the pin has its reader.
    EXPECT_EQ((std::vector<std::string>{"CheckPinConnect 1", "SetPinMediaType 1", "DecidePinBufferSize 1",
                                        "CompletePinConnect 1"}),
              filter->Calls());
    EXPECT_EQ(static_cast<IAsyncReader*>(source), pin->PinReader());
    EXPECT_EQ(2, ExtraReaderRefs());  // the input pin's and the output pin's
    ASSERT_NE(nullptr, down->notified);
    EXPECT_EQ(FALSE, down->notifiedReadOnly);
    EXPECT_EQ(down->notified, pin->Allocator());
    ALLOCATOR_PROPERTIES granted{};
    ASSERT_EQ(S_OK, pin->Allocator()->GetProperties(&granted));
    EXPECT_EQ(8192, granted.cbBuffer);

    PIN_INFO info{};
    ASSERT_EQ(S_OK, pin->QueryPinInfo(&info));
    EXPECT_STREQ(L"Video", info.achName);
    EXPECT_EQ(static_cast<IBaseFilter*>(filter), info.pFilter);
    // QueryPinInfo adds a reference to the filter it returns, which the caller has to release.
    info.pFilter->Release();

    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, pin->Connect(down, nullptr));
    filter->ClearCalls();
    ASSERT_EQ(S_OK, pin->Disconnect());
    EXPECT_EQ(std::vector<std::string>{"BreakPinConnect 1"}, filter->Calls());
    EXPECT_EQ(nullptr, pin->PinReader());
    EXPECT_EQ(nullptr, pin->Allocator());
    // Down from 2 to 1: the output pin released its reader, and the input pin keeps its own.
    EXPECT_EQ(1, ExtraReaderRefs());
    down->Release();
}

// One way for a connection to fail. The receive and notify results are those of the downstream pin
// when it is offered the connection and the allocator; decide is the result of the filter's buffer
// sizing.
struct ConnectFailure {
    const char* name;
    PIN_DIRECTION direction;
    bool memInput;
    bool paused;
    HRESULT receive;
    HRESULT decide;
    HRESULT notify;
    HRESULT expected;
};

class OutputConnectFailureTest : public DmxOutputPinTest, public ::testing::WithParamInterface<ConnectFailure> {};

// Whatever step fails, both ends must look as if no connection had been tried, since the graph may
// go on to try other pins.
TEST_P(OutputConnectFailureTest, LeavesBothEndsUnconnected) {
    const ConnectFailure& c = GetParam();
    CTestOutputPin* pin = AddOutput();
    auto* down = new CDownstreamPin();
    down->direction = c.direction;
    down->withMemInput = c.memInput;
    down->receiveResult = c.receive;
    down->notifyResult = c.notify;
    filter->decideResult = c.decide;
    if (c.paused) {
        ASSERT_EQ(S_OK, filter->Pause());
    }

    // A null type lets the pin propose its own types.
    EXPECT_EQ(c.expected, pin->Connect(down, nullptr));
    EXPECT_FALSE(pin->IsConnected());
    EXPECT_EQ(nullptr, pin->Allocator());
    EXPECT_EQ(nullptr, pin->PinReader());
    // Matters most for the failures in sizing and allocator choice: the downstream pin has
    // accepted by then and has to be told to let go.
    EXPECT_EQ(nullptr, down->Peer());
    EXPECT_EQ(1, ExtraReaderRefs());
    ASSERT_EQ(S_OK, filter->Stop());
    down->Release();
}

// In these rows the receiver's refusal of the type turns into VFW_E_NO_ACCEPTABLE_TYPES, as the
// pin has no other type to offer, while sizing and allocator errors come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputConnectFailureTest,
    ::testing::Values(
        ConnectFailure{"NotStopped", PINDIR_INPUT, true, true, S_OK, S_OK, S_OK, VFW_E_NOT_STOPPED},
        ConnectFailure{"SameDirection", PINDIR_OUTPUT, true, false, S_OK, S_OK, S_OK, VFW_E_INVALID_DIRECTION},
        ConnectFailure{"NoMemInputPin", PINDIR_INPUT, false, false, S_OK, S_OK, S_OK, E_NOINTERFACE},
        ConnectFailure{"ReceiverRefuses", PINDIR_INPUT, true, false, VFW_E_TYPE_NOT_ACCEPTED, S_OK, S_OK,
                       VFW_E_NO_ACCEPTABLE_TYPES},
        ConnectFailure{"BufferSizingFails", PINDIR_INPUT, true, false, S_OK, E_OUTOFMEMORY, S_OK, E_OUTOFMEMORY},
        ConnectFailure{"AllocatorRefused", PINDIR_INPUT, true, false, S_OK, S_OK, VFW_E_BADALIGN, VFW_E_BADALIGN}),
    [](const ::testing::TestParamInfo<ConnectFailure>& info) { return std::string(info.param.name); });

// Our own pool is offered first; a downstream pin that refuses it gets its own
// allocator, and when that cannot be set up, the system's (which this one refuses as
// well, so the connection fails).
struct AllocatorChoice {
    const char* name;
    // Downstream refuses every allocator except the one it offers itself.
    bool onlyOffered;
    // What the offered allocator answers when the sizing sets its properties.
    HRESULT offeredSet;
    HRESULT connect;
    int offeredSetCalls;
    int sizings;  // of the one media type the pin offers
    bool offeredUsed;
};

class AllocatorChoiceTest : public DmxOutputPinTest, public ::testing::WithParamInterface<AllocatorChoice> {};

TEST_P(AllocatorChoiceTest, OurPoolFirstThenDownstreamsOwn) {
    const AllocatorChoice& c = GetParam();
    CTestOutputPin* pin = AddOutput();
    auto* offered = new CTestAllocator();
    offered->setResult = c.offeredSet;
    auto* down = new CDownstreamPin();
    down->offered = offered;
    down->onlyOffered = c.onlyOffered;
    EXPECT_EQ(c.connect, pin->Connect(down, nullptr));
    EXPECT_EQ(c.offeredSetCalls, offered->setCalls.load());
    const std::vector<std::string> calls = filter->Calls();
    // Every allocator that is tried is sized through the filter's hook, so the number of sizings
    // tells how far the search went.
    EXPECT_EQ(c.sizings, std::count(calls.begin(), calls.end(), "DecidePinBufferSize 1"));
    if (c.connect == S_OK) {
        ASSERT_NE(nullptr, down->notified);
        EXPECT_EQ(down->notified, pin->Allocator());
        EXPECT_EQ(c.offeredUsed, down->notified == static_cast<IMemAllocator*>(offered));
        // When the downstream allocator is not the one in use, it must be our pool and not the
        // system's.
        EXPECT_EQ(!c.offeredUsed, dynamic_cast<CPoolAllocator*>(pin->Allocator()) != nullptr);
        ASSERT_EQ(S_OK, pin->Disconnect());
    } else {
        EXPECT_EQ(nullptr, pin->Allocator());
    }
    // The pin must have dropped its own reference by now, through Disconnect or through the failed
    // connection.
    EXPECT_EQ(c.offeredUsed ? 2u : 1u, offered->Refs());  // only the downstream pin's
    down->Release();
}

// Sizings count the allocators tried: 1 for our pool alone, 2 when downstream's own follows, 3
// when that one fails with VFW_E_BADALIGN and the system's is tried last. The offered allocator is
// set up at most once.
INSTANTIATE_TEST_SUITE_P(
    Cases, AllocatorChoiceTest,
    ::testing::Values(AllocatorChoice{"TakesOurs", false, S_OK, S_OK, 0, 1, false},
                      AllocatorChoice{"InsistsOnItsOwn", true, S_OK, S_OK, 1, 2, true},
                      AllocatorChoice{"ItsOwnFails", true, VFW_E_BADALIGN, VFW_E_NO_ACCEPTABLE_TYPES, 1, 3, false}),
    [](const ::testing::TestParamInfo<AllocatorChoice>& info) { return std::string(info.param.name); });

// ---- the worker ---------------------------------------------------------------------

TEST_F(DmxOutputPinTest, PauseStartsOneRunAndStopEndsItAfterTheCurrentSample) {
    // Pause alone starts the worker and its run; Stop must end the thread before it returns.
    CTestOutputPin* pin = AddOutput();
    auto* down = ConnectOutput(pin);
    ASSERT_EQ(S_OK, filter->Pause());
    EXPECT_TRUE(pin->ThreadExists());
    ASSERT_TRUE(down->WaitForReceived(3));
    EXPECT_EQ(S_OK, filter->Run(0));  // adds nothing for the pin
    EXPECT_EQ(1, pin->runs.load());

    ASSERT_EQ(S_OK, filter->Stop());
    EXPECT_FALSE(pin->ThreadExists());
    // A run that is cut short still sends its end of stream, exactly once.
    EXPECT_EQ(1, down->endOfStreams.load());
    EXPECT_EQ(1, down->newSegments.load());
    // The worker has ended, so both counters are final; equality means that the sample in progress
    // was completed and not lost.
    EXPECT_EQ(pin->delivered.load(), down->received.load());
    // The stop's flush and the clean-up of the interrupted run overlap and nest, so the source
    // sees one pair.
    EXPECT_EQ(1, source->BeginFlushCount());
    EXPECT_EQ(1, source->EndFlushCount());
    IMediaSample* sample = nullptr;
    EXPECT_EQ(VFW_E_NOT_COMMITTED, pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0));

    // A new pause starts a fresh worker and run.
    down->StartRun();
    ASSERT_EQ(S_OK, filter->Pause());
    ASSERT_TRUE(down->WaitForEndOfStream(1));
    ASSERT_EQ(S_OK, filter->Stop());
    // Totals over both pauses: the second worker added exactly one run and one end of stream.
    EXPECT_EQ(2, pin->runs.load());
    EXPECT_EQ(2, down->endOfStreams.load());
    down->Release();
}

TEST_F(DmxOutputPinTest, RunThatEndsByItselfLeavesTheWorkerIdleUntilStop) {
    CTestOutputPin* pin = AddOutput();
    // The run ends by itself after two samples, before anything asks it to stop.
    pin->samplesPerRun = 2;
    auto* down = ConnectOutput(pin);
    ASSERT_EQ(S_OK, filter->Pause());
    ASSERT_TRUE(down->WaitForEndOfStream(1));
    // The clean-up after the run flushed the reader once.
    for (int i = 0; i < 500 && source->EndFlushCount() < 1; ++i) Sleep(2);
    EXPECT_EQ(1, source->BeginFlushCount());
    EXPECT_EQ(1, source->EndFlushCount());
    // The thread stays after its run, waiting for the next request; only the stop ends it.
    EXPECT_TRUE(pin->ThreadExists());
    ASSERT_EQ(S_OK, filter->Run(0));
    // Going from paused to running does not repeat a finished run.
    EXPECT_EQ(1, pin->runs.load());
    ASSERT_EQ(S_OK, filter->Stop());
    EXPECT_FALSE(pin->ThreadExists());
    EXPECT_EQ(2, down->received.load());
    // One flush from the clean-up after the run and one from the stop. They do not overlap here,
    // so both reach the source.
    EXPECT_EQ(2, source->BeginFlushCount());
    EXPECT_EQ(2, source->EndFlushCount());
    down->Release();
}

TEST_F(DmxOutputPinTest, StopWaitsForARunBlockedDownstreamUntilTheFlushReleasesIt) {
    CTestOutputPin* pin = AddOutput();
    auto* down = ConnectOutput(pin);
    down->SetBlock(true);
    ASSERT_EQ(S_OK, filter->Pause());
    ASSERT_TRUE(down->WaitForBlocked());

    // Stop has to run on another thread: it blocks until the worker is done, and this thread must
    // do the releasing.
    CBackgroundCall stopped([this] { return filter->Stop(); });
    // Still waiting after 50 ms, since the worker cannot leave Receive yet.
    EXPECT_FALSE(stopped.Wait(50));
    down->BeginFlush();  // what the graph does downstream before it stops us
    ASSERT_TRUE(stopped.Wait(kWaitMs));
    EXPECT_EQ(S_OK, stopped.Result());
    EXPECT_FALSE(pin->ThreadExists());
    down->EndFlush();
    down->Release();
}

// A renderer asks our pin about the type, the pin and quality from inside Receive,
// while the application thread is in Stop holding the filter lock and waiting for
// the worker: none of those answers may need the filter lock.
TEST_F(DmxOutputPinTest, CallsBackFromInsideReceiveDuringStopDoNotDeadlock) {
    CTestOutputPin* pin = AddOutput();
    auto* down = ConnectOutput(pin);
    down->probe = true;
    down->SetBlock(true);
    ASSERT_EQ(S_OK, filter->Pause());
    ASSERT_TRUE(down->WaitForBlocked());
    CBackgroundCall stopped([this] { return filter->Stop(); });
    EXPECT_FALSE(stopped.Wait(50));
    // Receive now goes on to its calls into our pin while Stop is already waiting. An answer that
    // needed the filter lock would block both threads, and the wait below would time out.
    down->Unblock();
    ASSERT_TRUE(stopped.Wait(kWaitMs));
    EXPECT_FALSE(pin->ThreadExists());
    // Read only after the worker has ended, so nothing is still adding to the list.
    ASSERT_EQ(5u, down->probeResults.size());
    for (HRESULT hr : down->probeResults) EXPECT_EQ(S_OK, hr);
    down->Release();
}

// Downstream holds every buffer and is never flushed: the stop decommits the
// allocator, which ends the worker's wait for a buffer.
TEST_F(DmxOutputPinTest, StopReleasesAWorkerWaitingForABufferDownstreamKeeps) {
    CTestOutputPin* pin = AddOutput();
    auto* down = ConnectOutput(pin);
    down->keep = true;
    ASSERT_EQ(S_OK, filter->Pause());
    ASSERT_TRUE(down->WaitForReceived(1));  // one buffer: the next GetBuffer waits
    CBackgroundCall stopped([this] { return filter->Stop(); });
    ASSERT_TRUE(stopped.Wait(kWaitMs));
    EXPECT_FALSE(pin->ThreadExists());
    // Given back only after Stop has returned, which shows that the stop does not depend on
    // downstream releasing its samples.
    down->ReleaseKept();
    down->Release();
}

TEST_F(DmxOutputPinTest, FailedReaderFlushStillEndsTheWorker) {
    CTestOutputPin* pin = AddOutput();
    // A run without samples goes straight to its end of stream.
    pin->samplesPerRun = 0;
    auto* down = ConnectOutput(pin);
    source->SetBeginFlushResult(E_FAIL);
    ASSERT_EQ(S_OK, filter->Pause());
    ASSERT_TRUE(down->WaitForEndOfStream(1));
    // The filter's Stop succeeds although the reader's flush failed; StopWorker, called directly
    // below, does report that failure.
    EXPECT_EQ(S_OK, filter->Stop());
    EXPECT_FALSE(pin->ThreadExists());
    EXPECT_EQ(0, source->EndFlushCount());  // no end for a flush that never began

    // Straight through StopWorker, with a run in progress.
    pin->samplesPerRun = -1;
    down->StartRun();
    ASSERT_EQ(S_OK, filter->Pause());
    ASSERT_TRUE(down->WaitForReceived(1));
    // E_FAIL is the flush's result, not the worker's: the thread has ended all the same. The
    // second call finds no worker and says so with S_FALSE.
    EXPECT_EQ(E_FAIL, pin->StopWorker());
    EXPECT_FALSE(pin->ThreadExists());
    EXPECT_EQ(S_FALSE, pin->StopWorker());
    ASSERT_EQ(S_OK, filter->Stop());
    down->Release();
}

// Calls the flush methods directly, with no worker running, to check the nesting count on its own.
TEST_F(DmxOutputPinTest, ReaderFlushesNestAndPairUp) {
    CTestOutputPin* pin = AddOutput();
    auto* down = ConnectOutput(pin);
    // The depth goes 1, 2, 1, 0; only the first begin and the last end reach the source.
    EXPECT_EQ(S_OK, pin->BeginReaderFlush());
    EXPECT_EQ(S_OK, pin->BeginReaderFlush());
    EXPECT_EQ(S_OK, pin->EndReaderFlush());
    EXPECT_EQ(1, source->BeginFlushCount());
    EXPECT_EQ(0, source->EndFlushCount());
    EXPECT_EQ(S_OK, pin->EndReaderFlush());
    EXPECT_EQ(1, source->EndFlushCount());
    pin->DrainReader();  // nothing asynchronous is pending

    source->SetBeginFlushResult(E_FAIL);
    EXPECT_EQ(E_FAIL, pin->BeginReaderFlush());
    source->SetBeginFlushResult(S_OK);
    EXPECT_EQ(S_OK, pin->BeginReaderFlush());  // the failed one was not counted
    // Three begins reached the source: the outer one of the nested pair, the failed one and this
    // one. Had the failure been counted, this begin would have passed for a nested one and stayed
    // away from the source.
    EXPECT_EQ(3, source->BeginFlushCount());
    EXPECT_EQ(S_OK, pin->EndReaderFlush());
    ASSERT_EQ(S_OK, pin->Disconnect());
    down->Release();
}

// Releasing the filter with the graph still paused must end the worker before the
// pin lets go of the filter.
TEST_F(DmxOutputPinTest, FilterDestroyedWhileRunningEndsTheWorker) {
    CTestOutputPin* pin = AddOutput();
    auto* down = ConnectOutput(pin);
    ASSERT_EQ(S_OK, filter->Run(0));
    ASSERT_TRUE(down->WaitForReceived(2));
    // The test holds the last reference, so this destroys the filter while the worker is still
    // delivering.
    EXPECT_EQ(0u, filter->Release());
    filter = nullptr;
    // The worker was ended in the regular way and sent its end of stream before the filter went.
    EXPECT_EQ(1, down->endOfStreams.load());
    // The pin outlives the filter because the downstream pin still holds a reference to it, so it
    // has to be looked at before that pin is released.
    EXPECT_EQ(nullptr, pin->Filter());
    down->Release();
}

}  // namespace
}  // namespace dmxtest
