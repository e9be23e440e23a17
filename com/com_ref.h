// A counted interface pointer: it holds one reference and releases it when it goes.
#pragma once

#include <utility>

#include "platform/platform.h"

template <typename T>
class CComRef {
public:
    CComRef() = default;
    // Takes a new reference on p (p may be null).
    explicit CComRef(T* p) : p_(p) {
        if (p_ != nullptr) p_->AddRef();
    }
    CComRef(const CComRef& other) : CComRef(other.p_) {}
    CComRef(CComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    CComRef& operator=(CComRef other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~CComRef() { Reset(); }

    // Adopts a reference the caller already owns (the result of a creation or an out
    // parameter), without adding one.
    static CComRef Adopt(T* p) {
        CComRef r;
        r.p_ = p;
        return r;
    }

    void Reset() {
        if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
    }
    // For out parameters: drops what is held and hands out the slot to fill.
    T** Out() {
        Reset();
        return &p_;
    }
    // Gives up the reference to the caller.
    T* Detach() { return std::exchange(p_, nullptr); }
    // Hands a new reference to an out parameter (null when empty).
    void CopyTo(T** out) const {
        *out = p_;
        if (p_ != nullptr) p_->AddRef();
    }

    // Asks the held object for interface iid into *out: its QueryInterface answer, or
    // E_POINTER when nothing is held.
    template <typename U>
    [[nodiscard]] HRESULT As(CComRef<U>* out, REFIID iid) const {
        if (p_ == nullptr) return E_POINTER;
        return p_->QueryInterface(iid, reinterpret_cast<void**>(out->Out()));
    }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Asks p for interface I; an empty reference when p is null or lacks it.
template <typename I>
CComRef<I> QueryRef(IUnknown* p, REFIID iid) {
    CComRef<I> r;
    if (p != nullptr && FAILED(p->QueryInterface(iid, reinterpret_cast<void**>(r.Out())))) r.Reset();
    return r;
}
