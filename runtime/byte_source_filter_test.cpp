// The byte source filter: how it connects (as the system's async reader does) and
// what its pin's IAsyncReader face hands through.
#include "runtime/byte_source_filter.h"

#include "com/com_ref.h"
#include "com/media_type.h"
#include "formats/flv_guids.h"
#include "runtime/media_type_enumerator.h"
#include "runtime/memory_byte_source.h"
#include "runtime/pin_helpers.h"
#include "runtime/sink_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Field;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::Pointee;
using ::testing::Return;
using ::testing::SetArgPointee;

// A receiving input pin whose every answer the test sets.
class MockInputPin : public IPin {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IPin) {
            *ppv = static_cast<IPin*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Counts without deleting, since the mock lives on the test's stack. It starts at 1, so a
    // count of 2 shows that the source pin holds a reference.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    // The Calltype part makes the mocked methods match the interface's calling convention on
    // Windows. A call to a method without an expectation is let through with a warning and returns
    // 0, which reads as S_OK.
    MOCK_METHOD(HRESULT, Connect, (IPin*, const AM_MEDIA_TYPE*), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, ReceiveConnection, (IPin*, const AM_MEDIA_TYPE*), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, Disconnect, (), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, ConnectedTo, (IPin**), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, ConnectionMediaType, (AM_MEDIA_TYPE*), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, QueryPinInfo, (PIN_INFO*), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, QueryDirection, (PIN_DIRECTION*), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, QueryId, (LPWSTR*), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, QueryAccept, (const AM_MEDIA_TYPE*), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, EnumMediaTypes, (IEnumMediaTypes**), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, QueryInternalConnections, (IPin**, ULONG*), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, EndOfStream, (), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, BeginFlush, (), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, EndFlush, (), (override, Calltype(STDMETHODCALLTYPE)));
    MOCK_METHOD(HRESULT, NewSegment, (REFERENCE_TIME, REFERENCE_TIME, double), (override, Calltype(STDMETHODCALLTYPE)));
    ULONG refs = 1;
};

// The other fields stay zero, so there is no format block and the result can be copied and dropped
// without freeing.
AM_MEDIA_TYPE StreamType(const GUID& subtype) {
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Stream;
    mt.subtype = subtype;
    return mt;
}

// {00000000-0000-0000-0000-000000000042}: some other stream subtype.
const GUID kOtherStream = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x42}};

// Hands the caller one reference to a reader over nine bytes; the length and the short read in
// PinHandsOutTheReader depend on that count. EXPECT is used because ASSERT works only in functions
// returning void.
CMemoryByteSource* NewReader() {
    CMemoryByteSource* r = nullptr;
    EXPECT_EQ(S_OK, CMemoryByteSource::Create({'F', 'L', 'V', 1, 5, 0, 0, 0, 9}, &r));
    return r;
}

// Each test gets a fresh reader and a filter over it, and TearDown checks the reference counts, so
// a test must give back all it took from either.
class ByteSourceFilterTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The pin counts on the filter, so a leaked pin or reader face shows up here as well. The
        // filter has to go first: it holds a reference to the reader, whose count can fall to 1
        // only afterwards.
        EXPECT_EQ(0u, source->Release());
        EXPECT_EQ(1, reader->References());
        reader->Release();
    }
    IPin* out() { return source->OutputPin(); }

    CMemoryByteSource* reader = NewReader();
    // Members are initialised in declaration order, so this one must stay below reader.
    CByteSourceFilter* source = new CByteSourceFilter(reader);
};

// The system's reader asks for the receiver's pin info and direction, then its types,
// and offers the receiver's stream types before its own.
TEST_F(ByteSourceFilterTest, ConnectAsksLikeTheSystemReader) {
    MockInputPin receiver;
    const AM_MEDIA_TYPE theirs[] = {StreamType(kOtherStream), AM_MEDIA_TYPE{}};
    std::vector<AM_MEDIA_TYPE> offered(std::begin(theirs), std::end(theirs));
    // This type must be passed over for its major type: no expectation below covers it, so
    // offering it to the receiver would fail the test.
    offered[1].majortype = MEDIATYPE_Video;
    {
        // Expectations made in this scope must be met in the order written, which turns the list
        // into a check of the call order.
        InSequence order;
        EXPECT_CALL(receiver, QueryPinInfo(_)).WillOnce(Invoke([](PIN_INFO* info) {
            info->pFilter = nullptr;
            info->dir = PINDIR_INPUT;
            info->achName[0] = 0;
            return S_OK;
        }));
        // The direction is expected as a call of its own, although the pin info above has already
        // given it.
        EXPECT_CALL(receiver, QueryDirection(_)).WillOnce(DoAll(SetArgPointee<0>(PINDIR_INPUT), Return(S_OK)));
        EXPECT_CALL(receiver, EnumMediaTypes(_)).WillOnce(Invoke([&offered](IEnumMediaTypes** e) {
            return CreateRuntimeMediaTypeEnum(offered, e);
        }));
        // The refusal makes the pin undo its first attempt and go on to its own types.
        EXPECT_CALL(receiver, ReceiveConnection(out(), Pointee(Field(&AM_MEDIA_TYPE::subtype, kOtherStream))))
            .WillOnce(Return(VFW_E_TYPE_NOT_ACCEPTED));
        // Accepting this one ends the search, so the bare stream type is not offered; a third
        // ReceiveConnection would fail the test.
        EXPECT_CALL(receiver, ReceiveConnection(out(), Pointee(Field(&AM_MEDIA_TYPE::subtype, MEDIASUBTYPE_KFLV))))
            .WillOnce(Return(S_OK));
    }
    ASSERT_EQ(S_OK, out()->Connect(&receiver, nullptr));
    // The mock's initial 1 plus the connected peer. Had the refused attempt kept its reference,
    // this would be 3.
    EXPECT_EQ(2u, receiver.refs);
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(S_OK, out()->ConnectionMediaType(&mt));
    EXPECT_EQ(MEDIATYPE_Stream, mt.majortype);
    EXPECT_EQ(MEDIASUBTYPE_KFLV, mt.subtype);
    DmxFreeMediaType(&mt);
    // Needed before the test ends, not just checked: the mock is destroyed with the test body, and
    // TearDown would otherwise release a pin that no longer exists.
    EXPECT_EQ(S_OK, out()->Disconnect());
    EXPECT_EQ(1u, receiver.refs);
}

