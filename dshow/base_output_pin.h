// The push output pin base: connection through the downstream IMemInputPin, the
// allocator negotiation and the deliveries downstream.
//
// Negotiation (after the receiver accepted the type): ask downstream for its
// allocator requirements, let DecideBufferSize set up our own pool (CPoolAllocator)
// and offer it downstream (not read-only); when downstream refuses it, do the same
// with downstream's own allocator, and when that fails too, with the system's memory
// allocator (CLSID_MemoryAllocator).
#pragma once

#include "com/com_ref.h"
#include "dshow/base_pin.h"

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name,
                   LONG initialCount = 0);
    ~CBaseOutputPin() override;

    // IPin: an output pin receives no stream control: E_UNEXPECTED.
    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

    // Direction, then the peer's IMemInputPin (kept for deliveries).
    HRESULT CheckConnect(IPin* peer) override;
    // The allocator negotiation.
    HRESULT CompleteConnect(IPin* peer) override;
    // Releases the allocator and the downstream IMemInputPin.
    HRESULT BreakConnect() override;
    // Commit and decommit the allocator; VFW_E_NO_ALLOCATOR without one.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Sets up the allocator from the downstream requirements in *props (in/out).
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) = 0;

    // Deliveries, on any thread; VFW_E_NOT_CONNECTED when unconnected.
    // An empty sample from the allocator (E_NOINTERFACE without one).
    HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags);
    HRESULT Deliver(IMediaSample* sample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    // The allocator in use (not counted for the caller), or null.
    IMemAllocator* Allocator() const { return allocator_.Get(); }
    IMemInputPin* DownstreamInput() const { return inputPin_.Get(); }

protected:
    HRESULT DecideAllocator(IMemInputPin* pin, CComRef<IMemAllocator>* allocator);
    // Releases the allocator, if any, without decommitting it.
    void ReleaseAllocator();

    CComRef<IMemAllocator> allocator_;
    CComRef<IMemInputPin> inputPin_;

private:
    HRESULT TryAllocator(IMemInputPin* pin, IMemAllocator* allocator, const ALLOCATOR_PROPERTIES& required);
};
