// The byte-stream source filter of the runtime stand-ins.
#include "runtime/byte_source_filter.h"

#include "com/com_ref.h"
#include "com/media_type.h"
#include "formats/flv_guids.h"
#include "runtime/media_type_enumerator.h"
#include "runtime/pin_enumerator.h"
#include "runtime/pin_helpers.h"
#include "runtime/runtime_text.h"

#include <new>
#include <vector>

namespace {

// Serves as both the pin's name and its id: QueryId hands it out and FindPin compares against it,
// so a change here also changes which id finds the pin.
const wchar_t kPinName[] = L"Output";

// What the system's async reader offers for a loaded file: the registered subtype,
// then the bare stream type; no format, fixed one-byte samples.
std::vector<AM_MEDIA_TYPE> OwnTypes(const GUID& subtype) {
    // Zeroing leaves the format pointer and its size empty. The plain struct copies below
    // therefore share no memory, and the vector can be dropped without freeing its elements.
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Stream;
    mt.subtype = subtype;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = 1;
    mt.formattype = GUID_NULL;
    AM_MEDIA_TYPE bare = mt;
    bare.subtype = GUID_NULL;
    // The order is the order of preference: TryOwnTypes stops at the first type the receiver
    // takes, so the bare type is reached only after the subtype was refused or filtered out.
    return {mt, bare};
}

// A byte stream has no format block, so a type naming its major and sub type is
// complete.
bool IsComplete(const AM_MEDIA_TYPE& mt) { return mt.majortype != GUID_NULL && mt.subtype != GUID_NULL; }

}  // namespace

// ---- reader face -------------------------------------------------------------

CByteSourceReaderFace::CByteSourceReaderFace(CByteSourcePin* pin) : CComFace(pin->Identity()), pin_(pin) {}

// There is no null check because FindFace hands out this face only when the filter has a reader.
// The reader is set by the constructor and not replaced later, so reading it needs no lock.
IAsyncReader* CByteSourceReaderFace::Reader() const { return pin_->filter_->Reader(); }

STDMETHODIMP CByteSourceReaderFace::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                                     IMemAllocator** actual) {
    return Reader()->RequestAllocator(preferred, props, actual);
}
STDMETHODIMP CByteSourceReaderFace::Request(IMediaSample* sample, DWORD_PTR user) {
    return Reader()->Request(sample, user);
}
// None of these forwarding methods takes the filter lock, so a read that blocks here does not hold
// up Stop or a state query on another thread.
STDMETHODIMP CByteSourceReaderFace::WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) {
    return Reader()->WaitForNext(timeout, sample, user);
}
STDMETHODIMP CByteSourceReaderFace::SyncReadAligned(IMediaSample* sample) { return Reader()->SyncReadAligned(sample); }
STDMETHODIMP CByteSourceReaderFace::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
    return Reader()->SyncRead(position, length, buffer);
}
STDMETHODIMP CByteSourceReaderFace::Length(LONGLONG* total, LONGLONG* available) {
    return Reader()->Length(total, available);
}
STDMETHODIMP CByteSourceReaderFace::BeginFlush() { return Reader()->BeginFlush(); }
STDMETHODIMP CByteSourceReaderFace::EndFlush() { return Reader()->EndFlush(); }

// ---- pin ---------------------------------------------------------------------

CByteSourcePin::CByteSourcePin(CByteSourceFilter* filter) : CComPart(filter->Identity()), filter_(filter) {}

// Matters when the filter is destroyed while still connected: Disconnect, which otherwise frees
// the deep copy, has not run then.
CByteSourcePin::~CByteSourcePin() { DmxFreeMediaType(&type_); }

IUnknown* CByteSourcePin::FindFace(REFIID riid) {
    if (riid == IID_IPin) return Identity();
    if (riid == IID_IAsyncReader && filter_->reader_) return &readerFace_;
    return nullptr;
}

