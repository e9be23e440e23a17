// The identity and reference count of an aggregatable COM object. The inner
// (non-delegating) IUnknown owns the count and answers IUnknown; a derived class adds
// its interfaces to NonDelegatingQueryInterface and forwards the IUnknown methods of
// its other faces to GetOwner(): the aggregator when aggregated, else the inner face.
// Every object counts itself for DllCanUnloadNow.
#pragma once

#include <atomic>

#include "com/live_objects.h"
#include "com/non_delegating_unknown.h"

class CUnknown : public INonDelegatingUnknown {
public:
    // outer: the aggregator's unknown (not counted), or null. initialCount: the
    // references the creator holds (0 for objects handed out through QueryInterface).
    explicit CUnknown(IUnknown* outer, LONG initialCount = 0);
    ~CUnknown() override = default;
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // Adds a reference unless the count has already reached 0 (the object is being
    // destroyed). For callers that hold only a weak pointer that the object clears,
    // under a lock of the caller's, before it goes.
    BOOL TryNonDelegatingAddRef();

    IUnknown* GetOwner() const { return owner_; }
    // The inner unknown as an IUnknown: the object's identity when not aggregated.
    IUnknown* InnerUnknown() { return &inner_; }

    // Writes face to *ppv with a reference added through it; S_OK.
    [[nodiscard]] static HRESULT GetInterface(IUnknown* face, void** ppv);

protected:
    LONG CurrentCount() const { return count_.load(); }

private:
    // The IUnknown face of the non-delegating methods.
    class CInnerFace : public IUnknown {
    public:
        explicit CInnerFace(CUnknown* self) : self_(self) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
            return self_->NonDelegatingQueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return self_->NonDelegatingAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return self_->NonDelegatingRelease(); }

    private:
        CUnknown* self_;  // the object this face belongs to
    };

    // While destroying, the count holds this value so that no stray AddRef/Release
    // pair can bring it back to 0 and destroy the object twice.
    static constexpr LONG kDestroying = -(1 << 28);

    CInnerFace inner_{this};
    IUnknown* owner_;  // not counted: the aggregator, or inner_
    std::atomic<LONG> count_;
    CDmxObjectCounter counter_;
};
