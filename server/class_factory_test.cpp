// The class object and the unload decision, with a stand-in class whose creation
// results the tests choose.
#include "server/class_factory.h"
#include "com/live_objects.h"
#include "formats/flv_guids.h"
#include "server/entry_points.h"

#include <gtest/gtest.h>

namespace {

// {6c0e2a51-3f8d-4b7e-9a41-5d2b8c7e1f03}: no class of the library.
const CLSID kOtherClass = {0x6c0e2a51, 0x3f8d, 0x4b7e, {0x9a, 0x41, 0x5d, 0x2b, 0x8c, 0x7e, 0x1f, 0x03}};

// What the stand-in's creation function does next, and what happened to the objects.
struct Creation {
    // With report this gives four outcomes: an object or none, each with a success or a failure
    // code.
    bool makeObject = true;
    HRESULT report = S_OK;
    IUnknown* outerSeen = nullptr;
    int calls = 0;
    int destroyed = 0;
};
// Shared state: tests set what CreateFake is to do, and CreateFake and the CFakeObject destructor
// write back what happened. Assigning a fresh Creation sets the counts to zero again.
Creation creation;

// Keeps one count for both its interfaces and ignores any outer object, so a test can follow the
// factory's references through creation.destroyed alone.
class CFakeObject final : public INonDelegatingUnknown, public IUnknown {
public:
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // IID_IPersist is answered with the plain IUnknown pointer, so a test may call only the
        // IUnknown methods on what it gets.
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IPersist)) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IUnknown*>(this);
        NonDelegatingAddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return NonDelegatingQueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return NonDelegatingAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return NonDelegatingRelease(); }
    // Counts both ways an object can go: the last release, and the factory's direct delete after a
    // failed creation.
    ~CFakeObject() override { ++creation.destroyed; }

private:
    // Starts at 0, so whoever creates the object must add the first reference. In CreateInstance
    // the count goes 1, 2, 1 when the query succeeds, and 1, 0 when it is refused, which deletes
    // the object.
    ULONG refs_ = 0;
    // Makes the fake count as a library object, so one that leaks keeps DllCanUnloadNow at S_FALSE
    // and fails TearDown.
    CDmxObjectCounter counted_;
};

INonDelegatingUnknown* CreateFake(IUnknown* outer, HRESULT* hr) {
    ++creation.calls;
    creation.outerSeen = outer;
    *hr = creation.report;
    return creation.makeObject ? new CFakeObject() : nullptr;
}

// Not in the library's class table, so FindServerClass cannot find it; the fixture hands it
// straight to the factory's constructor. It is static because the factory keeps only a reference
// to it.
const ServerClass kFakeClass = {L"Fake", &kOtherClass, CreateFake, nullptr, nullptr};

class ClassFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        creation = Creation();
        // Checked before the factory is made, since the factory itself counts as a live object.
        ASSERT_EQ(DllCanUnloadNow(), S_OK) << "an earlier test left objects or locks behind";
        factory_ = new CDmxClassFactory(kFakeClass);
    }
    void TearDown() override {
        // The factory was made with one reference, the fixture's. Any that a test took and did not
        // give back leaves this above 0.
        EXPECT_EQ(factory_->Release(), 0u);
        EXPECT_EQ(DllCanUnloadNow(), S_OK);
    }
    CDmxClassFactory* factory_ = nullptr;
};

TEST_F(ClassFactoryTest, CreatesTheObjectAndHandsOutTheInterfaceAsked) {
    IUnknown* object = nullptr;
    ASSERT_EQ(factory_->CreateInstance(nullptr, IID_IPersist, reinterpret_cast<void**>(&object)), S_OK);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(creation.outerSeen, nullptr);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    // The caller's reference is the only one left: the one the factory held across the query is
    // already released.
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(creation.destroyed, 1);
}

