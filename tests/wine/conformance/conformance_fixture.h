// What the conformance tests stand on: the filter library loaded from its file (its
// class object, no registration needed), the system's filter graph and asynchronous
// file source as the peer's tests use them, and recording sinks (runtime/) behind
// the output pins.
#pragma once

#include <windows.h>

#include <dshow.h>

#include <string>

#include "com/com_ref.h"
#include "runtime/sink_filter.h"

// The library's class object for the filter.
class CFilterLibrary {
public:
    CFilterLibrary() = default;
    ~CFilterLibrary();
    CFilterLibrary(const CFilterLibrary&) = delete;
    CFilterLibrary& operator=(const CFilterLibrary&) = delete;

    HRESULT Load(const std::wstring& path);
    // A new filter (outer: aggregation), asked for iid.
    HRESULT Create(IUnknown* outer, REFIID iid, void** out);
    CComRef<IBaseFilter> NewFilter();

private:
    HMODULE module_ = nullptr;
    CComRef<IClassFactory> factory_;
};

// A graph with the file source loaded with a file and our filter; Connect joins
// them as the peer's connect_input does (IFilterGraph2::ConnectDirect, no type).
struct CTestGraph {
    CComRef<IFilterGraph2> graph;
    CComRef<IBaseFilter> reader;
    CComRef<IBaseFilter> filter;
    CComRef<IMediaControl> control;

    HRESULT Build(CFilterLibrary& library, const std::wstring& file);
    HRESULT Connect();
    CComRef<IPin> ReaderPin();
    CComRef<IPin> Pin(const wchar_t* name);
    CComRef<IMediaSeeking> Seeking(const wchar_t* pin);
    // A recording sink in the graph, its input connected to our pin (mt as given to
    // ConnectDirect, null for none); the connection's HRESULT in *hr.
    CComRef<CSinkFilter> AddSink(const wchar_t* pin, const AM_MEDIA_TYPE* mt, HRESULT* hr);
};

// The files the tests use, found in the media folder given on the command line.
struct CMedia {
    std::wstring folder;
    std::wstring File(const wchar_t* name) const { return folder + L"\\" + name; }
};

// The input's stream subtype, FOURCC "KFLV".
const GUID kSubtypeKflv = {0x564C464B, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// The first type a pin enumerates (task memory, free with FreeType), or null.
AM_MEDIA_TYPE* FirstType(IPin* pin);
void FreeType(AM_MEDIA_TYPE* mt);
ULONG RefCount(IUnknown* unknown);
