// The COM subset of the native build: IUnknown, class factories, task memory,
// object creation and GUID text.
#pragma once

#include "win_types.h"

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};

struct IPersist : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) = 0;
};

struct IMoniker;  // only ever passed as a null pointer here

extern const IID IID_IUnknown;
extern const IID IID_IClassFactory;
extern const IID IID_IPersist;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

extern "C" {
void* CoTaskMemAlloc(size_t size);
void* CoTaskMemRealloc(void* block, size_t size);
void CoTaskMemFree(void* block);
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD model);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);
// Writes the 38-character braced form plus its terminating zero; returns the
// characters written (39), or 0 when the buffer is smaller than that.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int count);
}

// What the native runtime knows how to create through CoCreateInstance. The table is
// the native stand-in for the registry's class entries; tests may add to it.
using NativeClassCreator = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);
void RegisterNativeClass(REFCLSID clsid, NativeClassCreator creator);
void UnregisterNativeClass(REFCLSID clsid);
