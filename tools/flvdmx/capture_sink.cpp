/*
 * Takes the calls an upstream output pin makes and forwards new segments, samples and ends of
 * stream to an observer, tagged with the pin's index. ReceiveConnection stores the agreed media
 * type, NotifyAllocator the allocator, and the filter's Pause or Run then opens the pin for
 * Receive; Stop closes it again. Disconnecting or reconnecting is refused while the pin is active.
 * Pin and filter live and die together on the filter's single reference count.
 */
#include "tools/flvdmx/capture_sink.h"

#include <cstring>
#include <cwchar>
#include <new>

namespace {

const wchar_t kPinName[] = L"In";

// T stays the interface type the caller cast to, so *ppv gets the address of that very base
// subobject. The reference added here belongs to the caller.
template <class T>
HRESULT Give(T* object, void** ppv)
{
    object->AddRef();
    *ppv = object;
    return S_OK;
}

}  // namespace

// ---- the pin -------------------------------------------------------------------

CCapturePin::CCapturePin(CCaptureSink* filter, int index, ISinkObserver* observer)
    : filter_(filter), index_(index), observer_(observer)
{
}

// Runs as part of the filter's destruction and drops the references a connection still holds if
// nobody disconnected first.
CCapturePin::~CCapturePin() { ReleaseConnection(); }

STDMETHODIMP CCapturePin::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    // Both bases bring their own IUnknown, so the answer for IID_IUnknown is fixed to the IPin
    // one: COM compares these pointers to tell whether two interfaces are the same object.
    if (riid == IID_IUnknown || riid == IID_IPin)
        return Give(static_cast<IPin*>(this), ppv);
    if (riid == IID_IMemInputPin)
        return Give(static_cast<IMemInputPin*>(this), ppv);
    return E_NOINTERFACE;
}

// Counting on the filter means that an upstream pin holding only this pin keeps the whole filter
// alive.
STDMETHODIMP_(ULONG) CCapturePin::AddRef() { return filter_->AddRef(); }
STDMETHODIMP_(ULONG) CCapturePin::Release() { return filter_->Release(); }

// Connections are made from the output side, which calls ReceiveConnection; this pin starts none.
STDMETHODIMP CCapturePin::Connect(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

STDMETHODIMP CCapturePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt)
{
    if (connector == nullptr || mt == nullptr)
        return E_POINTER;
    if (connector_ != nullptr)
        return VFW_E_ALREADY_CONNECTED;
    if (active_)
        return VFW_E_NOT_STOPPED;
    PIN_DIRECTION dir = PINDIR_INPUT;
    if (FAILED(connector->QueryDirection(&dir)) || dir != PINDIR_OUTPUT)
        return VFW_E_INVALID_DIRECTION;
    if (mt->cbFormat != 0 && mt->pbFormat == nullptr)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // The caller keeps its media type, so the format block is copied and mediaType_ is pointed at
    // the copy. pUnk is dropped because no reference is taken on it.
    format_.assign(mt->pbFormat, mt->pbFormat + mt->cbFormat);
    mediaType_ = *mt;
    mediaType_.pUnk = nullptr;
    mediaType_.pbFormat = format_.empty() ? nullptr : format_.data();
    // Set last, after every check has passed: a non-null connector_ is what marks the pin as
    // connected.
    connector_ = connector;
    connector_->AddRef();
    return S_OK;
}

// Shared by Disconnect and the destructor. Nulling both pointers makes a second call harmless, and
// mediaType_ is reset together with format_ because its pbFormat points into that vector.
void CCapturePin::ReleaseConnection()
{
    if (allocator_ != nullptr)
        allocator_->Release();
    if (connector_ != nullptr)
        connector_->Release();
    allocator_ = nullptr;
    connector_ = nullptr;
    format_.clear();
    mediaType_ = AM_MEDIA_TYPE{};
}

STDMETHODIMP CCapturePin::Disconnect()
{
    if (active_)
        return VFW_E_NOT_STOPPED;
    if (connector_ == nullptr)
        return S_FALSE;
    ReleaseConnection();
    return S_OK;
}

STDMETHODIMP CCapturePin::ConnectedTo(IPin** pin)
{
    if (pin == nullptr)
        return E_POINTER;
    *pin = connector_;
    if (connector_ == nullptr)
        return VFW_E_NOT_CONNECTED;
    connector_->AddRef();
    return S_OK;
}

