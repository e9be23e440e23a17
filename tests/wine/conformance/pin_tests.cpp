// The filter and its pins before streaming: interfaces, aggregation, pin enumeration
// and lookup, pin information, media types, connections.
#include <cstring>
#include <cwchar>
#include <vector>

#include "conformance_tests.h"

namespace {

// A missing interface must answer E_NOINTERFACE exactly; another failure code fails the check,
// just as an unexpected success does.
void CheckInterface(CConformance& c, const char* test, const char* face, IUnknown* object, REFIID iid, bool supported) {
    CComRef<IUnknown> got;
    const HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(got.Out()));
    c.checks.Hr(test, std::string(face) + (supported ? " has " : " lacks ") + "interface", hr,
                supported ? S_OK : E_NOINTERFACE);
}

// For wide names that go into the narrow printed lines. A character of 128 or above becomes a
// question mark, so the result stays ASCII.
std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; *text != 0; ++text) out += static_cast<char>(*text < 128 ? *text : '?');
    return out;
}

}  // namespace

// The input is connected before anything is asked, because the Video and Audio pins do not exist
// until then (TestFindPin checks that). The filter, the input and the two outputs are then each
// asked for a table of interfaces.
void TestInterfaces(CConformance& c) {
    const char* t = "test_interfaces";
    CTestGraph g;
    if (!c.checks.Hr(t, "graph with h263_mp3.flv", g.Build(c.library, c.media.File(L"h263_mp3.flv")), S_OK)) return;
    c.checks.Hr(t, "input connects", g.Connect(), S_OK);
    IUnknown* filter = g.filter.Get();
    struct Face {
        const char* name;
        REFIID iid;
        bool supported;
    };
    // The filter object keeps an IMediaSeeking of its own (Windows' splitters have it on
    // their output pins only): every face answers alike.
    const Face filterFaces[] = {
        {"filter IBaseFilter", IID_IBaseFilter, true},
        {"filter IMediaFilter", IID_IMediaFilter, true},
        {"filter IPersist", IID_IPersist, true},
        {"filter IUnknown", IID_IUnknown, true},
        {"filter IMediaSeeking (ours)", IID_IMediaSeeking, true},
        {"filter IAMFilterMiscFlags", IID_IAMFilterMiscFlags, false},
        {"filter IBasicAudio", IID_IBasicAudio, false},
        {"filter IBasicVideo", IID_IBasicVideo, false},
        {"filter IMediaPosition", IID_IMediaPosition, false},
        {"filter IPin", IID_IPin, false},
        {"filter IQualityControl", IID_IQualityControl, false},
        {"filter IReferenceClock", IID_IReferenceClock, false},
        {"filter IVideoWindow", IID_IVideoWindow, false},
        {"filter IPersistPropertyBag", IID_IPersistPropertyBag, false},
    };
    for (const Face& f : filterFaces) CheckInterface(c, t, f.name, filter, f.iid, f.supported);

    CComRef<IPin> input = g.Pin(L"Input 01");
    const Face inputFaces[] = {
        {"input IPin", IID_IPin, true},
        {"input IUnknown", IID_IUnknown, true},
        {"input IMemInputPin (the MPEG-1 splitter's has it)", IID_IMemInputPin, true},
        {"input IMediaPosition", IID_IMediaPosition, false},
        {"input IMediaSeeking", IID_IMediaSeeking, false},
    };
    if (c.checks.Check(t, "FindPin Input 01", bool(input), input ? "a pin" : "none"))
        for (const Face& f : inputFaces) CheckInterface(c, t, f.name, input.Get(), f.iid, f.supported);

    for (const wchar_t* name : {L"Video", L"Audio"}) {
        CComRef<IPin> pin = g.Pin(name);
        const std::string n = Narrow(name);
        // A missing pin costs one failed check and skips its own table; the other pin is still
        // examined.
        if (!c.checks.Check(t, "FindPin " + n, bool(pin), pin ? "a pin" : "none")) continue;
        const Face outputFaces[] = {
            {"IMediaSeeking", IID_IMediaSeeking, true},
            {"IPin", IID_IPin, true},
            {"IQualityControl", IID_IQualityControl, true},
            {"IUnknown", IID_IUnknown, true},
            {"IAsyncReader", IID_IAsyncReader, false},
            {"IMediaPosition (as the MPEG-1 splitter)", IID_IMediaPosition, false},
            {"IMemInputPin", IID_IMemInputPin, false},
        };
        for (const Face& f : outputFaces)
            CheckInterface(c, t, (n + " " + f.name).c_str(), pin.Get(), f.iid, f.supported);
    }
}

namespace {

// The peer's outer object: answers IUnknown, IBaseFilter and a test interface with a
// marker and counts its references.
const GUID kTestIid = {0x33333333, 0, 0, {0}};
// A recognisable value, not an object. It may be compared but not called: even a Release through
// it would read an address where no object lives.
IUnknown* const kMarker = reinterpret_cast<IUnknown*>(static_cast<UINT_PTR>(0xdeadbeef));

// The outer object of the aggregation test. It lives on the test's stack, so Release counts down
// without deleting, and refs is public so that the test can read it directly.
class COuter : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IBaseFilter || iid == kTestIid) {
            *out = kMarker;
            // No AddRef goes with the marker. The test therefore has nothing to release after a
            // delegated QueryInterface, and refs moves just with AddRef and Release calls that
            // reach this object.
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs); }
    STDMETHODIMP_(ULONG) Release() override { return InterlockedDecrement(&refs); }
    LONG refs = 1;
};

}  // namespace

