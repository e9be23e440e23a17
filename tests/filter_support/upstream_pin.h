// An upstream output pin double that offers a byte source, and the byte-stream type
// it offers.
#pragma once

#include "com/media_type.h"
#include "formats/stream_format.h"
#include "tests/support/test_object.h"

namespace dmxtest {

// An output pin that offers a byte source through IAsyncReader (or not).
class CUpstreamPin : public CTestObject<IPin> {
public:
    explicit CUpstreamPin(IAsyncReader* reader) : reader_(reader) {
        if (reader_ != nullptr) reader_->AddRef();
    }
    ~CUpstreamPin() override {
        if (reader_ != nullptr) reader_->Release();
    }
    // IPin, and the byte source's own IAsyncReader (a reference on the source).
    IUnknown* FindFace(REFIID riid) override {
        if (riid == IID_IPin) return Identity();
        if (riid == IID_IAsyncReader) return reader_;
        return nullptr;
    }
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect() override { return S_OK; }
    STDMETHODIMP ConnectedTo(IPin** pin) override {
        *pin = nullptr;
        return VFW_E_NOT_CONNECTED;
    }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return VFW_E_NOT_CONNECTED; }
    STDMETHODIMP QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryDirection(PIN_DIRECTION* dir) override {
        *dir = direction;
        return S_OK;
    }
    STDMETHODIMP QueryId(LPWSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return S_OK; }
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    PIN_DIRECTION direction = PINDIR_OUTPUT;

private:
    IAsyncReader* reader_;  // counted
};

// The FLV byte stream type the test filter's input pin accepts.
inline void StreamType(AM_MEDIA_TYPE* mt) {
    DmxInitMediaType(mt);
    mt->majortype = MEDIATYPE_Stream;
    mt->subtype = FourccGuid(0x564C464B);  // KFLV
}

}  // namespace dmxtest
