// An allocator double whose answers the test sets.
#pragma once

#include <atomic>

#include "tests/support/test_object.h"

namespace dmxtest {

// Answers as the test says; records the properties asked for.
class CTestAllocator : public CTestObject, public IMemAllocator {
public:
    DMXTEST_IUNKNOWN
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IMemAllocator) {
            *ppv = static_cast<IMemAllocator*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
        // Stored before the answer is chosen, so a call that returns a failing setResult is still
        // recorded and counted, and still fills actual.
        asked = *request;
        ++setCalls;
        *actual = grantAll ? *request : granted;
        return setResult;
    }
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* props) override {
        *props = asked;
        return S_OK;
    }
    STDMETHODIMP Commit() override {
        // Counts attempts, including those answered with a failing commitResult.
        ++commits;
        return commitResult;
    }
    STDMETHODIMP Decommit() override {
        ++decommits;
        return S_OK;
    }
    STDMETHODIMP GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override {
        *sample = nullptr;
        // Holds even after a successful Commit: no sample is ever handed out, so ReleaseBuffer has
        // nothing to take back.
        return VFW_E_NOT_COMMITTED;
    }
    STDMETHODIMP ReleaseBuffer(IMediaSample*) override { return S_OK; }

    HRESULT setResult = S_OK;
    HRESULT commitResult = S_OK;
    // While true, actual echoes the request and granted is ignored. When false, a request for 4
    // buffers with granted.cBuffers at 2 reports 2, though asked keeps 4.
    bool grantAll = true;
    ALLOCATOR_PROPERTIES granted{};
    ALLOCATOR_PROPERTIES asked{};
    // The counters are atomic so one thread can read them while another calls the allocator; the
    // plain fields above have no such protection.
    std::atomic<int> setCalls{0};
    std::atomic<int> commits{0};
    std::atomic<int> decommits{0};
};

}  // namespace dmxtest
