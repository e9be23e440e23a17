// The identity and reference counts of CComObject, CComPart and CComFace, and the
// counted pointer over them: the count after each call, Release reaching 0, the
// identity every face answers.
#include "com/com_object.h"

#include <gtest/gtest.h>

#include "com/com_ref.h"

namespace {

// The count an object holds now.
ULONG Count(IUnknown* p) {
    // IUnknown has no getter for the count, so it is read from Release: with 3 references held the
    // count goes to 4 and Release returns 3. The caller must hold one, or this Release would
    // destroy p.
    p->AddRef();
    return p->Release();
}

// A filter-like object: IBaseFilter (answering IPersist and IMediaFilter too) with
// a pin that shares its count; it records its teardown.
class CWhole final : public CComObject<IBaseFilter> {
public:
    // The base starts the count at 1, the creator's reference. Both pointers are written during
    // the teardown, so their targets must outlive the object.
    explicit CWhole(int* destroyed, LONG* countInFinal) : destroyed_(destroyed), countInFinal_(countInFinal) {}
    ~CWhole() override { ++*destroyed_; }

    STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP Stop() override { return S_OK; }
    STDMETHODIMP Pause() override { return S_OK; }
    STDMETHODIMP Run(REFERENCE_TIME) override { return S_OK; }
    STDMETHODIMP GetState(DWORD, FILTER_STATE*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSyncSource(IReferenceClock*) override { return S_OK; }
    STDMETHODIMP GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
    STDMETHODIMP EnumPins(IEnumPins**) override { return E_NOTIMPL; }
    STDMETHODIMP FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
    STDMETHODIMP JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }
    STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

private:
    IUnknown* FindFace(REFIID riid) override {
        // IBaseFilter derives from IMediaFilter, which derives from IPersist, so one pointer
        // serves all three. IID_IUnknown is not listed because QueryInterface answers it before
        // asking here.
        if (riid == IID_IPersist || riid == IID_IMediaFilter || riid == IID_IBaseFilter) return Identity();
        return nullptr;
    }
    // A reference taken and given back during the teardown must not destroy twice.
    void FinalRelease() override {
        // The count is already kDestroying (-268435456): AddRef makes it -268435455, Release
        // brings it back and reports 0 for a negative count. From a plain 0 the pair would go to 1
        // and back to 0, and so start the teardown again.
        AddRef();
        *countInFinal_ = static_cast<LONG>(Release());
    }

    int* destroyed_;
    LONG* countInFinal_;
};

// A part of the whole with a clock face of its own identity's.
class CPart final : public CComPart<IMediaSeeking> {
public:
    explicit CPart(IUnknown* owner) : CComPart(owner) {}
    virtual ~CPart() = default;
// Gives each method of IMediaSeeking a body; they are pure virtual, so CPart could not be
// instantiated without them.
#define DMXTEST_SEEKING_STUB(...) \
    override { return E_NOTIMPL; }
    STDMETHODIMP GetCapabilities(DWORD*) DMXTEST_SEEKING_STUB() STDMETHODIMP CheckCapabilities(DWORD*)
        DMXTEST_SEEKING_STUB() STDMETHODIMP IsFormatSupported(const GUID*) DMXTEST_SEEKING_STUB() STDMETHODIMP
        QueryPreferredFormat(GUID*) DMXTEST_SEEKING_STUB() STDMETHODIMP GetTimeFormat(GUID*)
            DMXTEST_SEEKING_STUB() STDMETHODIMP IsUsingTimeFormat(const GUID*) DMXTEST_SEEKING_STUB() STDMETHODIMP
        SetTimeFormat(const GUID*) DMXTEST_SEEKING_STUB() STDMETHODIMP GetDuration(LONGLONG*)
            DMXTEST_SEEKING_STUB() STDMETHODIMP GetStopPosition(LONGLONG*) DMXTEST_SEEKING_STUB() STDMETHODIMP
        GetCurrentPosition(LONGLONG*) DMXTEST_SEEKING_STUB() STDMETHODIMP
        ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) DMXTEST_SEEKING_STUB() STDMETHODIMP
        SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) DMXTEST_SEEKING_STUB() STDMETHODIMP
        GetPositions(LONGLONG*, LONGLONG*) DMXTEST_SEEKING_STUB() STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*)
            DMXTEST_SEEKING_STUB() STDMETHODIMP SetRate(double) DMXTEST_SEEKING_STUB() STDMETHODIMP GetRate(double*)
                DMXTEST_SEEKING_STUB() STDMETHODIMP GetPreroll(LONGLONG*) DMXTEST_SEEKING_STUB()