// Runs the factory through the outcomes of creation and query. A failure reported along with an
// object deletes that object without a query, while S_FALSE is no failure, so the query's own S_OK
// takes its place.
TEST_F(ClassFactoryTest, CreationOutcomes) {
    struct Case {
        const char* what;
        bool makeObject;
        HRESULT report;
        const IID* iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"interface refused", true, S_OK, &IID_IBaseFilter, E_NOINTERFACE},
        {"no object, no reason", false, S_OK, &IID_IUnknown, E_OUTOFMEMORY},
        {"no object, a reason", false, VFW_E_RUNTIME_ERROR, &IID_IUnknown, VFW_E_RUNTIME_ERROR},
        {"object and a failure", true, E_UNEXPECTED, &IID_IUnknown, E_UNEXPECTED},
        {"object and a success code", true, S_FALSE, &IID_IUnknown, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        creation = Creation();
        creation.makeObject = c.makeObject;
        creation.report = c.report;
        // A non-null start value, so that finding null after a failure proves CreateInstance
        // cleared it.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory_->CreateInstance(nullptr, *c.iid, &out), c.expected);
        if (out != nullptr) static_cast<IUnknown*>(out)->Release();
        // The count is the same on each path: released here after a success, released by the
        // factory after a refused query, or deleted by it after a reported failure.
        EXPECT_EQ(creation.destroyed, c.makeObject ? 1 : 0) << "every object made is gone again";
        if (FAILED(c.expected)) {
            EXPECT_EQ(out, nullptr);
        }
    }
}

TEST_F(ClassFactoryTest, AnOuterObjectMayOnlyAskForIUnknown) {
    CFakeObject* outerObject = new CFakeObject();
    // Made by hand, not by the factory, so the test adds the first reference itself; the Release
    // on outer below is then the last one.
    outerObject->NonDelegatingAddRef();
    IUnknown* outer = static_cast<IUnknown*>(outerObject);

    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory_->CreateInstance(outer, IID_IPersist, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // The interface is checked before the class's creation function is called, so a refused
    // request makes nothing to clean up.
    EXPECT_EQ(creation.calls, 0);

    ASSERT_EQ(factory_->CreateInstance(outer, IID_IUnknown, &out), S_OK);
    EXPECT_EQ(creation.outerSeen, outer);
    static_cast<IUnknown*>(out)->Release();
    outer->Release();
    // Two objects: the one the factory made, and the outer one.
    EXPECT_EQ(creation.destroyed, 2);
}

TEST_F(ClassFactoryTest, NullOutPointerIsRefused) {
    EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(factory_->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // Creation was not reached: without a place for the result, an object made here could not be
    // handed to anyone.
    EXPECT_EQ(creation.calls, 0);
}

// Locks are counted, not switched: two locks and one unlock leave a count of 1, and the second
// unlock brings it to 0.
TEST_F(ClassFactoryTest, ServerLocksAndClassObjectsKeepTheLibraryLoaded) {
    EXPECT_EQ(factory_->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory_->LockServer(TRUE), S_OK);
    IClassFactory* second = nullptr;
    ASSERT_EQ(factory_->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&second)), S_OK);
    EXPECT_EQ(second, factory_);
    // One reference remains, the fixture's, which shows the query gave out the same object with
    // one reference added.
    EXPECT_EQ(second->Release(), 1u);

    EXPECT_EQ(factory_->LockServer(FALSE), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory_->LockServer(FALSE), S_OK);
    // The class object itself still counts until TearDown releases it.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    // Asks for the lock count itself, because DllCanUnloadNow cannot show it is 0 while the class
    // object lives.
    EXPECT_EQ(DmxServerLockCount(), 0);
}

// Unlocks without locks stop at 0, so a later lock still holds the library.
TEST_F(ClassFactoryTest, UnbalancedUnlocksStopAtZero) {
    EXPECT_EQ(factory_->LockServer(FALSE), S_OK);
    EXPECT_EQ(factory_->LockServer(FALSE), S_OK);
    EXPECT_EQ(DmxServerLockCount(), 0);
    EXPECT_EQ(factory_->LockServer(TRUE), S_OK);
    // Had the two unlocks gone down to -2, this lock would give -1, and DllCanUnloadNow, which
    // tests for a count above 0, would miss it.
    EXPECT_EQ(DmxServerLockCount(), 1);
    EXPECT_EQ(factory_->LockServer(FALSE), S_OK);
    EXPECT_EQ(DmxServerLockCount(), 0);
}

