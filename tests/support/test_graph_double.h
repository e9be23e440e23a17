// A filter graph double that disconnects pins as asked and records events.
// Built on the Win32 primitives alone, so that the tests also run as Windows programs
// (under Wine): no standard-library threads or locks.
#pragma once

#include <vector>

#include "com/auto_lock.h"
#include "tests/support/test_object.h"

namespace dmxtest {

struct TestEvent {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

// Disconnects pins as asked and records events; it holds no filters.
class CTestGraphDouble : public CTestObject, public IFilterGraph, public IMediaEventSink {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return Add(); }
    STDMETHODIMP_(ULONG) Release() override { return Drop(); }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IFilterGraph) {
            *ppv = static_cast<IFilterGraph*>(this);
        } else if (riid == IID_IMediaEventSink && withSink) {
            *ppv = static_cast<IMediaEventSink*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        Add();
        return S_OK;
    }
    STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IPin* pin) override {
        disconnected.push_back(pin);
        return pin->Disconnect();
    }
    STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }
    STDMETHODIMP Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override {
        CAutoLock hold(&lock);
        events.push_back({code, param1, param2});
        return S_OK;
    }
    std::vector<TestEvent> Events() {
        CAutoLock hold(&lock);
        return events;
    }

    bool withSink = true;
    std::vector<IPin*> disconnected;

private:
    CCritSec lock;
    std::vector<TestEvent> events;
};

}  // namespace dmxtest