#undef DMXTEST_SEEKING_STUB

        // A face of this part's identity.
        class CClockFace final : public CComFace<IReferenceClock> {
    public:
        explicit CClockFace(IUnknown* self) : CComFace(self) {}
        STDMETHODIMP GetTime(REFERENCE_TIME*) override { return E_NOTIMPL; }
        STDMETHODIMP AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override { return E_NOTIMPL; }
        STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override {
            return E_NOTIMPL;
        }
        STDMETHODIMP Unadvise(DWORD_PTR) override { return E_NOTIMPL; }
    };
    // Identity() only casts this, and the base is built before the members, so the pointer can be
    // taken here. A reference on clock goes to the part, which passes it on to the part's owner.
    CClockFace clock{Identity()};

private:
    IUnknown* FindFace(REFIID riid) override {
        if (riid == IID_IMediaSeeking) return Identity();
        if (riid == IID_IReferenceClock) return &clock;
        return nullptr;
    }
};

TEST(ComObjectTest, CountsQueriesAndTeardown) {
    int destroyed = 0;
    // Starts at 1 so that the 0 expected at the end can only come from FinalRelease.
    LONG countInFinal = 1;
    auto* whole = new CWhole(&destroyed, &countInFinal);

    IMediaFilter* media = nullptr;
    ASSERT_EQ(S_OK, whole->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&media)));
    EXPECT_EQ(static_cast<IMediaFilter*>(whole), media);
    IUnknown* identity = nullptr;
    ASSERT_EQ(S_OK, media->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    EXPECT_EQ(whole->Identity(), identity);
    EXPECT_EQ(3u, Count(identity));  // creation, media, identity
    EXPECT_EQ(2u, identity->Release());
    EXPECT_EQ(1u, media->Release());

    // Starts non-null, so the null afterwards shows that the failed query wrote it.
    void* none = &destroyed;
    EXPECT_EQ(E_NOINTERFACE, whole->QueryInterface(IID_IPin, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(E_POINTER, whole->QueryInterface(IID_IUnknown, nullptr));

    // The failed queries added nothing, so the creator's reference is the last one.
    EXPECT_EQ(0u, whole->Release());
    EXPECT_EQ(1, destroyed);
    EXPECT_EQ(0, countInFinal);  // no second teardown, no positive count reported
}

TEST(ComObjectTest, PartsShareTheOwnersCountAndFacesItsIdentity) {
    int destroyed = 0;
    LONG countInFinal = 1;
    auto* whole = new CWhole(&destroyed, &countInFinal);
    {
        // The part takes no reference on its owner: the count of whole stays 1.
        CPart part(whole->Identity());
        CComRef<IReferenceClock> clock = QueryRef<IReferenceClock>(part.Identity(), IID_IReferenceClock);
        ASSERT_TRUE(clock);
        EXPECT_EQ(static_cast<IReferenceClock*>(&part.clock), clock.Get());
        EXPECT_EQ(2u, Count(whole->Identity()));  // creation and the clock face's reference

        CComRef<IUnknown> identity = QueryRef<IUnknown>(clock.Get(), IID_IUnknown);
        EXPECT_EQ(part.Identity(), identity.Get());
        // Sharing a count is not sharing an identity: the clock face answers IUnknown with the
        // part, and the part with itself.
        EXPECT_NE(whole->Identity(), identity.Get());
        // The part does not look to its owner for interfaces, so the owner's IBaseFilter is not
        // found and QueryRef returns an empty reference.
        EXPECT_FALSE(QueryRef<IBaseFilter>(clock.Get(), IID_IBaseFilter));

        CComRef<IUnknown> copy = identity;
        EXPECT_EQ(4u, Count(whole->Identity()));  // creation, clock, identity, copy
    }
    // Leaving the block destroyed copy, identity and clock before part, taking the count from 4 to
    // 1. Their releases run through part, so part has to be declared before them.
    EXPECT_EQ(0, destroyed);
    EXPECT_EQ(0u, whole->Release());
    EXPECT_EQ(1, destroyed);
}

TEST(ComRefTest, AdoptsDetachesAndFillsOutParameters) {
    int destroyed = 0;
    LONG countInFinal = 1;
    // Adopt takes over the creation reference without adding one: the count is 1 here and 2 after
    // the query below.
    auto whole = CComRef<IBaseFilter>::Adopt(new CWhole(&destroyed, &countInFinal));
    CComRef<IMediaFilter> media;
    ASSERT_EQ(S_OK, whole->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(media.Out())));
    // Detach empties whole without a Release, so the count stays 2 and raw now owns that
    // reference.
    IBaseFilter* raw = whole.Detach();
    EXPECT_FALSE(whole);
    EXPECT_EQ(1u, raw->Release());  // media still holds one
    // Gives back the last reference, which destroys the object; raw must not be used after this.
    media.Reset();
    EXPECT_EQ(1, destroyed);
}

}  // namespace
