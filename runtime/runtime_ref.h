// A counted interface pointer for the runtime stand-ins and their users: it holds one
// reference and releases it when it goes. Plain C++17, the same in every build.
#pragma once

#include "platform/platform.h"

#include <utility>

template <typename T>
class CRuntimeRef {
public:
    CRuntimeRef() = default;
    // Takes a new reference on p (p may be null).
    explicit CRuntimeRef(T* p) : m_p(p) {
        if (m_p != nullptr) m_p->AddRef();
    }
    CRuntimeRef(const CRuntimeRef& other) : CRuntimeRef(other.m_p) {}
    CRuntimeRef(CRuntimeRef&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    CRuntimeRef& operator=(CRuntimeRef other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~CRuntimeRef() { Reset(); }

    // Adopts a reference the caller already owns (the result of a creation or an out
    // parameter), without adding one.
    static CRuntimeRef Adopt(T* p) {
        CRuntimeRef r;
        r.m_p = p;
        return r;
    }

    void Reset() {
        if (m_p != nullptr) std::exchange(m_p, nullptr)->Release();
    }
    // For out parameters: drops what is held and hands out the slot to fill.
    T** Out() {
        Reset();
        return &m_p;
    }
    // Gives up the reference to the caller.
    T* Detach() { return std::exchange(m_p, nullptr); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// Asks p for interface I; an empty reference when p is null or lacks it.
template <typename I>
CRuntimeRef<I> QueryRuntimeInterface(IUnknown* p, REFIID iid) {
    CRuntimeRef<I> r;
    if (p != nullptr && FAILED(p->QueryInterface(iid, reinterpret_cast<void**>(r.Out())))) r.Reset();
    return r;
}
