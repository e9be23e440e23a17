// The input pin base: IPin for the receiving side and IMemInputPin for pushed
// samples, with the flushing state and the run-time error mark.
#pragma once

#include <atomic>

#include "com/com_ref.h"
#include "dshow/base_pin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }
    // Adds IMemInputPin to the pin's interfaces.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPin: the receiving side. A new end of stream, a flush and a new segment are
    // the derived pin's to pass on.
    STDMETHODIMP EndOfStream() override;
    // Marks the pin as flushing (pushed samples are refused).
    STDMETHODIMP BeginFlush() override;
    // Clears the flushing state and the run-time error.
    STDMETHODIMP EndFlush() override;

    // IMemInputPin
    // The allocator in use, or a new memory allocator.
    STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
    // The standard checks (CheckStreaming, an attached type); a derived pin does the
    // rest.
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
    STDMETHODIMP ReceiveCanBlock() override;

    // Commits the allocator of pushed samples, when there is one.
    HRESULT Active() override;
    // Clears the run-time error; VFW_E_NO_ALLOCATOR without an allocator; otherwise
    // clears the flushing state and decommits it.
    HRESULT Inactive() override;
    // Releases the allocator of pushed samples.
    HRESULT BreakConnect() override;

    // S_OK to go on: VFW_E_WRONG_STATE when stopped, S_FALSE while flushing,
    // VFW_E_RUNTIME_ERROR after a run-time error.
    HRESULT CheckStreaming();
    BOOL IsFlushing() const { return flushing_.load(); }
    void SetRunTimeError() { runTimeError_.store(TRUE); }

protected:
    // The pushed sample's own media type, when it carries one: S_OK when acceptable.
    HRESULT CheckSampleType(IMediaSample* sample);

    std::atomic<BOOL> flushing_{FALSE};
    std::atomic<BOOL> runTimeError_{FALSE};
    CComRef<IMemAllocator> allocator_;
    BOOL readOnly_ = FALSE;
};
