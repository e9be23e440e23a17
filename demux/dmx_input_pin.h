// The demultiplexer's input pin: pull mode. At connection it takes the upstream
// pin's IAsyncReader, which the output pins' workers read through; it commits no
// allocator. Its checks and hooks go to the filter with pin number 0. It shares the
// filter's reference count and lives as long as the filter.
#pragma once

#include <atomic>

#include "dshow/base_input_pin.h"

class CDmxFilter;

class CDmxInputPin : public CBaseInputPin {
public:
    CDmxInputPin(CDmxFilter* filter, HRESULT* phr, LPCWSTR name);
    // Breaks a connection that still exists and releases the reader.
    ~CDmxInputPin() override;

    // Pull mode: nothing to commit or start.
    [[nodiscard]] HRESULT Active() override { return S_OK; }
    [[nodiscard]] HRESULT Inactive() override { return S_OK; }
    [[nodiscard]] HRESULT Run(REFERENCE_TIME) override { return S_OK; }
    [[nodiscard]] HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
    [[nodiscard]] HRESULT SetMediaType(const AM_MEDIA_TYPE* mt) override;
    [[nodiscard]] HRESULT CheckConnect(IPin* peer) override;
    [[nodiscard]] HRESULT BreakConnect() override;
    [[nodiscard]] HRESULT CompleteConnect(IPin* peer) override;
    // The input pin proposes no types: E_UNEXPECTED.
    [[nodiscard]] HRESULT GetMediaType(int position, AM_MEDIA_TYPE* mt) override;

    [[nodiscard]] virtual HRESULT ClearEndOfStream();
    // The base's going inactive; success codes become S_OK.
    [[nodiscard]] virtual HRESULT StopReceiving();
    virtual BOOL IsEndOfStream();
    [[nodiscard]] virtual HRESULT ReportStreamError(HRESULT hr);
    // The reader with a reference added, or null.
    virtual IAsyncReader* GetReader();

    // IPin
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override;
    // IMemInputPin
    STDMETHODIMP Receive(IMediaSample* sample) override;

private:
    std::atomic<IAsyncReader*> reader_{nullptr};  // counted; held while connected
    CDmxFilter* filter_;                          // not owned, outlives the pin
    std::atomic<BOOL> endOfStream_{FALSE};
    const int pinNumber_ = 0;
};
