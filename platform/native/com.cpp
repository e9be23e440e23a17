// Task memory, GUID text and object creation for the native build.
#include "com.h"

#include "memory_allocator.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

// malloc(0) may return null, which a caller would take for lack of memory, so an empty request
// gets one byte.
extern "C" void* CoTaskMemAlloc(size_t size) { return std::malloc(size == 0 ? 1 : size); }

// A size of 0 leaves a live one-byte block that still has to be freed. On failure the result is
// null and the old block stays valid.
extern "C" void* CoTaskMemRealloc(void* block, size_t size) { return std::realloc(block, size == 0 ? 1 : size); }

extern "C" void CoTaskMemFree(void* block) { std::free(block); }

// The native build has a single apartment model: every thread may call every object.
extern "C" HRESULT CoInitialize(void*) { return S_OK; }
extern "C" HRESULT CoInitializeEx(void*, DWORD) { return S_OK; }
extern "C" void CoUninitialize() {}

extern "C" int StringFromGUID2(REFGUID g, LPOLESTR buffer, int count) {
    if (buffer == nullptr || count < 39) return 0;
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    // The 39th character copied is the terminating zero.
    for (int i = 0; i < 39; ++i) buffer[i] = static_cast<OLECHAR>(text[i]);
    return 39;
}

namespace {

struct ClassEntry {
    CLSID clsid;
    NativeClassCreator creator;
};

struct ClassTable {
    std::mutex lock;
    std::vector<ClassEntry> entries;
};

ClassTable& Classes() {
    // Built on first use, so a registration made during static initialisation finds a constructed
    // table.
    static ClassTable table;
    return table;
}

}  // namespace

void RegisterNativeClass(REFCLSID clsid, NativeClassCreator creator) {
    ClassTable& t = Classes();
    std::lock_guard<std::mutex> hold(t.lock);
    // Registering a class again replaces its creator, which keeps one entry per class.
    for (ClassEntry& e : t.entries) {
        if (e.clsid == clsid) {
            e.creator = creator;
            return;
        }
    }
    t.entries.push_back({clsid, creator});
}

void UnregisterNativeClass(REFCLSID clsid) {
    ClassTable& t = Classes();
    std::lock_guard<std::mutex> hold(t.lock);
    for (auto it = t.entries.begin(); it != t.entries.end(); ++it) {
        if (it->clsid == clsid) {
            // The erase invalidates the iterator, so the loop ends here.
            t.entries.erase(it);
            return;
        }
    }
}

extern "C" HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // The creator is copied out under the lock and called after its release. A creator may then
    // create or register other classes without deadlocking on the non-recursive mutex.
    NativeClassCreator creator = nullptr;
    {
        ClassTable& t = Classes();
        std::lock_guard<std::mutex> hold(t.lock);
        for (const ClassEntry& e : t.entries)
            if (e.clsid == clsid) creator = e.creator;
    }
    // The classes the runtime itself supplies, unless a test registered its own.
    if (creator == nullptr && clsid == CLSID_MemoryAllocator) creator = CreateMemoryAllocator;
    if (creator == nullptr) return REGDB_E_CLASSNOTREG;
    return creator(outer, riid, ppv);
}
