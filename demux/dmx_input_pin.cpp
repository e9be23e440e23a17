/*
 * Takes the upstream pin's IAsyncReader at connection, keeps it in an atomic pointer that the
 * workers fetch through GetReader, and gives it up at disconnection. Standard pin behaviour comes
 * from the base; the filter's hooks run before or after it, depending on the method. EndOfStream
 * and Receive hold the filter, then take its receive lock, so calls from two threads take turns.
 */
#include "demux/dmx_input_pin.h"

#include "com/auto_lock.h"
#include "com/com_ref.h"
#include "demux/dmx_filter.h"

CDmxInputPin::CDmxInputPin(CDmxFilter* filter, HRESULT* phr, LPCWSTR name)
    : CBaseInputPin(nullptr, filter, filter->FilterLock(), phr, name), filter_(filter) {}

// The filter is going: break the connection here without the COM entry points,
// which no longer hold the filter.
CDmxInputPin::~CDmxInputPin() {
    if (IsConnected()) {
        BreakConnect();
        ReleaseConnection();
    }
    // After BreakConnect the pointer is already null and nothing is released; this covers a reader
    // stored without a connection that lasted.
    const CComRef<IAsyncReader> dropped = CComRef<IAsyncReader>::Adopt(reader_.exchange(nullptr));
}

HRESULT CDmxInputPin::CheckMediaType(const AM_MEDIA_TYPE* mt) { return filter_->CheckPinMediaType(pinNumber_, mt); }

HRESULT CDmxInputPin::SetMediaType(const AM_MEDIA_TYPE* mt) {
    HRESULT hr = CBaseInputPin::SetMediaType(mt);
    if (FAILED(hr)) return hr;
    return filter_->SetPinMediaType(pinNumber_, mt);
}

HRESULT CDmxInputPin::CheckConnect(IPin* peer) {
    HRESULT hr = filter_->CheckPinConnect(pinNumber_, peer);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CheckConnect(peer);
}

HRESULT CDmxInputPin::BreakConnect() {
    filter_->BreakPinConnect(pinNumber_);
    // The exchange makes GetReader answer null from here on; the reference itself goes when the
    // method returns, after the base's part.
    const CComRef<IAsyncReader> dropped = CComRef<IAsyncReader>::Adopt(reader_.exchange(nullptr));
    return CBaseInputPin::BreakConnect();
}

HRESULT CDmxInputPin::CompleteConnect(IPin* peer) {
    if (reader_.load() != nullptr) return VFW_E_ALREADY_CONNECTED;
    IAsyncReader* reader = nullptr;
    HRESULT hr = peer->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader));
    if (FAILED(hr)) return hr;
    if (reader == nullptr) return E_NOINTERFACE;
    // The reference from QueryInterface passes to reader_ before the hook runs, so the filter can
    // already read in CompletePinConnect. If the hook fails, BreakConnect or the destructor
    // releases it.
    reader_.store(reader);
    return filter_->CompletePinConnect(pinNumber_, peer);
}

HRESULT CDmxInputPin::GetMediaType(int, AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

HRESULT CDmxInputPin::ClearEndOfStream() {
    endOfStream_.store(FALSE);
    return S_OK;
}

HRESULT CDmxInputPin::StopReceiving() {
    // Names the base explicitly, because this class's own Inactive does nothing.
    HRESULT hr = CBaseInputPin::Inactive();
    return SUCCEEDED(hr) ? S_OK : hr;
}

BOOL CDmxInputPin::IsEndOfStream() { return endOfStream_.load(); }

HRESULT CDmxInputPin::ReportStreamError(HRESULT hr) { return filter_->ReportStreamError(hr); }

// Also on the streaming threads: no lock. The reader changes only at connection and
// disconnection, while the filter is stopped and no worker runs.
IAsyncReader* CDmxInputPin::GetReader() {
    IAsyncReader* reader = reader_.load();
    if (reader != nullptr) reader->AddRef();
    return reader;
}

STDMETHODIMP CDmxInputPin::Disconnect() { return CBaseInputPin::Disconnect(); }

STDMETHODIMP CDmxInputPin::EndOfStream() {
    // Declared before the lock, so the lock is released while the filter is still held.
    CFilterHold hold(this, FALSE);
    if (!hold) return E_UNEXPECTED;
    CAutoLock receiving(filter_->ReceiveLock());
    if (endOfStream_.load()) return S_OK;
    if (filter_->IsStopped()) return VFW_E_WRONG_STATE;
    // Set before the hook, which therefore sees the stream as ended; a repeated call returns S_OK
    // above without reaching the filter.
    endOfStream_.store(TRUE);
    return filter_->PinEndOfStream(pinNumber_);
}

STDMETHODIMP CDmxInputPin::BeginFlush() {
    // No receive lock here: a Receive in progress holds it, and the flush must get past that.
    HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr)) return hr;
    return filter_->PinBeginFlush(pinNumber_);
}

STDMETHODIMP CDmxInputPin::EndFlush() {
    HRESULT hr = CBaseInputPin::EndFlush();
    if (FAILED(hr)) return hr;
    return filter_->PinEndFlush(pinNumber_);
}

STDMETHODIMP CDmxInputPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

// A refusal by the standard checks is returned; a pin that is flushing (S_FALSE)
// still hands the sample to the filter, which decides.
STDMETHODIMP CDmxInputPin::Receive(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    CFilterHold hold(this, FALSE);
    if (!hold) return E_UNEXPECTED;
    CAutoLock receiving(filter_->ReceiveLock());
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (FAILED(hr)) return hr;
    return filter_->ReceivePinSample(pinNumber_, sample);
}
