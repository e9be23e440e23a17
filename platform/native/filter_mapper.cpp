// One mapper object answers both interfaces; its records are process-wide, as the
// registry's are on Windows. Unregistering a filter that is not there answers
// 0x80070002, as the system's mapper does.
#include "filter_mapper.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {

using NativeFilterMapper::FilterRecord;
using NativeFilterMapper::PinRecord;

// Keeps an in-memory register of filters and lets callers write to it through COM objects that
// hold no data beyond a reference count. A registering or unregistering call takes the
// process-wide lock, logs itself and looks for a preset failure through Enter, and only then
// changes the records. Every mapper object works on the same state, so a filter registered through
// one object can be found or removed through another. RegisterPin and RegisterPinType add to a
// record that exists, so the filter must be registered first, and a pin before its types. The
// functions at the end set up, read and clear that state from outside COM.
constexpr HRESULT kNotFound = MakeHr(0x80070002u);

// The lock guards the three members below it. Enter, Find and Remove do not take it themselves:
// their callers already hold it, and std::mutex cannot be locked twice by one thread.
struct MapperState {
    std::mutex lock;
    std::vector<FilterRecord> filters;
    std::vector<std::string> calls;
    std::map<std::string, HRESULT> failures;
};

MapperState& State() {
    // Built on first use, which C++ makes thread-safe, so no caller depends on the order of static
    // initialization.
    static MapperState s;
    return s;
}

// Logs the call and answers the failure set for its method, or S_OK.
HRESULT Enter(const char* face, const char* method) {
    MapperState& s = State();
    // Logged before the failure is looked up, so a call that is made to fail still shows in the
    // log.
    s.calls.push_back(std::string(face) + "::" + method);
    // The key is the bare method name without the interface, so one entry for "RegisterFilter"
    // covers both interfaces.
    auto f = s.failures.find(method);
    return f == s.failures.end() ? S_OK : f->second;
}

// The pointer leads into the vector and holds only until a record is added or removed, so use it
// under the same lock.
FilterRecord* Find(const CLSID& clsid) {
    for (FilterRecord& f : State().filters)
        if (f.clsid == clsid) return &f;
    return nullptr;
}

// Does nothing when the class id is absent. It can stop at the first match because both
// RegisterFilter methods remove the old record before adding one, which keeps class ids unique.
void Remove(const CLSID& clsid) {
    auto& all = State().filters;
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it->clsid == clsid) {
            all.erase(it);
            return;
        }
    }
}

// A null string becomes an empty one, since building std::wstring from a null pointer is
// undefined.
std::wstring Text(const wchar_t* s) { return s == nullptr ? std::wstring() : std::wstring(s); }

// Copies everything the registration structure points to, so the record does not depend on the
// caller's memory after the call.
PinRecord PinFrom(const REGFILTERPINS& p) {
    PinRecord pin;
    pin.name = Text(p.strName);
    pin.rendered = p.bRendered;
    pin.output = p.bOutput;
    pin.zero = p.bZero;
    pin.many = p.bMany;
    pin.connectsToFilter = p.clsConnectsToFilter == nullptr ? CLSID_NULL : *p.clsConnectsToFilter;
    pin.connectsToPin = Text(p.strConnectsToPin);
    // A null type array gives a pin without media types, whatever count comes with it.
    for (UINT i = 0; i < p.nMediaTypes && p.lpMediaType != nullptr; ++i) {
        const REGPINTYPES& t = p.lpMediaType[i];
        // Either half of a type may be null and is then stored as GUID_NULL.
        pin.mediaTypes.emplace_back(t.clsMajorType ? *t.clsMajorType : GUID_NULL,
                                    t.clsMinorType ? *t.clsMinorType : GUID_NULL);
    }
    return pin;
}

