#include "demux/dmx_filter.h"

#include <new>

#include "com/auto_lock.h"
#include "demux/dmx_input_pin.h"
#include "demux/dmx_output_pin.h"

namespace {

// "<prefix>NN": the pin number in at least two digits.
void FormatPinName(WCHAR* target, size_t room, LPCWSTR prefix, int number) {
    size_t i = 0;
    for (; prefix[i] != 0 && i + 1 < room; ++i) target[i] = prefix[i];
    WCHAR digits[12];
    int count = 0;
    unsigned value = number < 0 ? 0u : static_cast<unsigned>(number);
    do {
        digits[count++] = static_cast<WCHAR>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (count < 2) digits[count++] = L'0';
    while (count > 0 && i + 1 < room) target[i++] = digits[--count];
    target[i] = 0;
}

}  // namespace

CDmxFilter::CDmxFilter(REFCLSID clsid, LPCWSTR objectName, IUnknown* outer, HRESULT*, int capacity)
    : CBaseFilter(objectName, outer, &filterLock_, clsid),
      capacity_(capacity < 0 ? 0 : (capacity > kMaxOutputPins ? kMaxOutputPins : capacity)) {
    const int entries = capacity_ > 1 ? capacity_ : 1;
    pinTable_ = new (std::nothrow) CDmxOutputPin*[entries]();
    if (pinTable_ == nullptr) capacity_ = 0;
}

CDmxFilter::~CDmxFilter() {
    delete inputPin_;
    inputPin_ = nullptr;
    RemoveAllOutputPins();
    delete[] pinTable_;
}

// ---- the pin table ----------------------------------------------------------------

int CDmxFilter::PinCount() {
    CAutoLock hold(&pinTableLock_);
    return outputPinCount_ + 1;
}

CBasePin* CDmxFilter::PinAt(int n) {
    CAutoLock hold(&pinTableLock_);
    if (n < 0) return nullptr;
    if (n == 0) return InputPinAt();
    return OutputPinAt(n - 1);
}

CBasePin* CDmxFilter::InputPinAt() {
    if (inputPin_ != nullptr) return inputPin_;
    HRESULT hr = S_OK;
    auto* pin = new (std::nothrow) CDmxInputPin(this, &hr, L"Input 01");
    if (pin == nullptr) return nullptr;
    if (FAILED(hr)) {
        delete pin;
        return nullptr;
    }
    inputPin_ = pin;
    return inputPin_;
}

CBasePin* CDmxFilter::OutputPinAt(int i) {
    if (i >= outputPinCount_) return nullptr;
    if (pinTable_[i] != nullptr) return pinTable_[i];
    WCHAR name[MAX_PIN_NAME];
    FormatPinName(name, MAX_PIN_NAME, L"Output ", i + 1);
    HRESULT hr = S_OK;
    CDmxOutputPin* pin = NewOutputPin(i, &hr, name);
    if (pin == nullptr) return nullptr;
    if (FAILED(hr)) {
        delete pin;
        return nullptr;
    }
    pinTable_[i] = pin;
    return pin;
}

CDmxOutputPin* CDmxFilter::NewOutputPin(int index, HRESULT* phr, LPCWSTR name) {
    return new (std::nothrow) CDmxOutputPin(this, index, phr, name);
}

HRESULT CDmxFilter::AddOutputPin() {
    {
        CAutoLock hold(&pinTableLock_);
        if (outputPinCount_ >= capacity_) return E_FAIL;
        ++outputPinCount_;
    }
    IncrementPinVersion();
    return S_OK;
}

void CDmxFilter::RemoveOutputPin(int i) {
    CDmxOutputPin* pin = nullptr;
    {
        CAutoLock hold(&pinTableLock_);
        if (i < 0 || i >= outputPinCount_) return;
        pin = pinTable_[i];
        for (int k = i; k + 1 < outputPinCount_; ++k) {
            pinTable_[k] = pinTable_[k + 1];
            if (pinTable_[k] != nullptr) pinTable_[k]->SetPinIndex(k);
        }
        pinTable_[--outputPinCount_] = nullptr;
    }
    if (pin != nullptr) DropOutputPin(pin);
}

// The table is emptied first, so that nothing re-creates a pin in a slot being
// removed; then each connected pin is disconnected at both ends through the graph
// (which keeps its own record of connections), detached and released.
HRESULT CDmxFilter::RemoveAllOutputPins() {
    CDmxOutputPin* pins[kMaxOutputPins];
    int count = 0;
    {
        CAutoLock hold(&pinTableLock_);
        if (outputPinCount_ == 0) return S_OK;
        for (int i = 0; i < outputPinCount_; ++i) {
            if (pinTable_[i] != nullptr) pins[count++] = pinTable_[i];
            pinTable_[i] = nullptr;
        }
        outputPinCount_ = 0;
    }
    IFilterGraph* graph = GetGraph();
    for (int i = 0; i < count; ++i) {
        if (graph != nullptr) DisconnectThroughGraph(graph, pins[i]);
        DropOutputPin(pins[i]);
    }
    IncrementPinVersion();
    return S_OK;
}

void CDmxFilter::DisconnectThroughGraph(IFilterGraph* graph, CDmxOutputPin* pin) {
    IPin* peer = nullptr;
    if (FAILED(pin->ConnectedTo(&peer)) || peer == nullptr) return;
    graph->Disconnect(peer);
    peer->Release();
    IPin* self = static_cast<IPin*>(pin);
    self->AddRef();
    graph->Disconnect(self);
    self->Release();
}

// The pin may live on in other hands; it must not reach this filter any more.
void CDmxFilter::DropOutputPin(CDmxOutputPin* pin) {
    pin->DetachFromFilter();
    pin->Release();
}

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
        pin = inputPin_;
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
        if (pinTable_[i] != nullptr && pinTable_[i]->StreamFormat() == format) return true;
    }
    return false;
}