STDMETHODIMP CCapturePin::ConnectionMediaType(AM_MEDIA_TYPE* mt)
{
    if (mt == nullptr)
        return E_POINTER;
    *mt = AM_MEDIA_TYPE{};
    if (connector_ == nullptr)
        return VFW_E_NOT_CONNECTED;
    *mt = mediaType_;
    // The struct copy still points into format_, which the caller must not free. Clearing pointer
    // and size first leaves a consistent empty block if the allocation fails; on success the
    // caller owns a CoTaskMemAlloc copy.
    mt->pbFormat = nullptr;
    mt->cbFormat = 0;
    if (!format_.empty()) {
        mt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(format_.size()));
        if (mt->pbFormat == nullptr)
            return E_OUTOFMEMORY;
        std::memcpy(mt->pbFormat, format_.data(), format_.size());
        mt->cbFormat = static_cast<ULONG>(format_.size());
    }
    return S_OK;
}

STDMETHODIMP CCapturePin::QueryPinInfo(PIN_INFO* info)
{
    if (info == nullptr)
        return E_POINTER;
    info->pFilter = filter_;
    // PIN_INFO hands out a counted filter pointer, which the caller has to release.
    filter_->AddRef();
    info->dir = PINDIR_INPUT;
    std::wcsncpy(info->achName, kPinName, MAX_PIN_NAME);
    return S_OK;
}

STDMETHODIMP CCapturePin::QueryDirection(PIN_DIRECTION* dir)
{
    if (dir == nullptr)
        return E_POINTER;
    *dir = PINDIR_INPUT;
    return S_OK;
}

STDMETHODIMP CCapturePin::QueryId(LPWSTR* id)
{
    // sizeof counts bytes and includes the terminator, so L"In" takes three wchar_t. The caller
    // frees the string with CoTaskMemFree.
    if (id == nullptr)
        return E_POINTER;
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kPinName));
    if (*id == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(*id, kPinName, sizeof kPinName);
    return S_OK;
}

STDMETHODIMP CCapturePin::QueryAccept(const AM_MEDIA_TYPE*) { return S_OK; }
STDMETHODIMP CCapturePin::EnumMediaTypes(IEnumMediaTypes** out)
{
    if (out != nullptr)
        *out = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP CCapturePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

STDMETHODIMP CCapturePin::EndOfStream()
{
    // An end of stream that arrives during a flush belongs to data being discarded and is not
    // reported.
    if (!flushing_)
        observer_->OnEndOfStream(index_);
    return S_OK;
}

STDMETHODIMP CCapturePin::BeginFlush()
{
    // From here until EndFlush, Receive answers S_FALSE. The flag is atomic because a flush may
    // come from another thread than the samples.
    flushing_ = true;
    return S_OK;
}

STDMETHODIMP CCapturePin::EndFlush()
{
    flushing_ = false;
    return S_OK;
}

STDMETHODIMP CCapturePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    observer_->OnNewSegment(index_, start, stop, rate);
    return S_OK;
}

STDMETHODIMP CCapturePin::GetAllocator(IMemAllocator** allocator)
{
    if (allocator == nullptr)
        return E_POINTER;
    *allocator = nullptr;
    // With this answer the upstream pin falls back on an allocator of its own and announces it
    // through NotifyAllocator.
    return VFW_E_NO_ALLOCATOR;
}

STDMETHODIMP CCapturePin::NotifyAllocator(IMemAllocator* allocator, BOOL)
{
    if (allocator == nullptr)
        return E_POINTER;
    // The new allocator is counted before the old one is released, so being told of the same
    // allocator twice cannot destroy it in between.
    allocator->AddRef();
    if (allocator_ != nullptr)
        allocator_->Release();
    allocator_ = allocator;
    // Zeroed first, so that figures of an earlier allocator do not survive if GetProperties fails.
    buffers_ = ALLOCATOR_PROPERTIES{};
    allocator_->GetProperties(&buffers_);
    return S_OK;
}

STDMETHODIMP CCapturePin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

STDMETHODIMP CCapturePin::Receive(IMediaSample* sample)
{
    if (sample == nullptr)
        return E_POINTER;
    if (!active_)
        return VFW_E_WRONG_STATE;
    // S_FALSE is no error; it tells the upstream pin to stop sending for now.
    if (flushing_)
        return S_FALSE;
    // The observer gets the count before the increment, so the first sample is 0. Samples turned
    // away above use up no number.
    observer_->OnSample(index_, received_++, sample);
    return S_OK;
}

