/*
 * Writes or removes the COM class keys and the filter mapper entries for a table of classes.
 * RegisterServerClasses drives both directions: registering writes the class keys first and then
 * updates the mapper, unregistering goes the other way round. UpdateMapper obtains one of two
 * mapper interfaces and passes it with the matching step function to ForEachFilter, which applies
 * the step to the table entries that have a filter record. Failures travel back as HRESULTs and
 * stop the remaining work, but steps already done are not rolled back.
 */
#include "server/server_registration.h"

#include "server/key_tree_removal.h"
#include "server/module_handle.h"
#include "server/registry_key.h"
#include "server/registry_text.h"

namespace {

constexpr HRESULT kNothingRegistered = static_cast<HRESULT>(0x80070002u);
constexpr DWORD kFileNameRoom = 1024;
constexpr size_t kPathRoom = 128;

// Only this one failure code becomes S_OK; other results, success codes included, pass through
// unchanged.
[[nodiscard]] HRESULT MapperResult(HRESULT hr) { return hr == kNothingRegistered ? S_OK : hr; }

// Initialises COM for the scope; uninitialises only what it initialised, so a
// thread already in another apartment model is left as it was.
class CComScope {
public:
    CComScope() : hr_(CoInitialize(nullptr)) {}
    CComScope(const CComScope&) = delete;
    CComScope& operator=(const CComScope&) = delete;
    ~CComScope() {
        // CoInitialize also succeeds with S_FALSE when the thread is already initialised, and that
        // call has to be balanced as well.
        if (SUCCEEDED(hr_)) CoUninitialize();
    }

private:
    HRESULT hr_;
};

[[nodiscard]] HRESULT ModuleFileName(char* name, DWORD room) {
    DWORD n = GetModuleFileNameA(ServerModule(), name, room);
    if (n == 0) return RegistryFailure(static_cast<LONG>(GetLastError()));
    if (n >= room) return RegistryFailure(ERROR_INSUFFICIENT_BUFFER);  // cut short: not a usable name
    return S_OK;
}

[[nodiscard]] HRESULT WriteClassKeys(const ServerClass& c, const char* fileName) {
    char name[kPathRoom];
    char path[kPathRoom];
    // Converted before any key is touched, so a name of 128 or more characters fails without
    // leaving a partial class key.
    if (!NarrowText(c.name, name, sizeof name)) return E_INVALIDARG;
    FormatText(path, sizeof path, "CLSID\\%s", ToGuidText(*c.clsid).text);
    CRegistryKey key;
    LONG error = RegCreateKeyA(HKEY_CLASSES_ROOT, path, key.Receive());
    // A null value name addresses the key's default value.
    if (error == ERROR_SUCCESS) error = SetStringValue(key.Get(), nullptr, name);
    if (error != ERROR_SUCCESS) return RegistryFailure(error);
    CRegistryKey server;
    error = RegCreateKeyA(key.Get(), "InprocServer32", server.Receive());
    if (error == ERROR_SUCCESS) error = SetStringValue(server.Get(), nullptr, fileName);
    if (error == ERROR_SUCCESS) error = SetStringValue(server.Get(), "ThreadingModel", "Both");
    return error == ERROR_SUCCESS ? S_OK : RegistryFailure(error);
}

[[nodiscard]] HRESULT RemoveClassKeys(const ServerClass& c) {
    char path[kPathRoom];
    FormatText(path, sizeof path, "CLSID\\%s", ToGuidText(*c.clsid).text);
    return RemoveKeyTree(HKEY_CLASSES_ROOT, path);
}

// The filter's entry in the legacy DirectShow category, the mapper's default one.
[[nodiscard]] HRESULT WithMapper2(IFilterMapper2* mapper, const ServerClass& c, bool registering) {
    const AMOVIESETUP_FILTER& f = *c.filter;
    // Removing the old entry first is what makes registration a replacement. When registering,
    // this result is overwritten below, since there may be no entry yet; only unregistering
    // reports it.
    HRESULT hr = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *f.clsID);
    if (!registering) return MapperResult(hr);
    REGFILTER2 rf2 = {};
    // Version 1 selects the cPins and rgPins members of the record's union.
    rf2.dwVersion = 1;
    rf2.dwMerit = f.dwMerit;
    rf2.cPins = f.nPins;
    rf2.rgPins = f.lpPin;
    return MapperResult(
        mapper->RegisterFilter(*f.clsID, f.strName, nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &rf2));
}

