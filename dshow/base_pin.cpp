/*
 * Runs the connection protocol between two pins and answers queries about the pin and its
 * connection. Connect finds candidate types and puts each through AttemptConnection, which calls
 * the peer's ReceiveConnection, where the same checks are made from the other side. The derived
 * pin's hooks run in a fixed order: CheckConnect, CheckMediaType, SetMediaType, CompleteConnect,
 * with BreakConnect to undo them. Calls that need the filter hold it through CFilterHold, with the
 * pin lock where the state must not change. The link lock covers short reads and swaps of the
 * shared fields, which lets several queries do without the pin lock.
 */
#include "dshow/base_pin.h"

#include <cstring>
#include <cwchar>
#include <new>
#include <utility>

#include "com/auto_lock.h"
#include "com/com_ref.h"
#include "dshow/base_filter.h"
#include "dshow/enum_media_types.h"

namespace {

// Candidate types tried from one enumerator at most; a peer that never says
// "no more" cannot keep a connection attempt going for ever.
constexpr int kMaxCandidates = 256;

// A type refusal says nothing about why a connection failed; anything else does.
void NoteFailure(HRESULT hr, HRESULT* failure) {
    // The last specific error wins: a refusal, then E_OUTOFMEMORY, then another refusal leaves
    // E_OUTOFMEMORY in *failure.
    if (hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED) *failure = hr;
}

WCHAR* CopyText(LPCWSTR text) {
    const size_t length = std::wcslen(text);
    // The extra element is for the terminating zero, which the copy below includes. The caller
    // owns the result and frees it with delete[].
    auto* copy = new (std::nothrow) WCHAR[length + 1];
    if (copy != nullptr) std::wmemcpy(copy, text, length + 1);
    return copy;
}

}  // namespace

// ---- the filter hold ------------------------------------------------------------

CBasePin::CFilterHold::CFilterHold(CBasePin* pin, BOOL lockPin) {
    CCritSec* lock = nullptr;
    {
        // DetachFilter clears the link under this same lock, so the filter cannot be detached
        // between the null test and the added reference. A refused reference leaves the hold
        // empty, and callers must test for that.
        CAutoLock link(&pin->linkLock_);
        if (pin->filter_ == nullptr || !pin->filter_->TryNonDelegatingAddRef()) return;
        filter_ = pin->filter_;
        lock = pin->lock_;
    }
    if (!lockPin) return;
    // The link lock has been given up by now. Waiting for the filter lock while holding it would
    // reverse the lock order and could deadlock with DetachFilter, which takes the filter lock
    // first.
    lock->Lock();
    lock_ = lock;
    // The filter may have let go of the pin while this call waited for the lock.
    bool stale = false;
    {
        CAutoLock link(&pin->linkLock_);
        stale = pin->filter_ != filter_;
    }
    // The hold becomes empty, so the caller answers as for a pin already detached.
    if (stale) Drop();
}

CBasePin::CFilterHold::~CFilterHold() { Drop(); }

void CBasePin::CFilterHold::Drop() {
    // Unlocking comes before the release, because the release may destroy the filter and the lock
    // it supplied. Both pointers are cleared, so the destructor does nothing more after an early
    // Drop.
    if (lock_ != nullptr) lock_->Unlock();
    lock_ = nullptr;
    if (filter_ != nullptr) filter_->NonDelegatingRelease();
    filter_ = nullptr;
}

// ---- construction and identity ----------------------------------------------------

CBasePin::CBasePin(LPCWSTR, CBaseFilter* filter, CCritSec* lock, HRESULT*, LPCWSTR name, PIN_DIRECTION direction,
                   LONG initialCount)
    : CUnknown(nullptr, initialCount), filter_(filter), lock_(lock), direction_(direction) {
    if (name != nullptr) SetName(name);
}

