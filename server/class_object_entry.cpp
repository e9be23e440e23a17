// The entry points COM uses to create objects and to decide whether to unload.
#include "com/live_objects.h"
#include "server/class_factory.h"
#include "server/entry_points.h"

#include <new>

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // Comes before the class lookup, so a request wrong in both gets E_NOINTERFACE.
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IClassFactory)) return E_NOINTERFACE;
    const ServerClass* cls = FindServerClass(clsid);
    if (cls == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
    // Starts with one reference, which passes to the caller, so none is added. The nothrow form
    // turns a failed allocation into E_OUTOFMEMORY instead of an exception.
    CDmxClassFactory* factory = new (std::nothrow) CDmxClassFactory(*cls);
    if (factory == nullptr) return E_OUTOFMEMORY;
    *ppv = static_cast<IClassFactory*>(factory);
    return S_OK;
}

// Class objects count as live, so an unused factory alone gives S_FALSE.
STDAPI DllCanUnloadNow() { return DmxServerLockCount() > 0 || DmxLiveObjectCount() > 0 ? S_FALSE : S_OK; }
