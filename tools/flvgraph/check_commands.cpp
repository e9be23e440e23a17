// mapper, source and unload: what registration made of the system, seen from a client.
#include "tools/flvgraph/commands.h"

#include "formats/flv_guids.h"
#include "tools/flvgraph/player.h"

#include <cstdio>

namespace {

// Gives an empty string when the property is missing or is not a BSTR. VariantClear frees the
// BSTR, so the text is converted before it.
std::string ReadString(IPropertyBag* bag, const wchar_t* name) {
    VARIANT v;
    VariantInit(&v);
    std::string s;
    if (SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == VT_BSTR) s = Utf8(v.bstrVal);
    VariantClear(&v);
    return s;
}

// The merit is the second 32-bit word of the mapper's FilterData record.
long long ReadMerit(IPropertyBag* bag) {
    VARIANT v;
    VariantInit(&v);
    // Stays -1 when the record cannot be read; a real merit is an unsigned 32-bit value and so
    // never negative.
    long long merit = -1;
    if (SUCCEEDED(bag->Read(L"FilterData", &v, nullptr)) && v.vt == (VT_ARRAY | VT_UI1) && v.parray) {
        void* data = nullptr;
        // Two words need 8 bytes, so a shorter array is refused before it is locked. The lock must
        // be undone before VariantClear, which cannot free a locked array.
        if (v.parray->rgsabound[0].cElements >= 8 && SUCCEEDED(SafeArrayAccessData(v.parray, &data))) {
            DWORD words[2];
            memcpy(words, data, sizeof words);
            merit = words[1];
            SafeArrayUnaccessData(v.parray);
        }
    }
    VariantClear(&v);
    return merit;
}

// The registered library of CLSID_FlvDmx, from its InprocServer32 key.
std::wstring RegisteredLibrary() {
    wchar_t clsid[40];
    StringFromGUID2(CLSID_FlvDmx, clsid, 40);
    std::wstring key = std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32";
    wchar_t path[MAX_PATH] = {0};
    // RegQueryValueW counts in bytes, not characters.
    LONG size = sizeof path;
    if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), path, &size) != ERROR_SUCCESS) return std::wstring();
    return path;
}

}  // namespace

// Asks the filter mapper for matches and prints what each moniker's property bag says. An empty
// enumeration prints nothing and still returns 0; status 3 means the mapper itself failed.
int RunMapper(const Options&) {
    CComRef<IFilterMapper2> mapper;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(mapper.Out()));
    if (FAILED(hr)) {
        fprintf(stderr, "flvgraph: cannot create the filter mapper (%s)\n", HresultText(hr).c_str());
        return 3;
    }
    // One pair of major type and subtype, which is why the call below passes a count of 1 for two
    // GUIDs.
    GUID types[2] = {MEDIATYPE_Stream, MEDIASUBTYPE_KFLV};
    CComRef<IEnumMoniker> found;
    // The lowest merit let through is one above MERIT_DO_NOT_USE, so filters at or below that
    // value are left out.
    hr = mapper->EnumMatchingFilters(found.Out(), 0, TRUE, MERIT_DO_NOT_USE + 1, TRUE, 1, types, nullptr, nullptr,
                                     FALSE, FALSE, 0, nullptr, nullptr, nullptr);
    if (FAILED(hr) || !found) {
        fprintf(stderr, "flvgraph: EnumMatchingFilters failed (%s)\n", HresultText(hr).c_str());
        return 3;
    }
    CComRef<IMoniker> m;
    while (found->Next(1, m.Out(), nullptr) == S_OK) {
        CComRef<IPropertyBag> bag;
        // A filter whose properties cannot be opened is passed over rather than ending the list.
        if (FAILED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag.Out())))) continue;
        printf("{\"clsid\": %s, \"name\": %s, \"merit\": %lld}\n", JsonString(ReadString(bag.Get(), L"CLSID")).c_str(),
               JsonString(ReadString(bag.Get(), L"FriendlyName")).c_str(), ReadMerit(bag.Get()));
    }
    return 0;
}

// Lets the graph choose the source filter for the file and lists the types on its first output
// pin. Status 1 means the graph or the source could not be made, 3 that there is no output pin to
// ask.
int RunSource(const Options& o) {
    CComRef<IGraphBuilder> graph;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(graph.Out()));
    CComRef<IBaseFilter> source;
    if (SUCCEEDED(hr)) hr = graph->AddSourceFilter(o.files[0].c_str(), L"Source", source.Out());
    if (FAILED(hr)) {
        fprintf(stderr, "flvgraph: %s: cannot open the file (%s)\n", Utf8(o.files[0]).c_str(), HresultText(hr).c_str());
        return 1;
    }
    CLSID clsid = GUID_NULL;
    source->GetClassID(&clsid);
    CComRef<IPin> out = FirstPin(source.Get(), PINDIR_OUTPUT);
    CComRef<IEnumMediaTypes> types;
    if (!out || FAILED(out->EnumMediaTypes(types.Out()))) {
        fprintf(stderr, "flvgraph: the source has no output pin\n");
        return 3;
    }
    AM_MEDIA_TYPE* mt = nullptr;
    while (types->Next(1, &mt, nullptr) == S_OK) {
        printf("{\"source\": \"%s\", \"major_type\": \"%s\", \"subtype\": \"%s\"}\n", GuidText(clsid).c_str(),
               GuidText(mt->majortype).c_str(), GuidText(mt->subtype).c_str());
        DmxDeleteMediaType(mt);
    }
    return 0;
}

// Asks DllCanUnloadNow before any graph, with the graph running and after its release. The
// LoadLibraryW here keeps the module mapped until the end, so the function pointer stays valid
// even when COM lets go of its own reference.
int RunUnload(const Options& o) {
    std::wstring path = RegisteredLibrary();
    HMODULE lib = path.empty() ? nullptr : LoadLibraryW(path.c_str());
    using CanUnload = HRESULT(STDAPICALLTYPE*)();
    CanUnload canUnload =
        lib ? reinterpret_cast<CanUnload>(reinterpret_cast<void (*)()>(GetProcAddress(lib, "DllCanUnloadNow")))
            : nullptr;
    // Also reached with no registered path or a library that does not load, as both leave
    // canUnload null.
    if (!canUnload) {
        fprintf(stderr, "flvgraph: no DllCanUnloadNow in the registered library %s\n", Utf8(path).c_str());
        return 3;
    }
    HRESULT before = canUnload();
    HRESULT during = E_FAIL;
    {
        Player player(o);
        Failure f;
        bool ok =
            player.CreateGraph(&f) && player.ConnectFile(o.files[0], &f) && player.ConnectSinks(&f) && player.Play(&f);
        during = canUnload();
        // Released by hand because the failure path below frees the library while player is still
        // in scope.
        player.Release();
        if (!ok) {
            fprintf(stderr, "flvgraph: %s: %s (%s)\n", Utf8(o.files[0]).c_str(), f.what.c_str(),
                    HresultText(f.hr).c_str());
            FreeLibrary(lib);
            return f.status;
        }
    }
    // Asked outside the block so that player's destructor has run too.
    HRESULT after = canUnload();
    printf("{\"before\": \"%s\", \"while_playing\": \"%s\", \"after_release\": \"%s\"}\n", HresultText(before).c_str(),
           HresultText(during).c_str(), HresultText(after).c_str());
    FreeLibrary(lib);
    return 0;
}