// Follows the COM rules of aggregation. The inner IUnknown answers for itself and has its own
// count, while the filter's other interfaces pass QueryInterface and counting on to the outer. A
// marker coming back shows that a call was delegated; a null or a real pointer shows that it was
// not.
void TestAggregation(CConformance& c) {
    const char* t = "test_aggregation";
    COuter outer;
    // Starts as the marker, so that null after the refused creation proves the call wrote it.
    // Aggregation allows IUnknown alone to be asked for at creation, hence the E_NOINTERFACE.
    IBaseFilter* filter = reinterpret_cast<IBaseFilter*>(kMarker);
    c.checks.Hr(t, "CreateInstance(outer, IBaseFilter)",
                c.library.Create(&outer, IID_IBaseFilter, reinterpret_cast<void**>(&filter)), E_NOINTERFACE);
    c.checks.Check(t, "no interface written", filter == nullptr, filter ? "a pointer" : "null");

    IUnknown* unk = nullptr;
    if (!c.checks.Hr(t, "CreateInstance(outer, IUnknown)",
                     c.library.Create(&outer, IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK))
        return;
    // Still 1 after creation: the inner object keeps its outer pointer without a reference, since
    // a counted one would form a cycle in which neither object could go away.
    c.checks.Value(t, "outer count", outer.refs, 1);
    c.checks.Check(t, "inner unknown is not the outer", unk != &outer, unk != &outer ? "inner" : "outer");
    c.checks.Value(t, "inner count", RefCount(unk), 1);
    c.checks.Value(t, "AddRef", unk->AddRef(), 2);
    c.checks.Value(t, "Release", unk->Release(), 1);
    c.checks.Value(t, "outer count untouched", outer.refs, 1);

    IUnknown* unk2 = nullptr;
    c.checks.Hr(t, "inner QI IUnknown", unk->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk2)), S_OK);
    c.checks.Check(t, "inner QI IUnknown gives the inner", unk2 == unk, unk2 == unk ? "inner" : "other");
    // This is the inner object's own pointer with a counted reference, unlike the markers received
    // further down, and it has to be given back for the last inner Release to reach 0.
    if (unk2) unk2->Release();
    c.checks.Hr(t, "inner QI IBaseFilter", unk->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
                S_OK);
    if (filter) {
        // The call goes through the filter interface this time, so the outer answers and unk2
        // becomes the marker. It is overwritten later, not released.
        c.checks.Hr(t, "filter QI IUnknown", filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk2)),
                    S_OK);
        c.checks.Check(t, "filter QI IUnknown delegates to the outer", unk2 == kMarker,
                       unk2 == kMarker ? "outer's" : "other");
        IBaseFilter* filter2 = nullptr;
        c.checks.Hr(t, "filter QI IBaseFilter",
                    filter->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter2)), S_OK);
        c.checks.Check(t, "filter QI IBaseFilter delegates", reinterpret_cast<IUnknown*>(filter2) == kMarker,
                       Same(filter2, kMarker));
        // unk2 still holds the marker from the delegated call above, so finding null afterwards
        // shows that the inner object cleared the pointer when it refused.
        c.checks.Hr(t, "inner QI test interface", unk->QueryInterface(kTestIid, reinterpret_cast<void**>(&unk2)),
                    E_NOINTERFACE);
        c.checks.Check(t, "inner QI test interface writes null", unk2 == nullptr, unk2 ? "a pointer" : "null");
        c.checks.Hr(t, "filter QI test interface", filter->QueryInterface(kTestIid, reinterpret_cast<void**>(&unk2)),
                    S_OK);
        c.checks.Check(t, "filter QI test interface delegates", unk2 == kMarker, Same(unk2, kMarker));
        // The reference taken with this interface was counted on the outer, so this Release takes
        // outer.refs from 2 back to 1. The check at the end of the test relies on it.
        filter->Release();
    }
    c.checks.Value(t, "last inner Release", unk->Release(), 0);
    c.checks.Value(t, "outer count after", outer.refs, 1);
}