TEST_F(ByteSourceFilterTest, ConnectsToASinkWithTheFirstTypeItTakes) {
    auto* sink = new CSinkFilter();
    ASSERT_EQ(S_OK, out()->Connect(sink->InputPin(), nullptr));
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(S_OK, sink->InputPin()->ConnectionMediaType(&mt));
    EXPECT_EQ(MEDIASUBTYPE_KFLV, mt.subtype);
    DmxFreeMediaType(&mt);
    EXPECT_TRUE(IsPinConnected(out()));
    // The existing connection is noticed before the receiver is asked anything, and it survives
    // the refused call.
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, out()->Connect(sink->InputPin(), nullptr));

    // Disconnecting is per end: the pin never disconnects its peer.
    source->Pause();
    EXPECT_EQ(VFW_E_NOT_STOPPED, out()->Disconnect());
    source->Stop();
    EXPECT_EQ(S_OK, out()->Disconnect());
    // A repeated Disconnect is harmless and reported with a success code.
    EXPECT_EQ(S_FALSE, out()->Disconnect());
    EXPECT_TRUE(sink->IsConnected());
    // The source's end is already free, but the sink still counts itself connected, so its end
    // needs a call of its own.
    EXPECT_EQ(S_OK, sink->InputPin()->Disconnect());
    EXPECT_EQ(0u, sink->Release());
}

TEST_F(ByteSourceFilterTest, ConnectFailuresAreReported) {
    auto* sink = new CSinkFilter();
    AM_MEDIA_TYPE video{};
    video.majortype = MEDIATYPE_Video;
    // From here the sink takes only video, so each stream type the pin offers is refused.
    sink->SetAcceptedType(&video);

    EXPECT_EQ(E_POINTER, out()->Connect(nullptr, nullptr));
    // No candidate works: the runtime's code, and the receiver's own answer kept.
    EXPECT_EQ(VFW_E_NO_ACCEPTABLE_TYPES, out()->Connect(sink->InputPin(), nullptr));
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, source->OutputPin()->LastReceiveConnectionResult());
    // A complete type is the only candidate and its failure comes back as it is.
    const AM_MEDIA_TYPE flv = StreamType(MEDIASUBTYPE_KFLV);
    // The failed attempt above must have left the pin unconnected, or this would be
    // VFW_E_ALREADY_CONNECTED.
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, out()->Connect(sink->InputPin(), &flv));
    // A partial type filters the candidates.
    sink->SetAcceptedType(nullptr);
    // With GUID_NULL as subtype the type is incomplete, so it selects among the candidates instead
    // of being offered itself.
    const AM_MEDIA_TYPE anyStream = StreamType(GUID_NULL);
    ASSERT_EQ(S_OK, out()->Connect(sink->InputPin(), &anyStream));
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(S_OK, out()->ConnectionMediaType(&mt));
    EXPECT_EQ(MEDIASUBTYPE_KFLV, mt.subtype);
    DmxFreeMediaType(&mt);
    // Both ends are freed so that the calls below reach the direction and state checks rather than
    // stopping at an existing connection.
    out()->Disconnect();
    sink->InputPin()->Disconnect();

    // Takes its own reference to the shared reader, so it has to be gone before TearDown expects a
    // count of 1.
    auto* other = new CByteSourceFilter(reader);
    // An output pin as receiver passes the pin info step and fails on direction. Connect must
    // still release the filter reference it was given, or the release of other below would not
    // reach 0.
    EXPECT_EQ(VFW_E_INVALID_DIRECTION, out()->Connect(other->OutputPin(), nullptr));
    source->Pause();
    EXPECT_EQ(VFW_E_NOT_STOPPED, out()->Connect(sink->InputPin(), nullptr));
    source->Stop();
    EXPECT_FALSE(sink->IsConnected());
    EXPECT_EQ(0u, other->Release());
    EXPECT_EQ(0u, sink->Release());
}