int CDmxFilter::CollectConnectedOutputPins(CDmxOutputPin** pins, int room) {
    CAutoLock hold(&pinTableLock_);
    int count = 0;
    for (int i = 0; i < outputPinCount_ && count < room; ++i) {
        CDmxOutputPin* pin = pinTable_[i];
        if (pin == nullptr || !pin->IsConnected()) continue;
        pin->AddRef();
        pins[count++] = pin;
    }
    return count;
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
        input = inputPin_;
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
        HRESULT hr = PrepareStreaming();
        if (FAILED(hr)) return hr;
    }
    HRESULT hr = CBaseFilter::Pause();
    if (SUCCEEDED(hr) && before == State_Stopped) {
        CDmxInputPin* input = nullptr;
        {
            CAutoLock table(&pinTableLock_);
            input = inputPin_;
        }
        if (input != nullptr) input->ClearEndOfStream();
    }
    return hr;
}

STDMETHODIMP CDmxFilter::Run(REFERENCE_TIME start) {
    CAutoLock hold(&filterLock_);
    return CBaseFilter::Run(start);
}

STDMETHODIMP CDmxFilter::GetState(DWORD, FILTER_STATE* state) {
    if (state == nullptr) return E_POINTER;
    *state = State();
    return S_OK;
}

HRESULT CDmxFilter::ReportStreamError(HRESULT hr) {
    if (flushing_.load()) return S_OK;
    NotifyEvent(EC_ERRORABORT, static_cast<LONG_PTR>(hr), reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
    return hr;
}

// ---- hooks' defaults ----------------------------------------------------------------

HRESULT CDmxFilter::PrepareStreaming() { return S_OK; }
HRESULT CDmxFilter::AfterStop() { return S_OK; }
HRESULT CDmxFilter::CheckPinMediaType(int, const AM_MEDIA_TYPE*) { return S_OK; }
HRESULT CDmxFilter::SetPinMediaType(int, const AM_MEDIA_TYPE*) { return S_OK; }
HRESULT CDmxFilter::GetPinMediaType(int, int, AM_MEDIA_TYPE*) { return VFW_S_NO_MORE_ITEMS; }

HRESULT CDmxFilter::DecidePinBufferSize(int, IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) {
    if (allocator == nullptr || props == nullptr) return E_POINTER;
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
        input = inputPin_;
    }
    if (input != nullptr && input->IsConnected() && !input->IsEndOfStream()) return S_OK;
    return DeliverEndOfStreamAll();
}

HRESULT CDmxFilter::DeliverEndOfStreamAll() {
    CDmxOutputPin* pins[kMaxOutputPins];
    const int count = CollectConnectedOutputPins(pins, kMaxOutputPins);
    for (int i = 0; i < count; ++i) {
        pins[i]->DeliverEndOfStream();
        pins[i]->Release();
    }
    return S_OK;
}

HRESULT CDmxFilter::PinBeginFlush(int) {
    flushing_.store(TRUE);
    CDmxOutputPin* pins[kMaxOutputPins];
    const int count = CollectConnectedOutputPins(pins, kMaxOutputPins);
    for (int i = 0; i < count; ++i) {
        pins[i]->DeliverBeginFlush();
        pins[i]->Release();
    }
    return S_OK;
}

HRESULT CDmxFilter::PinEndFlush(int) {
    CDmxOutputPin* pins[kMaxOutputPins];
    const int count = CollectConnectedOutputPins(pins, kMaxOutputPins);
    for (int i = 0; i < count; ++i) {
        pins[i]->DeliverEndFlush();
        pins[i]->Release();
    }
    flushing_.store(FALSE);
    return S_OK;
}

HRESULT CDmxFilter::PinProcess(int) { return E_NOTIMPL; }

HRESULT CDmxFilter::DeliverNewSegmentAll(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    CDmxOutputPin* pins[kMaxOutputPins];
    const int count = CollectConnectedOutputPins(pins, kMaxOutputPins);
    for (int i = 0; i < count; ++i) {
        pins[i]->DeliverNewSegment(start, stop, rate);
        pins[i]->Release();
    }
    return S_OK;
}