// Walks one enumerator through two lives of the same filter: first unconnected, with the input as
// its single pin, then connected, with three pins. Each successful Next hands over a counted pin,
// and the exact counts checked along the way and at the end hold only if every one is released.
void TestEnumPins(CConformance& c) {
    const char* t = "test_enum_pins";
    CTestGraph g;
    // The filter goes into g before Build runs, and Build keeps it. The enumerator made here thus
    // belongs to the filter that is connected later, which the stale enumerator check needs.
    g.filter = c.library.NewFilter();
    if (!c.checks.Check(t, "filter created", bool(g.filter), g.filter ? "filter" : "none")) return;
    IBaseFilter* filter = g.filter.Get();
    c.checks.Value(t, "filter count", RefCount(filter), 1);
    c.checks.Hr(t, "EnumPins(NULL)", filter->EnumPins(nullptr), E_POINTER);
    CComRef<IEnumPins> enum1, enum2;
    c.checks.Hr(t, "EnumPins", filter->EnumPins(enum1.Out()), S_OK);
    if (!enum1) return;
    // The counts build up in steps: 1 for g.filter, 2 with the enumerator, 3 once Next has handed
    // out the input pin. That pin has no count of its own, so asking it also reads 3.
    c.checks.Value(t, "filter count with an enumerator", RefCount(filter), 2);
    c.checks.Value(t, "enumerator count", RefCount(enum1.Get()), 1);
    // Four slots, one more than the connected filter has pins, so that Next(4) has room for
    // everything it is asked for.
    IPin* pins[4] = {};
    // Starts at a value no correct call returns here, so the checks show that Next really wrote
    // it.
    ULONG count = 99;
    c.checks.Hr(t, "Next(1, NULL, NULL)", enum1->Next(1, nullptr, nullptr), E_POINTER);
    c.checks.Hr(t, "Next(1) unconnected: the input", enum1->Next(1, pins, nullptr), S_OK);
    c.checks.Value(t, "filter count with the input pin", RefCount(filter), 3);
    c.checks.Value(t, "input pin shares the filter's count", RefCount(pins[0]), 3);
    pins[0]->Release();
    c.checks.Hr(t, "Next(1) at the end", enum1->Next(1, pins, nullptr), S_FALSE);
    c.checks.Hr(t, "Reset", enum1->Reset(), S_OK);
    c.checks.Hr(t, "Next(1, count)", enum1->Next(1, pins, &count), S_OK);
    c.checks.Value(t, "count", count, 1);
    pins[0]->Release();
    c.checks.Hr(t, "Next(1, count) at the end", enum1->Next(1, pins, &count), S_FALSE);
    c.checks.Value(t, "count at the end", count, 0);
    enum1->Reset();
    // Without a count the caller could not tell how many pins it received, so a null count is
    // allowed for a request of one and refused for more. A refusal hands out nothing, so nothing
    // is released.
    c.checks.Hr(t, "Next(2, pins, NULL)", enum1->Next(2, pins, nullptr), E_INVALIDARG);
    // Two asked for and one there: S_FALSE is a partial delivery, not an empty one, and the pin in
    // pins[0] still has to be released.
    c.checks.Hr(t, "Next(2, pins, count)", enum1->Next(2, pins, &count), S_FALSE);
    c.checks.Value(t, "Next(2) count", count, 1);
    if (count == 1) pins[0]->Release();
    enum1->Reset();
    c.checks.Hr(t, "Clone", enum1->Clone(enum2.Out()), S_OK);
    // Skipping two with one pin left answers S_FALSE and leaves the position where it was. That is
    // why Skip(1) right after it succeeds, and just the one after that finds the end.
    c.checks.Hr(t, "Skip(2) past the end", enum1->Skip(2), S_FALSE);
    c.checks.Hr(t, "Skip(1) after it", enum1->Skip(1), S_OK);
    c.checks.Hr(t, "Skip(1) at the end", enum1->Skip(1), S_FALSE);
    c.checks.Hr(t, "Next(1) at the end", enum1->Next(1, pins, nullptr), S_FALSE);
    // The clone was taken at the start and has a position of its own, so the skips made on enum1
    // since then do not show in it.
    if (enum2 && c.checks.Hr(t, "clone Next(1) from the start", enum2->Next(1, pins, nullptr), S_OK))
        pins[0]->Release();
    enum2.Reset();

    if (!c.checks.Hr(t, "graph with h263_mp3.flv", g.Build(c.library, c.media.File(L"h263_mp3.flv")), S_OK)) return;
    c.checks.Hr(t, "input connects", g.Connect(), S_OK);
    // Windows' splitters answer S_FALSE here; the enumerator documents the change of
    // the pin set instead.
    c.checks.Hr(t, "stale enumerator after the connection (documented answer)", enum1->Next(1, pins, nullptr),
                VFW_E_ENUM_OUT_OF_SYNC);
    // Reset also takes up the new pin set: the enumerator that was out of step a line earlier now
    // lists all three pins, in the order of names.
    c.checks.Hr(t, "Reset", enum1->Reset(), S_OK);
    const wchar_t* names[] = {L"Input 01", L"Video", L"Audio"};
    for (const wchar_t* name : names) {
        if (!c.checks.Hr(t, "Next(1): " + Narrow(name) + " appears", enum1->Next(1, pins, nullptr), S_OK)) continue;
        PIN_INFO info{};
        pins[0]->QueryPinInfo(&info);
        // QueryPinInfo returns the filter with a reference added. Left unreleased, it would keep
        // the last filter Release from reaching 0.
        if (info.pFilter) info.pFilter->Release();
        c.checks.Check(t, "pin named " + Narrow(name), std::wcscmp(info.achName, name) == 0, Narrow(info.achName));
        pins[0]->Release();
    }
    c.checks.Hr(t, "Next(1) after the three pins", enum1->Next(1, pins, nullptr), S_FALSE);
    enum1->Reset();
    c.checks.Hr(t, "Next(3, count)", enum1->Next(3, pins, &count), S_OK);
    c.checks.Value(t, "Next(3) count", count, 3);
    // The count comes from the call under test, so the loop is also bounded by the three pins
    // expected and cannot run past the array on a wrong answer.
    for (ULONG i = 0; i < count && i < 3; ++i) pins[i]->Release();
    enum1->Reset();
    c.checks.Hr(t, "Next(4, count)", enum1->Next(4, pins, &count), S_FALSE);
    c.checks.Value(t, "Next(4) count", count, 3);
    for (ULONG i = 0; i < count && i < 3; ++i) pins[i]->Release();

    // The output pins keep counts of their own: holding one does not hold the filter.
    const ULONG before = RefCount(filter);
    CComRef<IPin> video = g.Pin(L"Video");
    c.checks.Value(t, "filter count while an output pin is held (own pin counts)", RefCount(filter), before);
    video.Reset();
    // All other holders go first. The control interface belongs to the same graph object as
    // g.graph, so both must be released before the graph is destroyed and drops its reference to
    // the filter.
    enum1.Reset();
    g.control.Reset();
    g.graph.Reset();
    g.reader.Reset();
    // Detach gives up the pointer without releasing it, which leaves the last reference to this
    // explicit Release, so its return value can be checked. g.filter is empty afterwards and does
    // not release again.
    c.checks.Value(t, "last filter Release", g.filter.Detach()->Release(), 0);
}

