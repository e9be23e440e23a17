// Identity and aggregation of the library's COM objects, on the filter base: the
// inner unknown owns the count; every other face goes to the outer unknown.
#include "com/unknown.h"

#include <gtest/gtest.h>

#include "demux/dmx_filter.h"
#include "demux/dmx_input_pin.h"
#include "tests/support/test_object.h"

namespace dmxtest {
namespace {

// An aggregator that exposes the filter's interfaces as its own.
class COuter : public CTestObject<IUnknown> {
public:
    ~COuter() override {
        if (inner != nullptr) inner->NonDelegatingRelease();
    }
    // Its own IUnknown; every other interface is the inner object's.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown) return DmxAnswerQuery(Identity(), ppv);
        return inner->NonDelegatingQueryInterface(riid, ppv);
    }
    INonDelegatingUnknown* inner = nullptr;  // counted (the creation reference)
};

TEST(UnknownTest, AggregatedFilterAnswersWithTheOuterIdentityAndCount) {
    const LONG live = DmxLiveObjectCount();
    auto* outer = new COuter();
    auto* filter = new CDmxFilter(GUID_NULL, L"aggregated", outer, 1);
    outer->inner = filter;
    filter->NonDelegatingAddRef();

    IBaseFilter* face = nullptr;
    ASSERT_EQ(S_OK, outer->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&face)));
    EXPECT_EQ(2u, outer->Refs());  // the face's reference went to the outer object
    IUnknown* identity = nullptr;
    ASSERT_EQ(S_OK, face->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    EXPECT_EQ(static_cast<IUnknown*>(outer), identity);
    identity->Release();

    // The inner unknown is its own object: its IUnknown is not the outer one.
    IUnknown* inner = nullptr;
    ASSERT_EQ(S_OK, filter->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&inner)));
    EXPECT_NE(static_cast<IUnknown*>(outer), inner);
    EXPECT_EQ(filter->InnerUnknown(), inner);
    EXPECT_EQ(1u, inner->Release());

    // The input pin's references are the filter's, so the outer object's.
    IPin* pin = filter->PinAt(0);
    pin->AddRef();
    EXPECT_EQ(3u, outer->Refs());
    pin->Release();

    face->Release();
    EXPECT_EQ(0u, outer->Release());
    EXPECT_EQ(live, DmxLiveObjectCount());
}

TEST(UnknownTest, ObjectBeingDestroyedRefusesNewReferences) {
    auto* filter = new CDmxFilter(GUID_NULL, L"plain", nullptr, 0);
    EXPECT_FALSE(filter->TryNonDelegatingAddRef());  // count 0: not handed out yet
    filter->NonDelegatingAddRef();
    EXPECT_TRUE(filter->TryNonDelegatingAddRef());
    EXPECT_EQ(1u, filter->NonDelegatingRelease());
    EXPECT_EQ(0u, filter->NonDelegatingRelease());
}

}  // namespace
}  // namespace dmxtest
