// An aggregator double: its own IUnknown and count, every other interface its inner
// object's, whose creation reference it holds.
#pragma once

#include "com/non_delegating_unknown.h"
#include "tests/support/test_object.h"

namespace dmxtest {

class CTestAggregator : public CTestObject<IUnknown> {
public:
    ~CTestAggregator() override {
        if (inner != nullptr) inner->NonDelegatingRelease();
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown) return DmxAnswerQuery(Identity(), ppv);
        return inner->NonDelegatingQueryInterface(riid, ppv);
    }
    INonDelegatingUnknown* inner = nullptr;  // counted (the creation reference)
};

}  // namespace dmxtest