// Pins are looked up by their full id: "Input" does not find "Input 01", and Video is unknown
// until the input is connected. The same filter is then built into a graph and asked again.
void TestFindPin(CConformance& c) {
    const char* t = "test_find_pin";
    CTestGraph g;
    g.filter = c.library.NewFilter();
    if (!g.filter) return;
    CComRef<IPin> pin;
    c.checks.Hr(t, "FindPin(Input 01)", g.filter->FindPin(L"Input 01", pin.Out()), S_OK);
    c.checks.Hr(t, "FindPin(Video) before the connection", g.filter->FindPin(L"Video", pin.Out()), VFW_E_NOT_FOUND);
    c.checks.Hr(t, "FindPin(Input)", g.filter->FindPin(L"Input", pin.Out()), VFW_E_NOT_FOUND);
    if (FAILED(g.Build(c.library, c.media.File(L"h263_mp3.flv"))) || FAILED(g.Connect())) return;
    CComRef<IEnumPins> pins;
    g.filter->EnumPins(pins.Out());
    // The names stand in enumeration order, as one Next is taken per turn. Pointers are compared,
    // so FindPin has to return the very interface the enumerator lists, not just a pin of the same
    // name.
    for (const wchar_t* name : {L"Input 01", L"Video", L"Audio"}) {
        CComRef<IPin> listed;
        pins->Next(1, listed.Out(), nullptr);
        c.checks.Hr(t, "FindPin(" + Narrow(name) + ")", g.filter->FindPin(name, pin.Out()), S_OK);
        c.checks.Check(t, "FindPin(" + Narrow(name) + ") is the enumerated pin", pin.Get() == listed.Get(),
                       pin.Get() == listed.Get() ? "same" : "other");
    }
}

void TestPinInfo(CConformance& c) {
    const char* t = "test_pin_info";
    CTestGraph g;
    if (FAILED(g.Build(c.library, c.media.File(L"h263_mp3.flv"))) ||
        !c.checks.Hr(t, "input connects", g.Connect(), S_OK))
        return;
    struct Expected {
        const wchar_t* name;
        PIN_DIRECTION dir;
    };
    for (const Expected& e :
         {Expected{L"Input 01", PINDIR_INPUT}, Expected{L"Video", PINDIR_OUTPUT}, Expected{L"Audio", PINDIR_OUTPUT}}) {
        const std::string n = Narrow(e.name);
        CComRef<IPin> pin = g.Pin(e.name);
        if (!pin) continue;
        // Read while pin is already held, since the input pin shares the filter's count and would
        // otherwise distort the difference. QueryPinInfo must then raise it by exactly one.
        const ULONG filterBefore = RefCount(g.filter.Get());
        PIN_INFO info{};
        c.checks.Hr(t, n + " QueryPinInfo", pin->QueryPinInfo(&info), S_OK);
        c.checks.Check(t, n + " info names the filter", info.pFilter == g.filter.Get(),
                       info.pFilter ? "a filter" : "null");
        c.checks.Value(t, n + " info direction", info.dir, e.dir);
        c.checks.Check(t, n + " info name", std::wcscmp(info.achName, e.name) == 0, Narrow(info.achName));
        c.checks.Value(t, n + " info adds a filter reference", RefCount(g.filter.Get()), filterBefore + 1);
        if (info.pFilter) info.pFilter->Release();
        // For the two output pins this starting value is the wrong answer, so their check also
        // shows that QueryDirection wrote its result.
        PIN_DIRECTION dir = PINDIR_INPUT;
        c.checks.Hr(t, n + " QueryDirection", pin->QueryDirection(&dir), S_OK);
        c.checks.Value(t, n + " direction", dir, e.dir);
        WCHAR* id = nullptr;
        c.checks.Hr(t, n + " QueryId", pin->QueryId(&id), S_OK);
        c.checks.Check(t, n + " id", id && std::wcscmp(id, e.name) == 0, id ? Narrow(id) : "null");
        // The id is task memory owned by the caller. CoTaskMemFree accepts null, so a failed
        // QueryId needs no branch.
        CoTaskMemFree(id);
    }
}

namespace {

// QueryAccept of a copy of mt changed by change: S_FALSE for every refused type
// (never a success code that reads as acceptance).
template <typename Change>
void Refused(CConformance& c, const char* t, IPin* pin, const AM_MEDIA_TYPE* mt, const std::string& what,
             Change change) {
    AM_MEDIA_TYPE copy = *mt;
    // Copying the structure copies just the pointer to the format block. The block is duplicated
    // as well, so that a change to a format field does not reach mt, which the next call starts
    // from. The vector owns the duplicate, so copy needs no freeing.
    std::vector<BYTE> format(mt->pbFormat, mt->pbFormat + mt->cbFormat);
    copy.pbFormat = format.data();
    change(&copy);
    c.checks.Hr(t, "QueryAccept with " + what, pin->QueryAccept(&copy), S_FALSE);
}

}  // namespace