CBasePin::~CBasePin() {
    // The derived part is already destroyed, so its BreakConnect cannot be reached from here; only
    // the peer and the type are let go.
    ReleaseConnection();
    delete[] name_;
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
    if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A pin of this kind lives as long as its filter: its references are the filter's.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() { return filter_->AddRef(); }
// Neither method of this pair tests filter_ for null, so a pin that can be detached must override
// both.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() { return filter_->Release(); }

CBaseFilter* CBasePin::FilterLink() {
    CAutoLock link(&linkLock_);
    return filter_;
}

CCritSec* CBasePin::PinLock() {
    CAutoLock link(&linkLock_);
    return lock_;
}

void CBasePin::DetachFilter() {
    // Taking the pin lock waits out the calls that run under a locking hold. Calls queued behind
    // it find the link changed and give up. A second detach finds no lock and returns at once. The
    // local copy is needed because lock_ is cleared before the unlock.
    CCritSec* lock = PinLock();
    if (lock == nullptr) return;
    CAutoLock hold(lock);
    CAutoLock link(&linkLock_);
    filter_ = nullptr;
    lock_ = nullptr;
}

BOOL CBasePin::IsFilterStopped() {
    CBaseFilter* filter = FilterLink();
    // A detached pin counts as stopped: no filter is left that could be streaming through it.
    return filter == nullptr || filter->IsStopped();
}

HRESULT CBasePin::SetName(LPCWSTR name) {
    // The copy is made before the lock is taken, to keep the locked part short. A null name ends
    // like a failed allocation: the old name goes and E_OUTOFMEMORY is returned.
    WCHAR* copy = name != nullptr ? CopyText(name) : nullptr;
    CAutoLock link(&linkLock_);
    delete[] name_;
    name_ = copy;
    return copy != nullptr ? S_OK : E_OUTOFMEMORY;
}

void CBasePin::SetConnected(IPin* peer) {
    // The new peer gets its reference before it becomes visible in connected_. The old one is kept
    // outside the block, so its Release runs after the link lock is free; that call enters the
    // peer's code, which could call back into this pin.
    CComRef<IPin> held(peer);
    CComRef<IPin> old;
    {
        CAutoLock link(&linkLock_);
        old = CComRef<IPin>::Adopt(connected_.exchange(held.Detach()));
    }
}

void CBasePin::ReleaseConnection() {
    SetConnected(nullptr);
    // Declared before the lock and therefore destroyed after it, so the old format block is freed
    // outside the link lock. The peer is cleared first, so ConnectionMediaType does not return an
    // emptied type as a valid one.
    CDmxMediaType old;
    CAutoLock link(&linkLock_);
    std::swap(static_cast<AM_MEDIA_TYPE&>(old), static_cast<AM_MEDIA_TYPE&>(mt_));
}

// ---- the connecting side ---------------------------------------------------------

STDMETHODIMP CBasePin::Connect(IPin* receiver, const AM_MEDIA_TYPE* mt) {
    if (receiver == nullptr) return E_POINTER;
    CFilterHold hold(this);
    if (!hold) return E_UNEXPECTED;
    return ConnectLocked(receiver, mt);
}

// A complete type is the only candidate; otherwise the receiver's proposals, then
// ours, each as far as it agrees with the partial type.
HRESULT CBasePin::ConnectLocked(IPin* receiver, const AM_MEDIA_TYPE* mt) {
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (!IsFilterStopped()) return VFW_E_NOT_STOPPED;
    if (mt != nullptr && DmxIsCompleteMediaType(mt)) return AttemptConnection(receiver, mt);
    // Returned when no candidate is accepted and none fails for a specific reason; otherwise
    // NoteFailure has put the more telling error here.
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    CComRef<IEnumMediaTypes> types;
    if (SUCCEEDED(receiver->EnumMediaTypes(types.Out())) && types) {
        HRESULT hr = TryTypesOf(types.Get(), receiver, mt, &failure);
        if (SUCCEEDED(hr)) return hr;
    }
    HRESULT hr = TryOwnTypes(receiver, mt, &failure);
    return SUCCEEDED(hr) ? hr : failure;
}

HRESULT CBasePin::TryTypesOf(IEnumMediaTypes* types, IPin* receiver, const AM_MEDIA_TYPE* pattern, HRESULT* failure) {
    for (int i = 0; i < kMaxCandidates; ++i) {
        AM_MEDIA_TYPE* candidate = nullptr;
        ULONG got = 0;
        if (types->Next(1, &candidate, &got) != S_OK || got != 1 || candidate == nullptr) break;
        // A candidate that does not fit the partial type counts as a plain refusal, which
        // NoteFailure ignores.
        HRESULT hr = VFW_E_TYPE_NOT_ACCEPTED;
        if (DmxMatchesPartialType(candidate, pattern)) hr = AttemptConnection(receiver, candidate);
        // The enumerator's caller owns the candidate. Freeing it after a success is fine too,
        // because SetMediaType keeps its own copy.
        DmxDeleteMediaType(candidate);
        if (SUCCEEDED(hr)) return hr;
        NoteFailure(hr, failure);
    }
    return VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT CBasePin::TryOwnTypes(IPin* receiver, const AM_MEDIA_TYPE* pattern, HRESULT* failure) {
    for (int position = 0; position < kMaxCandidates; ++position) {
        // A new object for each position, so no format block is carried over from the previous
        // proposal.
        CDmxMediaType candidate;
        // An error ends the search just as VFW_S_NO_MORE_ITEMS does.
        if (GetMediaType(position, &candidate) != S_OK) break;
        if (!DmxMatchesPartialType(&candidate, pattern)) continue;
        HRESULT hr = AttemptConnection(receiver, &candidate);
        if (SUCCEEDED(hr)) return hr;
        NoteFailure(hr, failure);
    }
    return VFW_E_NO_ACCEPTABLE_TYPES;
}

// One candidate: our checks, the receiver's acceptance, then our completion (for a
// push pin the allocator negotiation). Any failure undoes both sides.
HRESULT CBasePin::AttemptConnection(IPin* receiver, const AM_MEDIA_TYPE* mt) {
    HRESULT hr = CheckConnect(receiver);
    if (SUCCEEDED(hr)) hr = CheckConnectionType(mt);
    if (FAILED(hr)) {
        // No peer is recorded yet, but CheckConnect may already have kept something, as the output
        // pin keeps the IMemInputPin. BreakConnect must therefore cope with a half-made
        // connection.
        BreakConnect();
        return hr;
    }
    // The peer and the type are recorded before ReceiveConnection, because the receiver may ask
    // this pin about them during that call.
    SetConnected(receiver);
    hr = SetMediaType(mt);
    if (SUCCEEDED(hr)) {
        hr = receiver->ReceiveConnection(static_cast<IPin*>(this), mt);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(receiver);
            if (SUCCEEDED(hr)) return S_OK;
            // The receiver has accepted by now and must be told to let go. One that refused has
            // already undone its own side, so the other failures skip this.
            receiver->Disconnect();
        }
    }
    // The hook runs while the peer and the type are still recorded, so a derived BreakConnect can
    // use them.
    BreakConnect();
    ReleaseConnection();
    return hr;
}

// Anything but S_OK refuses the type; a refusal that is no specific error is
// reported as VFW_E_TYPE_NOT_ACCEPTED.
HRESULT CBasePin::CheckConnectionType(const AM_MEDIA_TYPE* mt) {
    HRESULT hr = CheckMediaType(mt);
    if (hr == S_OK) return S_OK;
    // S_FALSE would pass the callers' SUCCEEDED test, so it has to become a failure here. S_FALSE
    // gives VFW_E_TYPE_NOT_ACCEPTED, while E_OUTOFMEMORY goes through unchanged.
    if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) return VFW_E_TYPE_NOT_ACCEPTED;
    return hr;
}

