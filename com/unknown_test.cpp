// Identity and aggregation of the library's COM objects (CUnknown): the inner
// unknown owns the count; every other face goes to the outer unknown.
#include "com/unknown.h"

#include <gtest/gtest.h>

#include "tests/support/test_aggregator.h"

namespace dmxtest {
namespace {

// A plain aggregatable object with one interface of its own.
class CPersistObject : public CUnknown, public IPersist {
public:
    explicit CPersistObject(IUnknown* outer) : CUnknown(outer) {}
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }
    STDMETHODIMP GetClassID(CLSID* clsid) override {
        if (clsid == nullptr) return E_POINTER;
        *clsid = GUID_NULL;
        return S_OK;
    }
};

TEST(UnknownTest, AggregatedObjectAnswersWithTheOuterIdentityAndCount) {
    const LONG live = DmxLiveObjectCount();
    auto* outer = new CTestAggregator();
    auto* object = new CPersistObject(outer);
    outer->inner = object;
    object->NonDelegatingAddRef();

    IPersist* face = nullptr;
    ASSERT_EQ(S_OK, outer->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&face)));
    EXPECT_EQ(2u, outer->Refs());  // the face's reference went to the outer object
    IUnknown* identity = nullptr;
    ASSERT_EQ(S_OK, face->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    EXPECT_EQ(static_cast<IUnknown*>(outer), identity);
    identity->Release();

    // The inner unknown is its own object: its IUnknown is not the outer one.
    IUnknown* inner = nullptr;
    ASSERT_EQ(S_OK, object->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&inner)));
    EXPECT_NE(static_cast<IUnknown*>(outer), inner);
    EXPECT_EQ(object->InnerUnknown(), inner);
    EXPECT_EQ(1u, inner->Release());

    face->Release();
    EXPECT_EQ(0u, outer->Release());
    EXPECT_EQ(live, DmxLiveObjectCount());
}

TEST(UnknownTest, ObjectBeingDestroyedRefusesNewReferences) {
    auto* object = new CPersistObject(nullptr);
    EXPECT_FALSE(object->TryNonDelegatingAddRef());  // count 0: not handed out yet
    object->NonDelegatingAddRef();
    EXPECT_TRUE(object->TryNonDelegatingAddRef());
    EXPECT_EQ(1u, object->NonDelegatingRelease());
    EXPECT_EQ(0u, object->NonDelegatingRelease());
}

}  // namespace
}  // namespace dmxtest