// Starts from a type the pin accepts and changes one thing at a time, so a refusal can be put down
// to that field. The input is asked before the connection, the outputs after it, when they exist.
void TestMediaTypes(CConformance& c) {
    const char* t = "test_media_types";
    CTestGraph g;
    if (FAILED(g.Build(c.library, c.media.File(L"h263_mp3.flv")))) return;
    CComRef<IPin> input = g.Pin(L"Input 01");
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Stream;
    mt.subtype = kSubtypeKflv;
    c.checks.Hr(t, "input QueryAccept(Stream, KFLV)", input->QueryAccept(&mt), S_OK);
    // The sample size is not part of the comparison. The value stays in mt for the refusals below,
    // where it makes no difference for the same reason.
    mt.lSampleSize = 123;
    c.checks.Hr(t, "input QueryAccept with sample fields changed", input->QueryAccept(&mt), S_OK);
    mt.subtype = MEDIASUBTYPE_Avi;
    c.checks.Hr(t, "input QueryAccept(Stream, Avi)", input->QueryAccept(&mt), S_FALSE);
    // GUID_NULL is no wildcard for QueryAccept: a type with an open subtype is refused like a
    // wrong one. TestConnectPin shows the contrast, where a connection request may leave fields
    // open.
    mt.subtype = GUID_NULL;
    c.checks.Hr(t, "input QueryAccept(Stream, GUID_NULL)", input->QueryAccept(&mt), S_FALSE);
    // The good subtype is put back, so that the major type is the one thing wrong in the next two
    // checks.
    mt.subtype = kSubtypeKflv;
    mt.majortype = MEDIATYPE_Video;
    c.checks.Hr(t, "input QueryAccept(Video, KFLV)", input->QueryAccept(&mt), S_FALSE);
    mt.majortype = GUID_NULL;
    c.checks.Hr(t, "input QueryAccept(GUID_NULL, KFLV)", input->QueryAccept(&mt), S_FALSE);
    if (!c.checks.Hr(t, "input connects", g.Connect(), S_OK)) return;

    for (const wchar_t* name : {L"Video", L"Audio"}) {
        const std::string n = Narrow(name);
        CComRef<IPin> pin = g.Pin(name);
        AM_MEDIA_TYPE* own = FirstType(pin.Get());
        if (!c.checks.Check(t, n + " enumerates a type", own != nullptr, own ? "a type" : "none")) continue;
        // Besides the comparison with the pin's name, this decides below which format structure
        // the block may be read as.
        const bool video = own->majortype == MEDIATYPE_Video;
        c.checks.Check(t, n + " major type", video == (name[0] == L'V'), video ? "video" : "audio");
        c.checks.Check(t, n + " no pUnk", own->pUnk == nullptr, own->pUnk ? "set" : "null");
        c.checks.Hr(t, n + " QueryAccept(own type)", pin->QueryAccept(own), S_OK);
        // A plain copy that shares own's format block. That is enough here, since just fields of
        // the structure itself change, and the block is freed once, through own.
        AM_MEDIA_TYPE loose = *own;
        loose.bFixedSizeSamples = !own->bFixedSizeSamples;
        loose.bTemporalCompression = !own->bTemporalCompression;
        loose.lSampleSize = 123;
        c.checks.Hr(t, n + " QueryAccept with sample fields changed", pin->QueryAccept(&loose), S_OK);
        Refused(c, t, pin.Get(), own, n + " major GUID_NULL", [](AM_MEDIA_TYPE* m) { m->majortype = GUID_NULL; });
        Refused(c, t, pin.Get(), own, n + " other major",
                [video](AM_MEDIA_TYPE* m) { m->majortype = video ? MEDIATYPE_Audio : MEDIATYPE_Video; });
        Refused(c, t, pin.Get(), own, n + " subtype GUID_NULL", [](AM_MEDIA_TYPE* m) { m->subtype = GUID_NULL; });
        Refused(c, t, pin.Get(), own, n + " format type GUID_NULL",
                [](AM_MEDIA_TYPE* m) { m->formattype = GUID_NULL; });
        Refused(c, t, pin.Get(), own, n + " FORMAT_None", [](AM_MEDIA_TYPE* m) { m->formattype = FORMAT_None; });
        // The block must be at least as large as the structure the changes below cast it to. A
        // shorter one skips these checks instead of being written past its end.
        if (video && own->cbFormat >= sizeof(VIDEOINFOHEADER)) {
            // The format block takes part in the comparison: one unit more in a single field is
            // enough for a refusal.
            Refused(c, t, pin.Get(), own, "Video AvgTimePerFrame changed",
                    [](AM_MEDIA_TYPE* m) { reinterpret_cast<VIDEOINFOHEADER*>(m->pbFormat)->AvgTimePerFrame += 1; });
            Refused(c, t, pin.Get(), own, "Video dwBitRate changed",
                    [](AM_MEDIA_TYPE* m) { reinterpret_cast<VIDEOINFOHEADER*>(m->pbFormat)->dwBitRate += 1; });
            Refused(c, t, pin.Get(), own, "Video rcSource changed",
                    [](AM_MEDIA_TYPE* m) { reinterpret_cast<VIDEOINFOHEADER*>(m->pbFormat)->rcSource.right = 1; });
            Refused(c, t, pin.Get(), own, "Video biCompression changed", [](AM_MEDIA_TYPE* m) {
                reinterpret_cast<VIDEOINFOHEADER*>(m->pbFormat)->bmiHeader.biCompression = 0x32315659;
            });
        } else if (!video && own->cbFormat >= sizeof(WAVEFORMATEX)) {
            Refused(c, t, pin.Get(), own, "Audio wFormatTag changed", [](AM_MEDIA_TYPE* m) {
                reinterpret_cast<WAVEFORMATEX*>(m->pbFormat)->wFormatTag = WAVE_FORMAT_PCM;
            });
            Refused(c, t, pin.Get(), own, "Audio rate changed",
                    [](AM_MEDIA_TYPE* m) { reinterpret_cast<WAVEFORMATEX*>(m->pbFormat)->nSamplesPerSec += 1; });
            // Swaps mono and stereo: 1 ^ 3 is 2 and 2 ^ 3 is 1, so the count differs from the
            // pin's whichever of the two it has.
            Refused(c, t, pin.Get(), own, "Audio channel count changed",
                    [](AM_MEDIA_TYPE* m) { reinterpret_cast<WAVEFORMATEX*>(m->pbFormat)->nChannels ^= 3; });
            Refused(c, t, pin.Get(), own, "Audio block align changed",
                    [](AM_MEDIA_TYPE* m) { reinterpret_cast<WAVEFORMATEX*>(m->pbFormat)->nBlockAlign += 1; });
        }
        // Freed last, because every changed copy above was made from it.
        FreeType(own);
    }
}

