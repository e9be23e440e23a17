/*
 * Pin table, state changes and stream broadcasts of a DirectShow filter with one input pin at
 * position 0 and output pins after it. Pins are built lazily: adding an output only raises a
 * count, and the first lookup of that position creates the object. pinTableLock_ guards the table,
 * its count and the input pointer; filterLock_ serializes Stop, Pause and Run, and is taken first
 * where both are held. Delivery and disconnection work on counted references collected under the
 * table lock and used after it is released. The remaining methods are hooks called with a pin
 * index, whose defaults mostly accept and do nothing.
 */
#include "demux/dmx_filter.h"

#include <new>

#include "com/auto_lock.h"
#include "demux/dmx_input_pin.h"
#include "demux/dmx_output_pin.h"

namespace {

// "<prefix>NN": the pin number in at least two digits.
void FormatPinName(WCHAR* target, size_t room, LPCWSTR prefix, int number) {
    // Needs room of at least 1 for the terminator. A name that does not fit is cut at the end,
    // losing its last digits first.
    size_t i = 0;
    for (; prefix[i] != 0 && i + 1 < room; ++i) target[i] = prefix[i];
    WCHAR digits[12];
    int count = 0;
    unsigned value = number < 0 ? 0u : static_cast<unsigned>(number);
    do {
        digits[count++] = static_cast<WCHAR>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    // Digits are stored lowest first and copied out backwards, so 7 is held as "7", "0" and comes
    // out as "07", while 123 needs no padding.
    if (count < 2) digits[count++] = L'0';
    while (count > 0 && i + 1 < room) target[i++] = digits[--count];
    target[i] = 0;
}

}  // namespace

CDmxFilter::CDmxFilter(REFCLSID clsid, LPCWSTR objectName, IUnknown* outer, int capacity)
    : CBaseFilter(objectName, outer, &filterLock_, clsid), pinTable_(capacity > 0 ? capacity : 0) {}

CDmxFilter::~CDmxFilter() {
    inputPin_.reset();
    // Has to happen while the table, its lock and the base class still exist, since all three are
    // used.
    RemoveAllOutputPins();
}

// ---- the pin table ----------------------------------------------------------------

int CDmxFilter::PinCount() {
    // The input pin counts even before it has been created.
    CAutoLock hold(&pinTableLock_);
    return outputPinCount_ + 1;
}

// Position 3 is output index 2. The returned pointer carries no reference of its own, and the
// lookup may create the pin.
CBasePin* CDmxFilter::PinAt(int n) {
    CAutoLock hold(&pinTableLock_);
    if (n < 0) return nullptr;
    if (n == 0) return InputPinAt();
    return OutputPinAt(n - 1);
}

// The caller holds pinTableLock_, otherwise two threads could each create the pin. A failed
// creation stores nothing, so the next call tries again.
CBasePin* CDmxFilter::InputPinAt() {
    if (inputPin_ != nullptr) return inputPin_.get();
    HRESULT hr = S_OK;
    std::unique_ptr<CDmxInputPin> pin(new (std::nothrow) CDmxInputPin(this, &hr, L"Input 01"));
    if (pin == nullptr || FAILED(hr)) return nullptr;
    inputPin_ = std::move(pin);
    return inputPin_.get();
}

// The caller holds pinTableLock_ and has ruled out negative indexes; only the upper bound is
// tested here.
CBasePin* CDmxFilter::OutputPinAt(int i) {
    if (i >= outputPinCount_) return nullptr;
    if (pinTable_[i]) return pinTable_[i].Get();
    WCHAR name[MAX_PIN_NAME];
    FormatPinName(name, MAX_PIN_NAME, L"Output ", i + 1);
    HRESULT hr = S_OK;
    // The new pin's count of 1 is the table's.
    CComRef<CDmxOutputPin> pin = CComRef<CDmxOutputPin>::Adopt(NewOutputPin(i, &hr, name));
    if (!pin || FAILED(hr)) return nullptr;
    pinTable_[i] = std::move(pin);
    return pinTable_[i].Get();
}

CDmxOutputPin* CDmxFilter::NewOutputPin(int index, HRESULT* phr, LPCWSTR name) {
    return new (std::nothrow) CDmxOutputPin(this, index, phr, name);
}

HRESULT CDmxFilter::AddOutputPin() {
    {
        CAutoLock hold(&pinTableLock_);
        if (outputPinCount_ >= Capacity()) return E_FAIL;
        ++outputPinCount_;
    }
    // Raising the version tells existing pin enumerators that their view of the filter is out of
    // date.
    IncrementPinVersion();
    return S_OK;
}

// Closes the gap so that used slots stay contiguous: with four pins, removing index 1 moves 2 to 1
// and 3 to 2. Each moved pin is told its new index, because the index is how a pin is matched to
// its slot. The removed pin is detached only after the lock is released.
void CDmxFilter::RemoveOutputPin(int i) {
    CComRef<CDmxOutputPin> pin;
    {
        CAutoLock hold(&pinTableLock_);
        if (i < 0 || i >= outputPinCount_) return;
        pin = std::move(pinTable_[i]);
        for (int k = i; k + 1 < outputPinCount_; ++k) {
            pinTable_[k] = std::move(pinTable_[k + 1]);
            if (pinTable_[k]) pinTable_[k]->SetPinIndex(k);
        }
        --outputPinCount_;
    }
    if (pin) DropOutputPin(std::move(pin));
}

// The table is emptied first, so that nothing re-creates a pin in a slot being
// removed; then each connected pin is disconnected at both ends through the graph
// (which keeps its own record of connections), detached and released.
HRESULT CDmxFilter::RemoveAllOutputPins() {
    std::vector<CComRef<CDmxOutputPin>> pins;
    {
        CAutoLock hold(&pinTableLock_);
        if (outputPinCount_ == 0) return S_OK;
        for (int i = 0; i < outputPinCount_; ++i) {
            if (pinTable_[i]) pins.push_back(std::move(pinTable_[i]));
        }
        outputPinCount_ = 0;
    }
    IFilterGraph* graph = GetGraph();
    for (CComRef<CDmxOutputPin>& pin : pins) {
        // Without a graph the pins are only detached and released.
        if (graph != nullptr) DisconnectThroughGraph(graph, pin.Get());
        DropOutputPin(std::move(pin));
    }
    IncrementPinVersion();
    return S_OK;
}

void CDmxFilter::DisconnectThroughGraph(IFilterGraph* graph, CDmxOutputPin* pin) {
    CComRef<IPin> peer;
    // The peer is fetched and held before the first disconnect, because afterwards the pin may no
    // longer be able to name it. IFilterGraph::Disconnect breaks one end only, hence the two
    // calls.
    if (FAILED(pin->ConnectedTo(peer.Out())) || !peer) return;
    graph->Disconnect(peer.Get());
    const CComRef<IPin> self(static_cast<IPin*>(pin));
    graph->Disconnect(self.Get());
}

// The pin may live on in other hands; it must not reach this filter any more. The
// table's reference goes with pin.
void CDmxFilter::DropOutputPin(CComRef<CDmxOutputPin> pin) { pin->DetachFromFilter(); }

// Gives -1 when the position has no pin or the query fails, otherwise the PIN_DIRECTION value.
LONG CDmxFilter::GetPinDirection(int n) {
    CBasePin* pin = PinAt(n);
    if (pin == nullptr) return -1;
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (FAILED(pin->QueryDirection(&direction))) return -1;
    return direction;
}

CDmxInputPin* CDmxFilter::GetInputPin() {
    CAutoLock hold(&pinTableLock_);
    return static_cast<CDmxInputPin*>(InputPinAt());
}

IAsyncReader* CDmxFilter::GetReader() {
    CDmxInputPin* pin = nullptr;
    {
        CAutoLock hold(&pinTableLock_);
        // Unlike GetInputPin, this does not create the pin. The raw pointer stays usable after the
        // lock is released because a created input pin is kept until the destructor.
        pin = inputPin_.get();
    }
    return pin != nullptr ? pin->GetReader() : nullptr;
}

int CDmxFilter::GetOutputPinCount() {
    CAutoLock hold(&pinTableLock_);
    return outputPinCount_;
}

CDmxOutputPin* CDmxFilter::GetOutputPin(int i) {
    CAutoLock hold(&pinTableLock_);
    if (i < 0) return nullptr;
    return static_cast<CDmxOutputPin*>(OutputPinAt(i));
}

bool CDmxFilter::HasOutputPinOf(const CFlvStreamFormat* format) {
    CAutoLock hold(&pinTableLock_);
    for (int i = 0; i < outputPinCount_; ++i) {
        // Formats are matched by address, not by content, and slots whose pin was never created
        // are passed over.
        if (pinTable_[i] && pinTable_[i]->StreamFormat() == format) return true;
    }
    return false;
}

// The copies hold references, so a pin removed from the table during a delivery stays alive until
// the caller is done.
std::vector<CComRef<CDmxOutputPin>> CDmxFilter::ConnectedOutputPins() {
    std::vector<CComRef<CDmxOutputPin>> pins;
    CAutoLock hold(&pinTableLock_);
    for (int i = 0; i < outputPinCount_; ++i) {
        if (pinTable_[i] && pinTable_[i]->IsConnected()) pins.push_back(pinTable_[i]);
    }
    return pins;
}

// ---- state -------------------------------------------------------------------------

STDMETHODIMP CDmxFilter::Stop() {
    CAutoLock hold(&filterLock_);
    const FILTER_STATE before = State();
    if (before == State_Stopped) return S_OK;
    if (FAILED(CBaseFilter::Stop())) return S_OK;
    CDmxInputPin* input = nullptr;
    {
        CAutoLock table(&pinTableLock_);
        input = inputPin_.get();
    }
    if (input != nullptr) input->StopReceiving();
    if (FAILED(AfterStop())) SetState(before);
    return S_OK;
}

STDMETHODIMP CDmxFilter::Pause() {
    CAutoLock hold(&filterLock_);
    const FILTER_STATE before = State();
    if (before == State_Paused) return S_OK;
    if (before == State_Stopped) {
        // Only the step out of the stopped state prepares streaming; a failure here returns before
        // the base class changes state.
        HRESULT hr = PrepareStreaming();
        if (FAILED(hr)) return hr;
    }
    HRESULT hr = CBaseFilter::Pause();
    if (SUCCEEDED(hr) && before == State_Stopped) {
        CDmxInputPin* input = nullptr;
        {
            CAutoLock table(&pinTableLock_);
            input = inputPin_.get();
        }
        // A fresh start must not inherit the end mark of the previous run, which PinEndOfStream
        // consults.
        if (input != nullptr) input->ClearEndOfStream();
    }
    return hr;
}

STDMETHODIMP CDmxFilter::Run(REFERENCE_TIME start) {
    CAutoLock hold(&filterLock_);
    return CBaseFilter::Run(start);
}

// Answers at once with the current state; the timeout is ignored.
STDMETHODIMP CDmxFilter::GetState(DWORD, FILTER_STATE* state) {
    if (state == nullptr) return E_POINTER;
    *state = State();
    return S_OK;
}

HRESULT CDmxFilter::ReportStreamError(HRESULT hr) {
    // Errors during a flush are swallowed, so the graph is not told to abort.
    if (flushing_.load()) return S_OK;
    NotifyEvent(EC_ERRORABORT, static_cast<LONG_PTR>(hr), reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
    return hr;
}

// ---- hooks' defaults ----------------------------------------------------------------

HRESULT CDmxFilter::PrepareStreaming() { return S_OK; }
HRESULT CDmxFilter::AfterStop() { return S_OK; }
HRESULT CDmxFilter::CheckPinMediaType(int, const AM_MEDIA_TYPE*) { return S_OK; }
HRESULT CDmxFilter::SetPinMediaType(int, const AM_MEDIA_TYPE*) { return S_OK; }
// Reports an empty list of media types.
HRESULT CDmxFilter::GetPinMediaType(int, int, AM_MEDIA_TYPE*) { return VFW_S_NO_MORE_ITEMS; }

HRESULT CDmxFilter::DecidePinBufferSize(int, IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) {
    if (allocator == nullptr || props == nullptr) return E_POINTER;
    // The caller's wishes are raised to a minimum, never lowered: 0 buffers of 10000 bytes become
    // 1 of 10000, and 3 of 4096 become 3 of 8192.
    if (props->cBuffers < 1) props->cBuffers = 1;
    if (props->cbBuffer < 8192) props->cbBuffer = 8192;
    props->cbAlign = 4;
    props->cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual = {};
    return allocator->SetProperties(props, &actual);
}

HRESULT CDmxFilter::CheckPinConnect(int, IPin*) { return S_OK; }
HRESULT CDmxFilter::CompletePinConnect(int, IPin*) { return S_OK; }
HRESULT CDmxFilter::BreakPinConnect(int) { return S_OK; }
HRESULT CDmxFilter::ReceivePinSample(int, IMediaSample*) { return S_OK; }

HRESULT CDmxFilter::PinEndOfStream(int) {
    CDmxInputPin* input = nullptr;
    {
        CAutoLock table(&pinTableLock_);
        input = inputPin_.get();
    }
    // While a connected input has not reached its end, the notice is held back. With no input pin,
    // or an unconnected one, it goes straight to the outputs.
    if (input != nullptr && input->IsConnected() && !input->IsEndOfStream()) return S_OK;
    return DeliverEndOfStreamAll();
}

HRESULT CDmxFilter::DeliverEndOfStreamAll() {
    // The temporary list lives for the whole loop, and one pin's failure does not keep the others
    // from being told.
    for (const CComRef<CDmxOutputPin>& pin : ConnectedOutputPins()) pin->DeliverEndOfStream();
    return S_OK;
}

HRESULT CDmxFilter::PinBeginFlush(int) {
    // Set before the outputs are told, so that errors provoked by the flush already find
    // ReportStreamError silent.
    flushing_.store(TRUE);
    for (const CComRef<CDmxOutputPin>& pin : ConnectedOutputPins()) pin->DeliverBeginFlush();
    return S_OK;
}

HRESULT CDmxFilter::PinEndFlush(int) {
    for (const CComRef<CDmxOutputPin>& pin : ConnectedOutputPins()) pin->DeliverEndFlush();
    // Cleared last, once the outputs have left the flush, mirroring the order in PinBeginFlush.
    flushing_.store(FALSE);
    return S_OK;
}

HRESULT CDmxFilter::PinProcess(int) { return E_NOTIMPL; }

HRESULT CDmxFilter::DeliverNewSegmentAll(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    for (const CComRef<CDmxOutputPin>& pin : ConnectedOutputPins()) pin->DeliverNewSegment(start, stop, rate);
    return S_OK;
}