// IFilterMapper takes no pin array, so pins and their types are added one call at a time, after
// the filter itself. A type is attached by filter class and pin name, so its pin must be
// registered first. For kFlvDmxSetup this makes two RegisterPin calls and sixteen RegisterPinType
// calls, one for the input and fifteen for the output.
[[nodiscard]] HRESULT RegisterPins(IFilterMapper* mapper, const AMOVIESETUP_FILTER& f) {
    for (UINT i = 0; i < f.nPins; ++i) {
        const AMOVIESETUP_PIN& pin = f.lpPin[i];
        // RegisterPin takes the class by value, so a null pointer is replaced by CLSID_NULL
        // instead of being dereferenced.
        CLSID connectsTo = pin.clsConnectsToFilter != nullptr ? *pin.clsConnectsToFilter : CLSID_NULL;
        HRESULT hr = mapper->RegisterPin(*f.clsID, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                                         connectsTo, pin.strConnectsToPin);
        for (UINT t = 0; SUCCEEDED(hr) && t < pin.nMediaTypes; ++t) {
            const AMOVIESETUP_MEDIATYPE& type = pin.lpMediaType[t];
            hr = mapper->RegisterPinType(*f.clsID, pin.strName, *type.clsMajorType, *type.clsMinorType);
        }
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

[[nodiscard]] HRESULT WithMapper1(IFilterMapper* mapper, const ServerClass& c, bool registering) {
    const AMOVIESETUP_FILTER& f = *c.filter;
    HRESULT hr = mapper->UnregisterFilter(*f.clsID);
    if (!registering) return MapperResult(hr);
    hr = mapper->RegisterFilter(*f.clsID, f.strName, f.dwMerit);
    if (SUCCEEDED(hr)) hr = RegisterPins(mapper, f);
    return MapperResult(hr);
}

// Mapper is deduced from both the interface pointer and the step, so WithMapper2 cannot be paired
// with an IFilterMapper.
template <class Mapper>
[[nodiscard]] HRESULT ForEachFilter(Mapper* mapper, HRESULT (*step)(Mapper*, const ServerClass&, bool),
                                    const ServerClass* classes, int count, bool registering) {
    for (int i = 0; i < count; ++i) {
        if (classes[i].filter == nullptr) continue;
        HRESULT hr = step(mapper, classes[i], registering);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

[[nodiscard]] HRESULT UpdateMapper(const ServerClass* classes, int count, bool registering) {
    // Declared before the mapper pointers so that COM is uninitialised only on return, after the
    // mapper has been released.
    CComScope com;
    IFilterMapper2* mapper2 = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(&mapper2));
    if (SUCCEEDED(hr)) {
        hr = ForEachFilter(mapper2, WithMapper2, classes, count, registering);
        mapper2->Release();
        // Once IFilterMapper2 exists its result is final; a failing step does not fall back to
        // IFilterMapper.
        return hr;
    }
    IFilterMapper* mapper1 = nullptr;
    hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                          reinterpret_cast<void**>(&mapper1));
    if (FAILED(hr)) return hr;
    hr = ForEachFilter(mapper1, WithMapper1, classes, count, registering);
    mapper1->Release();
    return hr;
}

}  // namespace

[[nodiscard]] HRESULT RegisterServerClasses(const ServerClass* classes, int count, bool registering) {
    if (registering) {
        char fileName[kFileNameRoom];
        // The file name is fetched before the first key is written, so a failure here leaves the
        // registry unchanged.
        HRESULT hr = ModuleFileName(fileName, sizeof fileName);
        for (int i = 0; SUCCEEDED(hr) && i < count; ++i) hr = WriteClassKeys(classes[i], fileName);
        if (FAILED(hr)) return hr;
        return UpdateMapper(classes, count, true);
    }
    // The class keys go only after the mapper has succeeded; otherwise they all stay in place.
    HRESULT hr = UpdateMapper(classes, count, false);
    for (int i = 0; SUCCEEDED(hr) && i < count; ++i) hr = RemoveClassKeys(classes[i]);
    return hr;
}