// ---- the receiving side --------------------------------------------------------

STDMETHODIMP CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
    if (connector == nullptr || mt == nullptr) return E_POINTER;
    CFilterHold hold(this);
    if (!hold) return E_UNEXPECTED;
    return ReceiveConnectionLocked(connector, mt);
}

HRESULT CBasePin::ReceiveConnectionLocked(IPin* connector, const AM_MEDIA_TYPE* mt) {
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (!IsFilterStopped()) return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(connector);
    if (SUCCEEDED(hr)) hr = CheckConnectionType(mt);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    SetConnected(connector);
    hr = SetMediaType(mt);
    if (SUCCEEDED(hr)) hr = CompleteConnect(connector);
    if (SUCCEEDED(hr)) return S_OK;
    // Only this side is undone; the connector sees the error and clears its own.
    BreakConnect();
    ReleaseConnection();
    return hr;
}

STDMETHODIMP CBasePin::Disconnect() {
    CFilterHold hold(this);
    // A detached pin that still has a peer cannot be disconnected from here, hence the error;
    // without a peer there is nothing to do.
    if (!hold) return IsConnected() ? E_UNEXPECTED : S_FALSE;
    if (!IsFilterStopped()) return VFW_E_NOT_STOPPED;
    if (!IsConnected()) return S_FALSE;
    HRESULT hr = BreakConnect();
    // A failing BreakConnect leaves the pin connected, with its peer and type kept.
    if (FAILED(hr)) return hr;
    ReleaseConnection();
    return S_OK;
}

// ---- hooks' defaults -------------------------------------------------------------