STDMETHODIMP CCapturePin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed)
{
    if (samples == nullptr || processed == nullptr)
        return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    // Stops at the first sample not taken, and *processed counts only those delivered. With three
    // samples and a flush starting after the first, the caller gets S_FALSE and 1. A count of 0
    // gives S_OK.
    while (*processed < count && hr == S_OK) {
        hr = Receive(samples[*processed]);
        if (hr == S_OK)
            ++*processed;
    }
    return hr;
}

STDMETHODIMP CCapturePin::ReceiveCanBlock() { return S_FALSE; }

void CCapturePin::SetActive(bool active)
{
    // Only the step from inactive to active restarts the count: Pause then Run continues it, Stop
    // then Pause begins at 0. The reset comes before active_ is set, so Receive cannot number a
    // sample from the old count.
    if (active && !active_)
        received_ = 0;
    active_ = active;
}

// ---- the filter ------------------------------------------------------------------

CCaptureSink::CCaptureSink(int index, ISinkObserver* observer) : pin_(this, index, observer) {}

CCaptureSink* CCaptureSink::Create(int index, ISinkObserver* observer)
{
    return new (std::nothrow) CCaptureSink(index, observer);
}

STDMETHODIMP CCaptureSink::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    // These interfaces form one inheritance chain up to IBaseFilter, so a single pointer serves
    // all four.
    if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IMediaFilter || riid == IID_IBaseFilter)
        return Give(static_cast<IBaseFilter*>(this), ppv);
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CCaptureSink::AddRef() { return ++references_; }

STDMETHODIMP_(ULONG) CCaptureSink::Release()
{
    // The result is kept in a local because references_ is gone after the delete.
    const ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

STDMETHODIMP CCaptureSink::GetClassID(CLSID* clsid)
{
    if (clsid == nullptr)
        return E_POINTER;
    *clsid = GUID_NULL;
    return S_OK;
}

STDMETHODIMP CCaptureSink::Stop()
{
    state_ = State_Stopped;
    pin_.SetActive(false);
    return S_OK;
}

STDMETHODIMP CCaptureSink::Pause()
{
    // The pin accepts samples already when paused, since DirectShow delivers data in that state
    // too; Run after Pause therefore changes nothing for it.
    pin_.SetActive(true);
    state_ = State_Paused;
    return S_OK;
}

STDMETHODIMP CCaptureSink::Run(REFERENCE_TIME)
{
    pin_.SetActive(true);
    state_ = State_Running;
    return S_OK;
}

// State changes finish within their own call, so there is never a transition to wait for and the
// timeout is ignored.
STDMETHODIMP CCaptureSink::GetState(DWORD, FILTER_STATE* state)
{
    if (state == nullptr)
        return E_POINTER;
    *state = static_cast<FILTER_STATE>(state_.load());
    return S_OK;
}

STDMETHODIMP CCaptureSink::SetSyncSource(IReferenceClock*) { return S_OK; }

STDMETHODIMP CCaptureSink::GetSyncSource(IReferenceClock** clock)
{
    if (clock == nullptr)
        return E_POINTER;
    *clock = nullptr;
    return S_OK;
}

// The pin cannot be found by enumeration or by FindPin; the owner reaches it through Pin().
STDMETHODIMP CCaptureSink::EnumPins(IEnumPins** out)
{
    if (out != nullptr)
        *out = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CCaptureSink::FindPin(LPCWSTR, IPin** pin)
{
    if (pin == nullptr)
        return E_POINTER;
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CCaptureSink::QueryFilterInfo(FILTER_INFO* info)
{
    if (info == nullptr)
        return E_POINTER;
    std::wcsncpy(info->achName, L"flvdmx sink", MAX_FILTER_NAME);
    // JoinFilterGraph accepts a graph but stores nothing, so there is none to report.
    info->pGraph = nullptr;
    return S_OK;
}

STDMETHODIMP CCaptureSink::JoinFilterGraph(IFilterGraph*, LPCWSTR) { return S_OK; }

STDMETHODIMP CCaptureSink::QueryVendorInfo(LPWSTR* info)
{
    if (info != nullptr)
        *info = nullptr;
    return E_NOTIMPL;
}