class CNativeFilterMapper final : public IFilterMapper2, public IFilterMapper {
public:
    // IUnknown (one identity: the IFilterMapper2 face)
    // IUnknown is written here rather than taken from com/com_object.h: this object
    // stands in for one of Windows' own, and the platform, the lowest layer, uses
    // nothing above it.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        // The two interfaces are separate bases, each with its own IUnknown, so the cast chooses
        // the pointer. IUnknown must give the same address each time, as COM compares identity by
        // it.
        if (riid == IID_IUnknown || riid == IID_IFilterMapper2)
            *ppv = static_cast<IFilterMapper2*>(this);
        else if (riid == IID_IFilterMapper)
            *ppv = static_cast<IFilterMapper*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = --refs_;
        // The count is kept in a local because the members are gone after the delete.
        if (left == 0) delete this;
        return left;
    }

    // IFilterMapper2
    STDMETHODIMP CreateCategory(REFCLSID, DWORD, LPCWSTR) override { return E_NOTIMPL; }
    // The filter's class id alone selects the record; the category and instance arguments are not
    // looked at.
    STDMETHODIMP UnregisterFilter(const CLSID*, LPCOLESTR, REFCLSID filter) override {
        return Unregister("IFilterMapper2", filter);
    }
    STDMETHODIMP RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker**, const CLSID* category, LPCOLESTR instance,
                                const REGFILTER2* rf2) override {
        std::lock_guard<std::mutex> hold(State().lock);
        HRESULT hr = Enter("IFilterMapper2", "RegisterFilter");
        if (FAILED(hr)) return hr;
        // Pins may be absent (count 0 with a null array), but a count without an array is refused.
        // This comes before Remove, so a refused call leaves an earlier registration as it was.
        if (rf2 == nullptr || rf2->dwVersion != 1 || (rf2->cPins != 0 && rf2->rgPins == nullptr)) return E_INVALIDARG;
        FilterRecord f;
        f.clsid = filter;
        f.name = Text(name);
        f.merit = rf2->dwMerit;
        // The flag tells a null category from one that was passed as all zeros; hasInstance does
        // the same for a null and an empty instance.
        f.hasCategory = category != nullptr;
        if (category != nullptr) f.category = *category;
        f.hasInstance = instance != nullptr;
        f.instance = Text(instance);
        for (ULONG i = 0; i < rf2->cPins; ++i) f.pins.push_back(PinFrom(rf2->rgPins[i]));
        // Registering again replaces the whole record: the old pins go, and the filter moves to
        // the end of the list.
        Remove(filter);
        State().filters.push_back(f);
        return S_OK;
    }
    STDMETHODIMP EnumMatchingFilters(void**, DWORD, BOOL, DWORD, BOOL, DWORD, const GUID*, const REGPINMEDIUM*,
                                     const CLSID*, BOOL, BOOL, DWORD, const GUID*, const REGPINMEDIUM*,
                                     const CLSID*) override {
        return E_NOTIMPL;
    }

    // IFilterMapper
    STDMETHODIMP RegisterFilter(CLSID clsid, LPCWSTR name, DWORD merit) override {
        std::lock_guard<std::mutex> hold(State().lock);
        HRESULT hr = Enter("IFilterMapper", "RegisterFilter");
        if (FAILED(hr)) return hr;
        FilterRecord f;
        f.clsid = clsid;
        f.name = Text(name);
        f.merit = merit;
        f.viaOldMapper = true;
        // Pins added by RegisterPin go with the old record, so they have to be registered again
        // after this call.
        Remove(clsid);
        State().filters.push_back(f);
        return S_OK;
    }
    STDMETHODIMP RegisterFilterInstance(CLSID, LPCWSTR, CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP RegisterPin(CLSID filter, LPCWSTR name, BOOL rendered, BOOL output, BOOL zero, BOOL many,
                             CLSID connectsToFilter, LPCWSTR connectsToPin) override {
        std::lock_guard<std::mutex> hold(State().lock);
        HRESULT hr = Enter("IFilterMapper", "RegisterPin");
        if (FAILED(hr)) return hr;
        FilterRecord* f = Find(filter);
        if (f == nullptr) return kNotFound;
        PinRecord pin;
        pin.name = Text(name);
        pin.rendered = rendered;
        pin.output = output;
        pin.zero = zero;
        pin.many = many;
        pin.connectsToFilter = connectsToFilter;
        pin.connectsToPin = Text(connectsToPin);
        // Appended without a check for the name, so two pins of one filter may share it.
        f->pins.push_back(pin);
        return S_OK;
    }
    STDMETHODIMP RegisterPinType(CLSID filter, LPCWSTR pinName, CLSID major, CLSID sub) override {
        std::lock_guard<std::mutex> hold(State().lock);
        HRESULT hr = Enter("IFilterMapper", "RegisterPinType");
        if (FAILED(hr)) return hr;
        FilterRecord* f = Find(filter);
        if (f == nullptr) return kNotFound;
        for (PinRecord& pin : f->pins) {
            // The first pin with this name takes the type. A null name is compared as an empty
            // one, matching how RegisterPin stored it.
            if (pin.name == Text(pinName)) {
                pin.mediaTypes.emplace_back(major, sub);
                return S_OK;
            }
        }
        return kNotFound;
    }
    STDMETHODIMP UnregisterFilter(CLSID filter) override { return Unregister("IFilterMapper", filter); }
    STDMETHODIMP UnregisterFilterInstance(CLSID) override { return E_NOTIMPL; }
    STDMETHODIMP UnregisterPin(CLSID, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP EnumMatchingFilters(void**, DWORD, BOOL, CLSID, CLSID, BOOL, BOOL, CLSID, CLSID) override {
        return E_NOTIMPL;
    }

private:
    // Private, so that the object can only end through Release.
    ~CNativeFilterMapper() = default;

    HRESULT Unregister(const char* face, const CLSID& filter) {
        std::lock_guard<std::mutex> hold(State().lock);
        HRESULT hr = Enter(face, "UnregisterFilter");
        if (FAILED(hr)) return hr;
        // Remove does not say whether it found anything, so absence is checked here first.
        if (Find(filter) == nullptr) return kNotFound;
        Remove(filter);
        return S_OK;
    }

    std::atomic<ULONG> refs_{1};
};

HRESULT CreateMapper(IUnknown* outer, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // The new object starts with a count of 1. A successful QueryInterface makes it 2 and the
    // Release below leaves the caller's 1; a failed one leaves 1, and the Release destroys the
    // object.
    auto* mapper = new CNativeFilterMapper();
    HRESULT hr = mapper->QueryInterface(riid, ppv);
    static_cast<IFilterMapper2*>(mapper)->Release();
    return hr;
}

}  // namespace

namespace NativeFilterMapper {

void Install() {
    // Both class ids share one creation function, so an object of either class answers both
    // interfaces.
    RegisterNativeClass(CLSID_FilterMapper2, CreateMapper);
    RegisterNativeClass(CLSID_FilterMapper, CreateMapper);
}

// The lock is dropped before Install, which does not touch the guarded state. Mapper objects still
// alive see the emptied records too.
void Reset() {
    {
        MapperState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        s.filters.clear();
        s.calls.clear();
        s.failures.clear();
    }
    Install();
}

std::vector<FilterRecord> Filters() {
    std::lock_guard<std::mutex> hold(State().lock);
    // The copy is made while the lock is held, so the caller can read it while other threads
    // register.
    return State().filters;
}

std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> hold(State().lock);
    return State().calls;
}

void FailMethod(const std::string& method, HRESULT hr) {
    std::lock_guard<std::mutex> hold(State().lock);
    if (hr == S_OK)
        State().failures.erase(method);
    else
        State().failures[method] = hr;
}

// The records and existing mapper objects stay; Install or Reset makes the class creatable again.
void Withdraw(REFCLSID mapperClass) { UnregisterNativeClass(mapperClass); }

}  // namespace NativeFilterMapper