// The media type counterpart of TestEnumPins, on a pin with exactly one type. The difference lies
// in ownership: Next hands over allocated types, which are freed, not released.
void TestEnumMediaTypes(CConformance& c) {
    const char* t = "test_enum_media_types";
    CTestGraph g;
    if (FAILED(g.Build(c.library, c.media.File(L"h263_mp3.flv"))) || FAILED(g.Connect())) return;
    CComRef<IPin> pin = g.Pin(L"Video");
    CComRef<IEnumMediaTypes> enum1, enum2;
    if (!pin || !c.checks.Hr(t, "Video EnumMediaTypes", pin->EnumMediaTypes(enum1.Out()), S_OK)) return;
    AM_MEDIA_TYPE* mts[3] = {};
    ULONG count = 99;
    // Frees the first n types of the latest Next and is called after deliveries, not at the end of
    // the list, where the slots still hold pointers already freed. The limit of 3 is the size of
    // mts.
    auto freeAll = [&](ULONG n) {
        for (ULONG i = 0; i < n && i < 3; ++i) FreeType(mts[i]);
    };
    if (c.checks.Hr(t, "Next(1)", enum1->Next(1, mts, nullptr), S_OK)) freeAll(1);
    c.checks.Hr(t, "Next(1) at the end", enum1->Next(1, mts, nullptr), S_FALSE);
    c.checks.Hr(t, "Reset", enum1->Reset(), S_OK);
    if (c.checks.Hr(t, "Next(1, count)", enum1->Next(1, mts, &count), S_OK)) freeAll(count);
    c.checks.Value(t, "count", count, 1);
    c.checks.Hr(t, "Next(1, count) at the end", enum1->Next(1, mts, &count), S_FALSE);
    c.checks.Value(t, "count at the end", count, 0);
    enum1->Reset();
    // One of the two types asked for is delivered, so S_FALSE still leaves one to free, as count
    // says.
    c.checks.Hr(t, "Next(2, count)", enum1->Next(2, mts, &count), S_FALSE);
    c.checks.Value(t, "Next(2) count", count, 1);
    freeAll(count);
    enum1->Reset();
    c.checks.Hr(t, "Clone", enum1->Clone(enum2.Out()), S_OK);
    // As with the pins, a skip too far leaves the position alone, so a single step is still
    // possible afterwards.
    c.checks.Hr(t, "Skip(2) past the end", enum1->Skip(2), S_FALSE);
    c.checks.Hr(t, "Skip(1) after it", enum1->Skip(1), S_OK);
    c.checks.Hr(t, "Skip(1) at the end", enum1->Skip(1), S_FALSE);
    c.checks.Hr(t, "Next(1) at the end", enum1->Next(1, mts, nullptr), S_FALSE);
    if (enum2 && c.checks.Hr(t, "clone Next(1) from the start", enum2->Next(1, mts, nullptr), S_OK)) freeAll(1);
}

// Takes a filter outside a graph through its states. With nothing connected there is no data to
// wait for, so every change must be complete at once.
void TestUnconnectedFilterState(CConformance& c) {
    const char* t = "test_unconnected_filter_state";
    CComRef<IBaseFilter> filter = c.library.NewFilter();
    if (!filter) return;
    auto state = [&](FILTER_STATE want, const char* after) {
        // Starts away from the first state expected, Stopped, so that check proves GetState wrote
        // it. The zero time-out does not wait, and S_OK, not the intermediate success code, is
        // demanded.
        FILTER_STATE s = State_Running;
        const HRESULT hr = filter->GetState(0, &s);
        c.checks.Hr(t, std::string("GetState after ") + after, hr, S_OK);
        c.checks.Value(t, std::string("state after ") + after, s, want);
    };
    state(State_Stopped, "creation");
    c.checks.Hr(t, "Pause", filter->Pause(), S_OK);
    state(State_Paused, "Pause");
    c.checks.Hr(t, "Run", filter->Run(0), S_OK);
    state(State_Running, "Run");
    c.checks.Hr(t, "Pause", filter->Pause(), S_OK);
    state(State_Paused, "Run, Pause");
    c.checks.Hr(t, "Stop", filter->Stop(), S_OK);
    state(State_Stopped, "Stop");
    // Runs without a Pause in between, which a filter graph would normally send first.
    c.checks.Hr(t, "Run from stopped", filter->Run(0), S_OK);
    state(State_Running, "Run from stopped");
    c.checks.Hr(t, "Stop", filter->Stop(), S_OK);
    state(State_Stopped, "Run, Stop");
}