// Holds the filter lock throughout, as an output pin does; the receiver's calls back
// into this pin come on this thread (the lock is recursive).
STDMETHODIMP CByteSourcePin::Connect(IPin* receiver, const AM_MEDIA_TYPE* mt) {
    if (receiver == nullptr) return E_POINTER;
    CAutoLock hold(&filter_->lock_);
    // The order of the checks decides the code: a connected pin on a paused filter answers
    // VFW_E_ALREADY_CONNECTED. Both checks need the lock, which also keeps the state from changing
    // while the receiver is asked.
    if (peer_) return VFW_E_ALREADY_CONNECTED;
    if (filter_->state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    PIN_INFO info{};
    HRESULT hr = receiver->QueryPinInfo(&info);
    if (FAILED(hr)) return hr;
    // QueryPinInfo hands over a counted filter reference; without this release each attempt would
    // leak one on the receiver's filter.
    if (info.pFilter != nullptr) info.pFilter->Release();
    if (PinDirection(receiver) != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    if (mt != nullptr && IsComplete(*mt)) return TryConnect(receiver, *mt);
    // Both helpers say "none" with S_FALSE, which SUCCEEDED would take for a connection, hence the
    // comparison with S_OK. The own types are tried only if the receiver's gave nothing.
    if (TryReceiverTypes(receiver, mt) == S_OK || TryOwnTypes(receiver, mt) == S_OK) return S_OK;
    return VFW_E_NO_ACCEPTABLE_TYPES;
}

// Caller holds the filter lock.
HRESULT CByteSourcePin::TryConnect(IPin* receiver, const AM_MEDIA_TYPE& mt) {
    // Type and peer are set before the receiver is called, so that if it calls back into
    // ConnectedTo or ConnectionMediaType it already sees this connection. If the copy fails, the
    // peer is still unset and nothing needs undoing.
    HRESULT hr = DmxCopyMediaType(&type_, &mt);
    if (FAILED(hr)) return hr;
    peer_ = CComRef<IPin>(receiver);
    hr = receiver->ReceiveConnection(this, &mt);
    // Recorded for success and failure alike. A Connect that ends before this point leaves the
    // previous answer in place.
    lastReceive_ = hr;
    // Other success codes are folded into S_OK, because the callers test for exactly that value.
    if (SUCCEEDED(hr)) return S_OK;
    // Undoes the attempt so that the next candidate starts from an unconnected pin; a peer left
    // here would make later Connect calls answer VFW_E_ALREADY_CONNECTED.
    peer_.Reset();
    DmxFreeMediaType(&type_);
    return hr;
}

// S_OK once one of the receiver's stream types connects; S_FALSE when none did.
HRESULT CByteSourcePin::TryReceiverTypes(IPin* receiver, const AM_MEDIA_TYPE* partial) {
    CComRef<IEnumMediaTypes> types;
    // A receiver that cannot list its types is no error: S_FALSE sends Connect on to the pin's own
    // types.
    if (FAILED(receiver->EnumMediaTypes(types.Out())) || !types) return S_FALSE;
    bool connected = false;
    AM_MEDIA_TYPE* batch[16] = {};
    ULONG fetched = 0;
    // A short last batch comes with S_FALSE, which still passes SUCCEEDED. With 20 types the
    // rounds fetch 16, then 4, then 0, which ends the loop.
    while (!connected && SUCCEEDED(types->Next(16, batch, &fetched)) && fetched > 0) {
        for (ULONG i = 0; i < fetched; ++i) {
            const AM_MEDIA_TYPE& mt = *batch[i];
            const bool fits =
                mt.majortype == MEDIATYPE_Stream && (partial == nullptr || DmxMatchesPartialType(&mt, partial));
            // Testing connected first keeps the rest of the batch from being offered after a
            // success; the loop goes on only to free those entries.
            if (!connected && fits && TryConnect(receiver, mt) == S_OK) connected = true;
            // Each fetched type belongs to this code, whether it was tried or not. Freeing the
            // accepted one is fine because TryConnect keeps its own deep copy.
            DmxDeleteMediaType(batch[i]);
        }
    }
    return connected ? S_OK : S_FALSE;
}

// Types that do not fit the partial type are skipped without asking the receiver, so S_FALSE can
// also mean that nothing was offered and lastReceive_ is unchanged.
HRESULT CByteSourcePin::TryOwnTypes(IPin* receiver, const AM_MEDIA_TYPE* partial) {
    std::vector<AM_MEDIA_TYPE> own = OwnTypes(filter_->subtype_);
    for (const AM_MEDIA_TYPE& mt : own) {
        if (partial != nullptr && !DmxMatchesPartialType(&mt, partial)) continue;
        if (TryConnect(receiver, mt) == S_OK) return S_OK;
    }
    return S_FALSE;
}

STDMETHODIMP CByteSourcePin::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

STDMETHODIMP CByteSourcePin::Disconnect() {
    CAutoLock hold(&filter_->lock_);
    // Comes before the state check, so an unconnected pin answers S_FALSE even while the filter
    // runs.
    if (!peer_) return S_FALSE;
    if (filter_->state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    peer_.Reset();
    DmxFreeMediaType(&type_);
    return S_OK;
}

STDMETHODIMP CByteSourcePin::ConnectedTo(IPin** pin) {
    if (pin == nullptr) return E_POINTER;
    CAutoLock hold(&filter_->lock_);
    peer_.CopyTo(pin);
    return peer_ ? S_OK : VFW_E_NOT_CONNECTED;
}

STDMETHODIMP CByteSourcePin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
    if (mt == nullptr) return E_POINTER;
    CAutoLock hold(&filter_->lock_);
    // The result is zeroed on failure too, so the caller does not read or free leftover pointers.
    if (!peer_) {
        *mt = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    // The caller gets a deep copy and must free it; it stays valid after this pin disconnects.
    return DmxCopyMediaType(mt, &type_);
}

STDMETHODIMP CByteSourcePin::QueryPinInfo(PIN_INFO* info) {
    if (info == nullptr) return E_POINTER;
    info->pFilter = filter_;
    // The caller owns this reference and must release info->pFilter, as Connect does with the
    // receiver's.
    filter_->AddRef();
    info->dir = PINDIR_OUTPUT;
    CopyRuntimeName(info->achName, MAX_PIN_NAME, kPinName);
    return S_OK;
}

STDMETHODIMP CByteSourcePin::QueryDirection(PIN_DIRECTION* dir) {
    if (dir == nullptr) return E_POINTER;
    *dir = PINDIR_OUTPUT;
    return S_OK;
}

STDMETHODIMP CByteSourcePin::QueryId(LPWSTR* id) { return RuntimeTaskString(kPinName, id); }

// Wider than the offered list: any stream subtype is accepted here. The refusal is S_FALSE, a
// success code, so callers must compare with S_OK.
STDMETHODIMP CByteSourcePin::QueryAccept(const AM_MEDIA_TYPE* mt) {
    if (mt == nullptr) return E_POINTER;
    return mt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
}

STDMETHODIMP CByteSourcePin::EnumMediaTypes(IEnumMediaTypes** out) {
    return CreateRuntimeMediaTypeEnum(OwnTypes(filter_->subtype_), out);
}

STDMETHODIMP CByteSourcePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
// Stream ends and flushes travel downstream into input pins, so on this output pin they are
// refused. The reader's flush has its own methods on the reader face.
STDMETHODIMP CByteSourcePin::EndOfStream() { return E_UNEXPECTED; }
STDMETHODIMP CByteSourcePin::BeginFlush() { return E_UNEXPECTED; }
STDMETHODIMP CByteSourcePin::EndFlush() { return E_UNEXPECTED; }
STDMETHODIMP CByteSourcePin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

// Also S_OK before any attempt, so the value tells something only after a Connect that reached the
// receiver.
HRESULT CByteSourcePin::LastReceiveConnectionResult() const {
    CAutoLock hold(&filter_->lock_);
    return lastReceive_;
}

// ---- filter ------------------------------------------------------------------

CByteSourceFilter::CByteSourceFilter(IAsyncReader* reader) : CByteSourceFilter(reader, MEDIASUBTYPE_KFLV) {}

// The pin is declared last, so it is built after, and destroyed before, the lock and the reader it
// reaches through its filter pointer.
CByteSourceFilter::CByteSourceFilter(IAsyncReader* reader, const GUID& subtype)
    : reader_(reader), subtype_(subtype), pin_(this) {}

CByteSourceFilter::~CByteSourceFilter() = default;

// IBaseFilter derives from IMediaFilter and that from IPersist, so one pointer serves all three.
IUnknown* CByteSourceFilter::FindFace(REFIID riid) {
    if (riid == IID_IPersist || riid == IID_IMediaFilter || riid == IID_IBaseFilter) return Identity();
    return nullptr;
}

STDMETHODIMP CByteSourceFilter::GetClassID(CLSID* clsid) {
    if (clsid == nullptr) return E_POINTER;
    *clsid = CLSID_AsyncReader;
    return S_OK;
}

// Any state may follow any other. The state matters to the pin, which connects and disconnects
// only while it is State_Stopped.
STDMETHODIMP CByteSourceFilter::Stop() {
    CAutoLock hold(&lock_);
    state_ = State_Stopped;
    return S_OK;
}

STDMETHODIMP CByteSourceFilter::Pause() {
    CAutoLock hold(&lock_);
    state_ = State_Paused;
    return S_OK;
}

STDMETHODIMP CByteSourceFilter::Run(REFERENCE_TIME) {
    CAutoLock hold(&lock_);
    state_ = State_Running;
    return S_OK;
}

// The timeout is ignored because a state change is complete when Stop, Pause or Run returns; there
// is no intermediate state to wait for.
STDMETHODIMP CByteSourceFilter::GetState(DWORD, FILTER_STATE* state) {
    if (state == nullptr) return E_POINTER;
    *state = State();
    return S_OK;
}

STDMETHODIMP CByteSourceFilter::SetSyncSource(IReferenceClock* clock) {
    CAutoLock hold(&lock_);
    clock_ = CComRef<IReferenceClock>(clock);
    return S_OK;
}

STDMETHODIMP CByteSourceFilter::GetSyncSource(IReferenceClock** clock) {
    if (clock == nullptr) return E_POINTER;
    CAutoLock hold(&lock_);
    clock_.CopyTo(clock);
    return S_OK;
}

STDMETHODIMP CByteSourceFilter::EnumPins(IEnumPins** out) {
    if (out == nullptr) return E_POINTER;
    *out = new (std::nothrow) CRuntimePinEnum(this, {&pin_});
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CByteSourceFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (id == nullptr || pin == nullptr) return E_POINTER;
    *pin = nullptr;
    if (std::wstring(id) != kPinName) return VFW_E_NOT_FOUND;
    *pin = &pin_;
    // The reference counts on the filter, so a caller holding the pin keeps the whole filter
    // alive.
    pin_.AddRef();
    return S_OK;
}

STDMETHODIMP CByteSourceFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (info == nullptr) return E_POINTER;
    CAutoLock hold(&lock_);
    CopyRuntimeName(info->achName, MAX_FILTER_NAME, name_);
    info->pGraph = graph_;
    // The filter's own graph pointer is uncounted, but the one handed out is the caller's to
    // release. It is null outside a graph.
    if (graph_ != nullptr) graph_->AddRef();
    return S_OK;
}

// The graph is not counted: it holds this filter.
STDMETHODIMP CByteSourceFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    CAutoLock hold(&lock_);
    graph_ = graph;
    // A null name is stored as empty, since a std::wstring cannot be assigned from a null pointer.
    // A null graph means leaving; the graph must send it before it goes away, or graph_ would
    // dangle.
    name_ = name != nullptr ? name : L"";
    return S_OK;
}

STDMETHODIMP CByteSourceFilter::QueryVendorInfo(LPWSTR* info) {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
}

FILTER_STATE CByteSourceFilter::State() const {
    CAutoLock hold(&lock_);
    return state_;
}