TEST_F(ByteSourceFilterTest, PinHandsOutTheReader) {
    // This reference counts on the filter; it is dropped at the end of the test body, before
    // TearDown checks the count.
    CComRef<IAsyncReader> r = QueryRef<IAsyncReader>(out(), IID_IAsyncReader);
    ASSERT_TRUE(r);
    BYTE got[3] = {};
    EXPECT_EQ(S_OK, r->SyncRead(0, 3, got));
    EXPECT_EQ('V', got[2]);
    // At position 8 one of the nine bytes is left, so a read of two comes up short and gives
    // S_FALSE.
    EXPECT_EQ(S_FALSE, r->SyncRead(8, 2, got));
    LONGLONG total = 0;
    LONGLONG available = 0;
    EXPECT_EQ(S_OK, r->Length(&total, &available));
    EXPECT_EQ(9, total);

    // IAsyncReader's flush goes to the reader; IPin's is refused, as on an output pin.
    EXPECT_EQ(S_OK, r->BeginFlush());
    EXPECT_EQ(E_UNEXPECTED, out()->BeginFlush());
    EXPECT_EQ(E_UNEXPECTED, out()->EndFlush());
    EXPECT_EQ(E_UNEXPECTED, out()->EndOfStream());
    // The count is 1 although BeginFlush was called twice: the call through IPin did not reach the
    // reader. EndFlush is still at 0 for the same reason.
    EXPECT_EQ(1, reader->BeginFlushCount());
    EXPECT_EQ(0, reader->EndFlushCount());
    EXPECT_EQ(S_OK, r->EndFlush());
    EXPECT_EQ(1, reader->EndFlushCount());
    // Both SyncRead calls reached the reader, the short one included.
    EXPECT_EQ(2, reader->ReadCount());

    // One identity for the pin and its reader face, none shared with the filter.
    CComRef<IUnknown> fromReader = QueryRef<IUnknown>(r.Get(), IID_IUnknown);
    CComRef<IUnknown> fromPin = QueryRef<IUnknown>(out(), IID_IUnknown);
    // COM requires one IUnknown pointer per object, whichever interface is asked, and the separate
    // face object must keep to that.
    EXPECT_EQ(fromPin.Get(), fromReader.Get());
    EXPECT_TRUE(QueryRef<IPin>(r.Get(), IID_IPin));
    EXPECT_FALSE(QueryRef<IBaseFilter>(r.Get(), IID_IBaseFilter));
}

TEST_F(ByteSourceFilterTest, WithoutAReaderThePinOffersNone) {
    auto* bare = new CByteSourceFilter(nullptr);
    EXPECT_FALSE(QueryRef<IAsyncReader>(bare->OutputPin(), IID_IAsyncReader));
    // Reaching 0 also shows that the refused query left no reference behind.
    EXPECT_EQ(0u, bare->Release());
}

TEST_F(ByteSourceFilterTest, FilterFace) {
    CLSID clsid{};
    EXPECT_EQ(S_OK, source->GetClassID(&clsid));
    EXPECT_EQ(CLSID_AsyncReader, clsid);
    // The vector holds counted pins and goes out of scope before TearDown releases the filter.
    const std::vector<CComRef<IPin>> pins = EnumeratePins(source);
    ASSERT_EQ(1u, pins.size());
    EXPECT_EQ(static_cast<IPin*>(out()), pins[0].Get());
    EXPECT_EQ(PINDIR_OUTPUT, PinDirection(pins[0].Get()));
    EXPECT_EQ(std::wstring(L"Output"), PinName(pins[0].Get()));
    CComRef<IPin> found;
    EXPECT_EQ(S_OK, source->FindPin(L"Output", found.Out()));
    EXPECT_EQ(VFW_E_NOT_FOUND, source->FindPin(L"Input", found.Out()));

    CComRef<IEnumMediaTypes> types;
    ASSERT_EQ(S_OK, out()->EnumMediaTypes(types.Out()));
    AM_MEDIA_TYPE* mt[3] = {};
    ULONG fetched = 0;
    // Three are asked for and two exist, so the answer is S_FALSE with fetched at 2. The check on
    // fetched must stop the test, because the lines after it dereference both entries.
    EXPECT_EQ(S_FALSE, types->Next(3, mt, &fetched));
    ASSERT_EQ(2u, fetched);
    EXPECT_EQ(MEDIASUBTYPE_KFLV, mt[0]->subtype);
    EXPECT_EQ(GUID_NULL, mt[1]->subtype);
    EXPECT_EQ(1u, mt[0]->lSampleSize);
    for (ULONG i = 0; i < fetched; ++i) DmxDeleteMediaType(mt[i]);

    // Starts at a value other than the expected one, so the check fails if GetState writes
    // nothing.
    FILTER_STATE state = State_Running;
    EXPECT_EQ(S_OK, source->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);
    // Goes from stopped straight to running; the filter needs no Pause in between.
    source->Run(0);
    EXPECT_EQ(State_Running, source->State());
    source->Stop();
}

}  // namespace
