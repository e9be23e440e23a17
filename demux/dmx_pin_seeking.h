// The IMediaSeeking face of an output pin: every method goes to the filter's own
// IMediaSeeking, obtained on the first request for the face and kept (counted) until
// the pin goes. The derived pin answers QueryInterface, AddRef and Release with its
// own identity.
#pragma once

#include <atomic>

#include "platform/platform.h"

class CDmxFilter;

class CDmxPinSeeking : public IMediaSeeking {
public:
    // phr becomes E_POINTER when filter is null; the object is built all the same.
    CDmxPinSeeking(CDmxFilter* filter, HRESULT* phr);
    virtual ~CDmxPinSeeking();
    CDmxPinSeeking(const CDmxPinSeeking&) = delete;
    CDmxPinSeeking& operator=(const CDmxPinSeeking&) = delete;

    STDMETHODIMP GetCapabilities(DWORD* capabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* capabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* format) override;
    STDMETHODIMP QueryPreferredFormat(GUID* format) override;
    STDMETHODIMP GetTimeFormat(GUID* format) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* format) override;
    STDMETHODIMP SetTimeFormat(const GUID* format) override;
    STDMETHODIMP GetDuration(LONGLONG* duration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* stop) override;
    // GetOwnCurrentPosition first; the filter's answer when that fails.
    STDMETHODIMP GetCurrentPosition(LONGLONG* current) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                   const GUID* sourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override;
    STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    STDMETHODIMP SetRate(double rate) override;
    STDMETHODIMP GetRate(double* rate) override;
    STDMETHODIMP GetPreroll(LONGLONG* preroll) override;

    // The pin's own current position; the default has none (E_FAIL, nothing written).
    [[nodiscard]] virtual HRESULT GetOwnCurrentPosition(LONGLONG* current);

protected:
    // The QueryInterface rule for IID_IMediaSeeking. filter: the pin's filter as held
    // by the caller for this call, or null when the pin has none any more. Two first
    // requests at once keep exactly one reference to the filter.
    [[nodiscard]] HRESULT GetSeekingFace(IBaseFilter* filter, void** ppv);
    // The filter's IMediaSeeking (not counted for the caller), or null.
    IMediaSeeking* FilterSeeking() const { return filterSeeking_.load(); }

private:
    std::atomic<IMediaSeeking*> filterSeeking_{nullptr};  // counted
};