HRESULT CBasePin::SetMediaType(const AM_MEDIA_TYPE* mt) {
    // Copying first means that a failure leaves the old type untouched. After the swap this object
    // holds the old type and frees it once the link lock is released.
    CDmxMediaType copy;
    HRESULT hr = DmxCopyMediaType(&copy, mt);
    if (FAILED(hr)) return hr;
    CAutoLock link(&linkLock_);
    std::swap(static_cast<AM_MEDIA_TYPE&>(copy), static_cast<AM_MEDIA_TYPE&>(mt_));
    return S_OK;
}

HRESULT CBasePin::CheckConnect(IPin* peer) {
    PIN_DIRECTION peerDirection = PINDIR_INPUT;
    HRESULT hr = peer->QueryDirection(&peerDirection);
    if (FAILED(hr)) return hr;
    return peerDirection == direction_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }
HRESULT CBasePin::BreakConnect() { return S_OK; }
HRESULT CBasePin::GetMediaType(int, AM_MEDIA_TYPE*) { return VFW_S_NO_MORE_ITEMS; }

// ---- queries ---------------------------------------------------------------------

STDMETHODIMP CBasePin::ConnectedTo(IPin** pin) {
    if (pin == nullptr) return E_POINTER;
    // The lock spans the read and the AddRef; otherwise SetConnected on another thread could
    // release the last reference in between.
    CAutoLock link(&linkLock_);
    *pin = connected_.load();
    if (*pin == nullptr) return VFW_E_NOT_CONNECTED;
    (*pin)->AddRef();
    return S_OK;
}

// Takes no pin lock: a downstream filter may ask on our streaming thread.
STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
    if (mt == nullptr) return E_POINTER;
    // Done before the connection test, so the caller gets a well-defined empty type even with
    // VFW_E_NOT_CONNECTED.
    DmxInitMediaType(mt);
    CAutoLock link(&linkLock_);
    if (connected_.load() == nullptr) return VFW_E_NOT_CONNECTED;
    return DmxCopyMediaType(mt, &mt_);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* info) {
    if (info == nullptr) return E_POINTER;
    info->pFilter = nullptr;
    info->dir = direction_;
    info->achName[0] = 0;
    CFilterHold hold(this, FALSE);
    if (!hold) return E_UNEXPECTED;
    {
        CAutoLock link(&linkLock_);
        size_t i = 0;
        // Stops one short of MAX_PIN_NAME (128), so a longer name is cut to 127 characters and the
        // zero still fits.
        for (; name_ != nullptr && i + 1 < MAX_PIN_NAME && name_[i] != 0; ++i) info->achName[i] = name_[i];
        info->achName[i] = 0;
    }
    info->pFilter = hold.Filter();
    // This reference belongs to the caller; the hold gives back its own on return.
    info->pFilter->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* direction) {
    if (direction == nullptr) return E_POINTER;
    *direction = direction_;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* id) {
    if (id == nullptr) return E_POINTER;
    CAutoLock link(&linkLock_);
    // A pin without a name answers with an empty string. The size includes the terminator, so a
    // two-letter name takes three WCHARs. The caller frees the block with CoTaskMemFree.
    const WCHAR* name = name_ != nullptr ? name_ : L"";
    const size_t bytes = (std::wcslen(name) + 1) * sizeof(WCHAR);
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*id == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*id, name, bytes);
    return S_OK;
}

// Without the pin lock: a renderer may ask on our streaming thread (a format change
// proposed inside Receive) while the application thread holds the filter lock and
// waits for that thread. The type checks read only what is fixed while connected.
STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* mt) {
    if (mt == nullptr) return E_POINTER;
    CFilterHold hold(this, FALSE);
    if (!hold) return S_FALSE;
    HRESULT hr = CheckMediaType(mt);
    return FAILED(hr) ? S_FALSE : hr;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** out) {
    if (out == nullptr) return E_POINTER;
    *out = new (std::nothrow) CEnumMediaTypes(this, 0, GetMediaTypeVersion());
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBasePin::EnumeratedMediaType(int position, AM_MEDIA_TYPE* mt) {
    CFilterHold hold(this, FALSE);
    if (!hold) return E_UNEXPECTED;
    return GetMediaType(position, mt);
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    // The three values are written under the pin lock, so a reader that holds it sees one whole
    // segment and not a mix of two.
    CFilterHold hold(this);
    if (!hold) return E_UNEXPECTED;
    segmentStart_ = start;
    segmentStop_ = stop;
    segmentRate_ = rate;
    return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::SetSink(IQualityControl* sink) {
    CAutoLock link(&linkLock_);
    qualitySink_ = sink;
    return S_OK;
}