namespace {

// Compares the sample size and the temporal compression flag too, although QueryAccept ignores
// them: they show which of two otherwise equal types a connection was made with. Lengths are
// compared before the blocks, and memcmp is left out for empty ones, whose pointer may be null.
bool SameType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    return a.majortype == b.majortype && a.subtype == b.subtype && a.formattype == b.formattype &&
           a.lSampleSize == b.lSampleSize && a.bTemporalCompression == b.bTemporalCompression &&
           a.cbFormat == b.cbFormat && (a.cbFormat == 0 || std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0);
}

// The type the pin is connected with, against want.
void ConnectedWith(CConformance& c, const char* t, const std::string& what, IPin* pin, const AM_MEDIA_TYPE& want) {
    // Zeroed, so that the clean-up below also works after a failed call, when there is no format
    // block and no pUnk.
    AM_MEDIA_TYPE got{};
    const HRESULT hr = pin->ConnectionMediaType(&got);
    c.checks.Check(t, what, SUCCEEDED(hr) && SameType(got, want),
                   HrText(hr) + ", sample size " + std::to_string(got.lSampleSize));
    // The pin fills in a copy whose contents belong to the caller. The structure itself is on the
    // stack, so its parts are released one by one and FreeType is not used.
    CoTaskMemFree(got.pbFormat);
    if (got.pUnk) got.pUnk->Release();
}

}  // namespace

