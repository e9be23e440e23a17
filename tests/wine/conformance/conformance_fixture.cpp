/*
 * Sets up what a conformance test runs against. CFilterLibrary must Load before it can Create a
 * filter; CTestGraph::Build then makes the graph and the file source and adds the filter to them.
 * Connect joins source and input after Build, and AddSink hangs a recording sink on an output pin.
 * Build stops at its first failure, leaving the members set so far.
 */
#include "conformance_fixture.h"

#include "com/media_type.h"

CFilterLibrary::~CFilterLibrary() {
    // Members are destroyed after this body, so the class object is let go by hand first: its
    // Release is code inside the module and could not run once that is unloaded.
    factory_.Reset();
    if (module_ != nullptr) FreeLibrary(module_);
}

HRESULT CFilterLibrary::Load(const std::wstring& path) {
    module_ = LoadLibraryW(path.c_str());
    if (module_ == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
    if (get == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    // The filter's class: the library's only one.
    static const CLSID kFilter = {0xA4DFC4CD, 0xDE89, 0x4F91, {0xAA, 0x8F, 0x4B, 0xB2, 0xEB, 0x1C, 0x6B, 0xA9}};
    return get(kFilter, IID_IClassFactory, reinterpret_cast<void**>(factory_.Out()));
}

HRESULT CFilterLibrary::Create(IUnknown* outer, REFIID iid, void** out) {
    if (!factory_) return E_UNEXPECTED;
    return factory_->CreateInstance(outer, iid, out);
}

CComRef<IBaseFilter> CFilterLibrary::NewFilter() {
    CComRef<IBaseFilter> filter;
    // The HRESULT is dropped here; callers see a failure as an empty reference.
    Create(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.Out()));
    return filter;
}

HRESULT CTestGraph::Build(CFilterLibrary& library, const std::wstring& file) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph2,
                                  reinterpret_cast<void**>(graph.Out()));
    if (FAILED(hr)) return hr;
    hr = graph.As(&control, IID_IMediaControl);
    if (FAILED(hr)) return hr;
    hr = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          reinterpret_cast<void**>(reader.Out()));
    if (FAILED(hr)) return hr;
    CComRef<IFileSourceFilter> source;
    hr = reader.As(&source, IID_IFileSourceFilter);
    if (SUCCEEDED(hr)) hr = source->Load(file.c_str(), nullptr);
    if (SUCCEEDED(hr)) hr = graph->AddFilter(reader.Get(), L"source");
    if (FAILED(hr)) return hr;
    // A filter the caller has already put in is kept, so a test can go on with one it used before
    // the graph existed.
    if (!filter) filter = library.NewFilter();
    if (!filter) return E_FAIL;
    return graph->AddFilter(filter.Get(), L"demultiplexer");
}

CComRef<IPin> CTestGraph::ReaderPin() {
    CComRef<IPin> pin;
    reader->FindPin(L"Output", pin.Out());
    return pin;
}

CComRef<IPin> CTestGraph::Pin(const wchar_t* name) {
    CComRef<IPin> pin;
    filter->FindPin(name, pin.Out());
    return pin;
}

HRESULT CTestGraph::Connect() {
    CComRef<IPin> source = ReaderPin();
    CComRef<IPin> input = Pin(L"Input 01");
    if (!source || !input) return E_FAIL;
    return graph->ConnectDirect(source.Get(), input.Get(), nullptr);
}

CComRef<IMediaSeeking> CTestGraph::Seeking(const wchar_t* name) {
    CComRef<IMediaSeeking> seeking;
    CComRef<IPin> pin = Pin(name);
    if (pin) pin.As(&seeking, IID_IMediaSeeking);
    return seeking;
}

CComRef<CSinkFilter> CTestGraph::AddSink(const wchar_t* pin, const AM_MEDIA_TYPE* mt, HRESULT* hr) {
    // The sink comes back even when *hr reports a failure. The pin's name also serves as the
    // sink's name in the graph.
    CComRef<CSinkFilter> sink = CComRef<CSinkFilter>::Adopt(new CSinkFilter(L"Input"));
    *hr = graph->AddFilter(sink.Get(), pin);
    CComRef<IPin> ours = Pin(pin);
    if (SUCCEEDED(*hr)) *hr = ours ? graph->ConnectDirect(ours.Get(), sink->InputPin(), mt) : E_FAIL;
    return sink;
}

AM_MEDIA_TYPE* FirstType(IPin* pin) {
    CComRef<IEnumMediaTypes> types;
    if (pin == nullptr || FAILED(pin->EnumMediaTypes(types.Out()))) return nullptr;
    AM_MEDIA_TYPE* mt = nullptr;
    // With one type asked for, S_OK means one was delivered; S_FALSE, for an empty list, gives
    // null.
    return types->Next(1, &mt, nullptr) == S_OK ? mt : nullptr;
}

void FreeType(AM_MEDIA_TYPE* mt) { DmxDeleteMediaType(mt); }

ULONG RefCount(IUnknown* unknown) {
    unknown->AddRef();
    return unknown->Release();
}
