// A source filter that offers a byte stream: one output pin "Output" with the type
// (MEDIATYPE_Stream, subtype) that answers IAsyncReader by forwarding to a given
// reader, as the system's asynchronous file source does for a loaded file.
#pragma once

#include "com/auto_lock.h"
#include "com/com_object.h"
#include "com/com_ref.h"
#include "platform/platform.h"

#include <string>

class CByteSourceFilter;
class CByteSourcePin;

// The pin's IAsyncReader face. IPin and IAsyncReader both have BeginFlush and
// EndFlush, with different meanings, so the reader face is a separate object of the
// pin's identity: its IUnknown methods go to the pin, its reader methods to the
// filter's reader unchanged.
class CByteSourceReaderFace final : public CComFace<IAsyncReader> {
public:
    explicit CByteSourceReaderFace(CByteSourcePin* pin);

    STDMETHODIMP RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                  IMemAllocator** actual) override;
    STDMETHODIMP Request(IMediaSample* sample, DWORD_PTR user) override;
    STDMETHODIMP WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) override;
    STDMETHODIMP SyncReadAligned(IMediaSample* sample) override;
    STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
    STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

private:
    IAsyncReader* Reader() const;
    CByteSourcePin* pin_;  // not owned: owns this face
};

// The output pin "Output". It shares its filter's reference count (AddRef/Release go
// to the filter) but is its own COM identity, answering IUnknown, IPin and
// IAsyncReader (the reader face above).
//
// Connect(receiver, mt) behaves like the system's async reader: it checks its own
// state, asks the receiver for its pin info, direction and media types, then tries
// ReceiveConnection with each of the receiver's types whose major type is
// MEDIATYPE_Stream, then with its own types, (Stream, subtype) and (Stream, GUID_NULL).
// A complete mt is the only candidate and its failure is returned as it stands;
// otherwise a connection that no candidate makes gives VFW_E_NO_ACCEPTABLE_TYPES, and
// LastReceiveConnectionResult() tells what the receiver answered last. Disconnect
// gives S_FALSE when not connected and VFW_E_NOT_STOPPED unless the filter is
// stopped; the pin never disconnects its peer itself.
class CByteSourcePin final : public CComPart<IPin> {
public:
    explicit CByteSourcePin(CByteSourceFilter* filter);
    ~CByteSourcePin() override;

    STDMETHODIMP Connect(IPin* receiver, const AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* dir) override;
    STDMETHODIMP QueryId(LPWSTR* id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** out) override;
    STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    [[nodiscard]] HRESULT LastReceiveConnectionResult() const;

private:
    friend class CByteSourceReaderFace;

    // IPin, and IAsyncReader (the reader face) while the filter has a reader.
    IUnknown* FindFace(REFIID riid) override;

    [[nodiscard]] HRESULT TryConnect(IPin* receiver, const AM_MEDIA_TYPE& mt);
    [[nodiscard]] HRESULT TryReceiverTypes(IPin* receiver, const AM_MEDIA_TYPE* partial);
    [[nodiscard]] HRESULT TryOwnTypes(IPin* receiver, const AM_MEDIA_TYPE* partial);

    CByteSourceFilter* filter_;  // not owned: owns this pin
    CByteSourceReaderFace readerFace_{this};
    CComRef<IPin> peer_;    // while connected
    AM_MEDIA_TYPE type_{};  // deep copy while connected
    HRESULT lastReceive_ = S_OK;
};

// The filter. Created with a reference count of 1, owned by the creator.
class CByteSourceFilter final : public CComObject<IBaseFilter> {
public:
    // reader: the byte source the pin hands out (counted); subtype: the stream
    // subtype offered (MEDIASUBTYPE_KFLV for FLV files).
    explicit CByteSourceFilter(IAsyncReader* reader);
    CByteSourceFilter(IAsyncReader* reader, const GUID& subtype);

    // IPersist: CLSID_AsyncReader, the class this filter stands in for.
    STDMETHODIMP GetClassID(CLSID* clsid) override;

    // IMediaFilter: the state is recorded; there is nothing to stream.
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;
    STDMETHODIMP GetState(DWORD timeout, FILTER_STATE* state) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;

    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins** out) override;
    STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* info) override;

    // The output pin (not counted: lives as long as the filter).
    CByteSourcePin* OutputPin() { return &pin_; }
    IAsyncReader* Reader() const { return reader_.Get(); }
    const GUID& Subtype() const { return subtype_; }
    FILTER_STATE State() const;

private:
    friend class CByteSourcePin;
    ~CByteSourceFilter() override;

    // IUnknown answers IPersist, IMediaFilter and IBaseFilter.
    IUnknown* FindFace(REFIID riid) override;

    mutable CCritSec lock_;  // filter lock: state, membership, the pin's connection
    CComRef<IAsyncReader> reader_;
    GUID subtype_;
    FILTER_STATE state_ = State_Stopped;
    IFilterGraph* graph_ = nullptr;  // not counted (the graph holds us)
    std::wstring name_;
    CComRef<IReferenceClock> clock_;
    CByteSourcePin pin_;
};