// Uses no fixture, so no class object is held between cases and each one must end with
// DllCanUnloadNow back at S_OK.
TEST(DllGetClassObjectTest, AnswersOnlyTheFilterClassAndTheFactoryInterfaces) {
    struct Case {
        const char* what;
        const CLSID* clsid;
        const IID* iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"class factory", &CLSID_FlvDmx, &IID_IClassFactory, S_OK},
        {"unknown", &CLSID_FlvDmx, &IID_IUnknown, S_OK},
        {"another class", &kOtherClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"a filter interface", &CLSID_FlvDmx, &IID_IBaseFilter, E_NOINTERFACE},
        {"both wrong: the interface is checked first", &kOtherClass, &IID_IBaseFilter, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(DllGetClassObject(*c.clsid, *c.iid, &out), c.expected);
        if (SUCCEEDED(c.expected)) {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
            // The class object arrives with exactly one reference, so this release destroys it.
            EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 0u);
        } else {
            EXPECT_EQ(out, nullptr);
        }
        EXPECT_EQ(DllCanUnloadNow(), S_OK);
    }
    EXPECT_EQ(DllGetClassObject(CLSID_FlvDmx, IID_IClassFactory, nullptr), E_POINTER);
}

// The library's own class, the FLV demultiplexer filter.
class FilterClassTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DllCanUnloadNow(), S_OK);
        // Goes through the real entry point, so these tests also cover the lookup in the class
        // table.
        ASSERT_EQ(DllGetClassObject(CLSID_FlvDmx, IID_IClassFactory, reinterpret_cast<void**>(&factory_)), S_OK);
    }
    void TearDown() override {
        EXPECT_EQ(factory_->Release(), 0u);
        EXPECT_EQ(DllCanUnloadNow(), S_OK);
    }
    IClassFactory* factory_ = nullptr;
};

// Lets go of the filter first, then the enumerator, then the pin, so each outlives the test's
// reference to the one it came from. S_OK is due only in TearDown, once the class object is gone
// too.
TEST_F(FilterClassTest, FilterPinsAndEnumeratorsKeepTheLibraryLoadedUntilReleased) {
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(factory_->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    CLSID clsid = {};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_FlvDmx);

    IEnumPins* pins = nullptr;
    ASSERT_EQ(filter->EnumPins(&pins), S_OK);
    IPin* pin = nullptr;
    ULONG fetched = 0;
    ASSERT_EQ(pins->Next(1, &pin, &fetched), S_OK);
    ASSERT_EQ(fetched, 1u);

    filter->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "enumerator and pin still held";
    pins->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "pin still held";
    pin->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "class object still held";
}

// Like the outer object test above, but with the real filter, which does delegate to its outer
// object.
TEST_F(FilterClassTest, AggregatedFilterIsMadeOnlyForIUnknown) {
    CFakeObject* outerObject = new CFakeObject();
    outerObject->NonDelegatingAddRef();
    IUnknown* outer = static_cast<IUnknown*>(outerObject);

    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory_->CreateInstance(outer, IID_IBaseFilter, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    ASSERT_EQ(factory_->CreateInstance(outer, IID_IUnknown, &out), S_OK);
    ASSERT_NE(out, nullptr);
    // The inner unknown answers for the filter; what it hands out counts on the outer.
    IUnknown* inner = static_cast<IUnknown*>(out);
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    filter->Release();
    // The inner unknown has a count of its own, untouched by the filter interface handed out
    // above. It goes before the outer, which must outlive the object that delegates to it.
    EXPECT_EQ(inner->Release(), 0u);
    // The outer's count went from 1 to 2 with the filter interface and back to 1 with its release,
    // so 0 here shows the aggregated filter kept no reference to it.
    EXPECT_EQ(outer->Release(), 0u);
}

}  // namespace