// Connects and disconnects in a fixed order: the input is refused, then connected, which brings up
// Video; Video is connected to one sink again and again with different requests; at last
// everything is taken apart and the input connected once more. Each part needs the connection
// state the one before leaves.
void TestConnectPin(CConformance& c) {
    const char* t = "test_connect_pin";
    CTestGraph g;
    if (FAILED(g.Build(c.library, c.media.File(L"h263_mp3.flv")))) return;
    CComRef<IPin> source = g.ReaderPin();
    CComRef<IPin> input = g.Pin(L"Input 01");
    CComRef<IPin> peer;
    c.checks.Hr(t, "input ConnectedTo unconnected", input->ConnectedTo(peer.Out()), VFW_E_NOT_CONNECTED);
    AM_MEDIA_TYPE none{};
    c.checks.Hr(t, "input ConnectionMediaType unconnected", input->ConnectionMediaType(&none), VFW_E_NOT_CONNECTED);

    AM_MEDIA_TYPE req{};
    req.majortype = MEDIATYPE_Stream;
    req.subtype = kSubtypeKflv;
    g.control->Pause();
    c.checks.Hr(t, "input ConnectDirect while paused", g.graph->ConnectDirect(source.Get(), input.Get(), &req),
                VFW_E_NOT_STOPPED);
    // Connections are refused unless the filter is stopped, so everything that follows depends on
    // this.
    g.control->Stop();
    // Offered to our input as the source would offer them (the source's own Connect
    // picks among its types first).
    req.majortype = MEDIATYPE_Video;
    c.checks.Hr(t, "input ReceiveConnection(Video, KFLV)", input->ReceiveConnection(source.Get(), &req),
                VFW_E_TYPE_NOT_ACCEPTED);
    req.majortype = MEDIATYPE_Stream;
    req.subtype = MEDIASUBTYPE_Avi;
    c.checks.Hr(t, "input ReceiveConnection(Stream, Avi)", input->ReceiveConnection(source.Get(), &req),
                VFW_E_TYPE_NOT_ACCEPTED);
    CComRef<IPin> video;
    // A refused type must leave no trace: the output pins come with a successful connection.
    c.checks.Hr(t, "no output pins after refusals", g.filter->FindPin(L"Video", video.Out()), VFW_E_NOT_FOUND);
    req.subtype = kSubtypeKflv;
    if (!c.checks.Hr(t, "input ConnectDirect(Stream, KFLV)", g.graph->ConnectDirect(source.Get(), input.Get(), &req),
                     S_OK))
        return;
    c.checks.Hr(t, "input ConnectedTo", input->ConnectedTo(peer.Out()), S_OK);
    c.checks.Check(t, "input connected to the source", peer.Get() == source.Get(), Same(peer.Get(), source.Get()));
    AM_MEDIA_TYPE connected{};
    input->ConnectionMediaType(&connected);
    c.checks.Check(t, "input connected as Stream, KFLV",
                   connected.majortype == MEDIATYPE_Stream && connected.subtype == kSubtypeKflv,
                   GuidText(connected.majortype) + " " + GuidText(connected.subtype));
    CoTaskMemFree(connected.pbFormat);

    // A second source for the connected input.
    CTestGraph other;
    if (SUCCEEDED(other.Build(c.library, c.media.File(L"h263_mp3.flv")))) {
        CComRef<IPin> second = other.ReaderPin();
        c.checks.Hr(t, "input ReceiveConnection while connected", input->ReceiveConnection(second.Get(), &req),
                    VFW_E_ALREADY_CONNECTED);
    }

    video = g.Pin(L"Video");
    AM_MEDIA_TYPE* own = FirstType(video.Get());
    if (!own) return;
    // Shares own's format block, as do the later copies from *own. Those alter fields of the
    // structure alone, and own is freed at the very end.
    AM_MEDIA_TYPE mt = *own;
    HRESULT hr = S_OK;
    CComRef<CSinkFilter> sink = g.AddSink(L"Video", &mt, &hr);
    c.checks.Hr(t, "Video ConnectDirect(its own type)", hr, S_OK);
    ConnectedWith(c, t, "Video connection type", video.Get(), mt);
    c.checks.Hr(t, "Video Connect while connected", video->Connect(sink->InputPin(), &mt), VFW_E_ALREADY_CONNECTED);
    g.control->Pause();
    c.checks.Hr(t, "Video Disconnect while paused", video->Disconnect(), VFW_E_NOT_STOPPED);
    c.checks.Hr(t, "input Disconnect while paused", input->Disconnect(), VFW_E_NOT_STOPPED);
    g.control->Stop();
    // IFilterGraph::Disconnect breaks just the pin it is given, so both ends are disconnected
    // before each attempt. After a refused attempt they are not connected at all, which is why the
    // answers are not checked.
    auto reconnect = [&](const std::string& what, const AM_MEDIA_TYPE* asked, HRESULT want) {
        g.graph->Disconnect(video.Get());
        g.graph->Disconnect(sink->InputPin());
        c.checks.Hr(t, "Video ConnectDirect " + what, g.graph->ConnectDirect(video.Get(), sink->InputPin(), asked),
                    want);
    };
    mt.lSampleSize = 999;
    mt.bTemporalCompression = !own->bTemporalCompression;
    reconnect("with sample fields changed", &mt, S_OK);
    ConnectedWith(c, t, "Video connected with the fields as asked", video.Get(), mt);
    mt = *own;
    mt.formattype = FORMAT_None;
    reconnect("(FORMAT_None)", &mt, VFW_E_TYPE_NOT_ACCEPTED);
    // FORMAT_None just above is a definite value, so it was tried and refused. GUID_NULL leaves
    // the format open: the pin then goes through its own types for a match and connects with the
    // complete one.
    mt.formattype = GUID_NULL;
    reconnect("(format type wildcard)", &mt, S_OK);
    ConnectedWith(c, t, "Video connected with its own type", video.Get(), *own);
    mt = *own;
    // The format type decides how a request is read. While it is set, the request counts as
    // complete, and a GUID_NULL subtype is then simply wrong; with the format type open too, the
    // same subtype is a wildcard.
    mt.subtype = GUID_NULL;
    reconnect("(subtype GUID_NULL, format type set: tried as given)", &mt, VFW_E_TYPE_NOT_ACCEPTED);
    mt.formattype = GUID_NULL;
    reconnect("(subtype and format type wildcards)", &mt, S_OK);
    mt.majortype = GUID_NULL;
    reconnect("(all wildcards)", &mt, S_OK);
    mt = *own;
    mt.majortype = MEDIATYPE_Audio;
    reconnect("(Audio major)", &mt, VFW_E_TYPE_NOT_ACCEPTED);
    // Same wrong major type, other error: with the format type set the one type is tried and not
    // accepted, while with it open the pin searches its own types and finds none that fits.
    mt.formattype = GUID_NULL;
    reconnect("(Audio major, format type wildcard)", &mt, VFW_E_NO_ACCEPTABLE_TYPES);

    // The sink's own types are tried first: one that differs only in fields the pin
    // does not compare is the one connected with.
    mt = *own;
    mt.lSampleSize = 999;
    sink->SetAcceptedType(&mt);
    reconnect("(none) to a sink that offers its type", nullptr, S_OK);
    ConnectedWith(c, t, "Video connected with the sink's offered type", video.Get(), mt);
    // Built so that it cannot match what Video offers. The format fields are cleared together,
    // since a length without a block, or the reverse, would not describe a valid type.
    AM_MEDIA_TYPE foreign = *own;
    foreign.subtype = MEDIASUBTYPE_RGB24;
    foreign.cbFormat = 0;
    foreign.pbFormat = nullptr;
    foreign.formattype = GUID_NULL;
    sink->SetAcceptedType(&foreign);
    reconnect("(none) to a sink that takes another subtype only", nullptr, VFW_E_NO_ACCEPTABLE_TYPES);
    sink->SetAcceptedType(nullptr);

    g.graph->Disconnect(video.Get());
    g.graph->Disconnect(sink->InputPin());
    c.checks.Hr(t, "graph Disconnect(input)", g.graph->Disconnect(input.Get()), S_OK);
    // S_FALSE is the answer for a pin that is not connected, and it counts as success, so a
    // repeated Disconnect is harmless.
    c.checks.Hr(t, "graph Disconnect(input) again", g.graph->Disconnect(input.Get()), S_FALSE);
    // The source's end is still connected at this point and would refuse the new connection at the
    // end of the test.
    g.graph->Disconnect(source.Get());
    c.checks.Hr(t, "input ConnectedTo after Disconnect", input->ConnectedTo(peer.Out()), VFW_E_NOT_CONNECTED);
    c.checks.Hr(t, "Video gone with the input's connection", g.filter->FindPin(L"Video", peer.Out()), VFW_E_NOT_FOUND);
    c.checks.Hr(t, "input ConnectDirect(no type) again", g.graph->ConnectDirect(source.Get(), input.Get(), nullptr),
                S_OK);
    FreeType(own);
}
