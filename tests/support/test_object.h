// The counted identity of the test doubles, and a probe of an object's count.
#pragma once

#include <atomic>

#include "platform/platform.h"

namespace dmxtest {

inline ULONG RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// A COM object's count and QueryInterface over a fixed list of faces.
class CTestObject {
public:
    virtual ~CTestObject() = default;
    ULONG Add() { return ++refs_; }
    ULONG Drop() {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    ULONG Refs() const { return refs_; }

private:
    std::atomic<ULONG> refs_{1};
};

#define DMXTEST_IUNKNOWN                                            \
    STDMETHODIMP_(ULONG) AddRef() override { return Add(); }        \
    STDMETHODIMP_(ULONG) Release() override { return Drop(); }

}  // namespace dmxtest
