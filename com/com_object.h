// Identity and reference counts of the COM objects that are not the library's own:
// the runtime stand-ins, the tools' objects and the tests' doubles. They are not
// aggregatable and not counted for DllCanUnloadNow; the library's objects use CUnknown
// (com/unknown.h). Three shapes, each implementing IUnknown once for the interfaces
// it derives from:
//   CComObject: owns its count and deletes itself when the count reaches 0.
//   CComPart: its own identity, but its references are its owner's (a pin of a
//     filter, alive as long as the filter).
//   CComFace: a further face of another object's identity (QueryInterface, AddRef
//     and Release all go to that object), for interfaces whose methods clash with
//     the object's own.
// A class answers its interfaces other than IUnknown in FindFace; IUnknown is the
// first interface listed.
#pragma once

#include <atomic>

#include "platform/platform.h"

// Answers a query with face: *ppv = face with a reference added through it and S_OK,
// or *ppv = null and E_NOINTERFACE when face is null. E_POINTER for a null ppv.
[[nodiscard]] inline HRESULT DmxAnswerQuery(IUnknown* face, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = face;
    if (face == nullptr) return E_NOINTERFACE;
    face->AddRef();
    return S_OK;
}

// The implementation behind an interface pointer that only this implementation hands
// out (a caller's pointer to one of its own faces).
template <typename Impl, typename Interface>
Impl* ImplFrom(Interface* face) {
    return static_cast<Impl*>(face);
}

template <typename First, typename... Rest>
class CComObject : public First, public Rest... {
public:
    CComObject(const CComObject&) = delete;
    CComObject& operator=(const CComObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return DmxAnswerQuery(riid == IID_IUnknown ? Identity() : FindFace(riid), ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++count_); }
    // The last reference runs FinalRelease, then deletes the object. Meanwhile the
    // count holds a large negative value, so that a reference taken and given back
    // during the teardown cannot bring it to 0 a second time.
    STDMETHODIMP_(ULONG) Release() override {
        const LONG left = --count_;
        if (left == 0) {
            count_.store(kDestroying);
            FinalRelease();
            delete this;
            return 0;
        }
        return left < 0 ? 0 : static_cast<ULONG>(left);
    }

    // The object's identity: the IUnknown of its first interface.
    IUnknown* Identity() { return static_cast<First*>(this); }

protected:
    // initialCount: the references the creator holds.
    explicit CComObject(LONG initialCount = 1) : count_(initialCount) {}
    virtual ~CComObject() = default;

    // The face answering riid (never IUnknown), or null for E_NOINTERFACE.
    virtual IUnknown* FindFace(REFIID riid) = 0;
    // Runs on the last Release, before the destructor, while virtual calls still reach
    // the whole object.
    virtual void FinalRelease() {}

    LONG CurrentCount() const { return count_.load(); }

private:
    static constexpr LONG kDestroying = -(1 << 28);
    std::atomic<LONG> count_;
};

template <typename First, typename... Rest>
class CComPart : public First, public Rest... {
public:
    CComPart(const CComPart&) = delete;
    CComPart& operator=(const CComPart&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return DmxAnswerQuery(riid == IID_IUnknown ? Identity() : FindFace(riid), ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return owner_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return owner_->Release(); }

    IUnknown* Identity() { return static_cast<First*>(this); }

protected:
    // owner: the object whose count this one shares (not counted: it owns this part).
    explicit CComPart(IUnknown* owner) : owner_(owner) {}
    virtual ~CComPart() = default;

    virtual IUnknown* FindFace(REFIID riid) = 0;

private:
    IUnknown* owner_;  // not counted: owns this part
};

template <typename... Interfaces>
class CComFace : public Interfaces... {
public:
    CComFace(const CComFace&) = delete;
    CComFace& operator=(const CComFace&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return self_->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return self_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return self_->Release(); }

protected:
    // self: the identity this face belongs to (not counted: it owns this face).
    explicit CComFace(IUnknown* self) : self_(self) {}
    ~CComFace() = default;

private:
    IUnknown* self_;  // not counted: owns this face
};
