#include "tools/flvgraph/record_sink.h"

#include "tools/flvgraph/enumerators.h"
#include "tools/flvgraph/sha256.h"

#include <cstdio>
#include <new>
#include <utility>

namespace {

// {6B1C3F52-0D7E-4B8A-9C21-5E4F7A0B3D19}: the player's sink.
const CLSID CLSID_FlvGraphSink = {0x6b1c3f52, 0x0d7e, 0x4b8a, {0x9c, 0x21, 0x5e, 0x4f, 0x7a, 0x0b, 0x3d, 0x19}};
const wchar_t kPinId[] = L"In";
// A blocked Receive gives up after this long rather than hang the run.
const DWORD kHoldTimeoutMs = 20000;

}  // namespace

// The input pin: its reference count is the filter's.
class RecordSink::Pin final : public IPin, public IMemInputPin {
 public:
  explicit Pin(RecordSink* filter) : f_(filter) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPin)
      *ppv = static_cast<IPin*>(this);
    else if (riid == IID_IMemInputPin)
      *ppv = static_cast<IMemInputPin*>(this);
    else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return f_->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return f_->Release(); }

  // IPin
  STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override {
    return f_->OnConnect(connector, mt);
  }
  STDMETHODIMP Disconnect() override { return f_->OnDisconnect(); }
  STDMETHODIMP ConnectedTo(IPin** pin) override {
    if (!pin) return E_POINTER;
    CAutoLock hold(&f_->lock_);
    *pin = f_->peer_;
    if (!*pin) return VFW_E_NOT_CONNECTED;
    (*pin)->AddRef();
    return S_OK;
  }
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* mt) override {
    if (!mt) return E_POINTER;
    CAutoLock hold(&f_->lock_);
    if (!f_->peer_) {
      *mt = AM_MEDIA_TYPE{};
      return VFW_E_NOT_CONNECTED;
    }
    return DmxCopyMediaType(mt, &f_->mt_);
  }
  STDMETHODIMP QueryPinInfo(PIN_INFO* info) override {
    if (!info) return E_POINTER;
    info->pFilter = static_cast<IBaseFilter*>(f_);
    info->pFilter->AddRef();
    info->dir = PINDIR_INPUT;
    lstrcpynW(info->achName, kPinId, MAX_PIN_NAME);
    return S_OK;
  }
  STDMETHODIMP QueryDirection(PIN_DIRECTION* dir) override {
    if (!dir) return E_POINTER;
    *dir = PINDIR_INPUT;
    return S_OK;
  }
  STDMETHODIMP QueryId(LPWSTR* id) override {
    if (!id) return E_POINTER;
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kPinId));
    if (!*id) return E_OUTOFMEMORY;
    memcpy(*id, kPinId, sizeof kPinId);
    return S_OK;
  }
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** e) override { return CreateEmptyMediaTypeEnum(e); }
  STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP EndOfStream() override { return f_->OnEndOfStream(); }
  STDMETHODIMP BeginFlush() override { return f_->OnBeginFlush(); }
  STDMETHODIMP EndFlush() override { return f_->OnEndFlush(); }
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
    return f_->OnNewSegment(start, stop, rate);
  }

  // IMemInputPin
  STDMETHODIMP GetAllocator(IMemAllocator** a) override {
    if (!a) return E_POINTER;
    *a = nullptr;
    return VFW_E_NO_ALLOCATOR;
  }
  STDMETHODIMP NotifyAllocator(IMemAllocator* a, BOOL) override { return f_->OnNotifyAllocator(a); }
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  STDMETHODIMP Receive(IMediaSample* s) override { return f_->OnReceive(s); }
  STDMETHODIMP ReceiveMultiple(IMediaSample** s, LONG n, LONG* done) override {
    if (!s || !done) return E_POINTER;
    *done = 0;
    HRESULT hr = S_OK;
    for (LONG i = 0; i < n && hr == S_OK; ++i) {
      hr = f_->OnReceive(s[i]);
      if (hr == S_OK) ++*done;
    }
    return hr;
  }
  STDMETHODIMP ReceiveCanBlock() override { return f_->hold_at_ >= 0 ? S_OK : S_FALSE; }

 private:
  RecordSink* f_;  // the owner
};

RecordSink* RecordSink::Create(OutputLog* log, bool hash, long long hold_at) {
  return new (std::nothrow) RecordSink(log, hash, hold_at);
}

RecordSink::RecordSink(OutputLog* log, bool hash, long long hold_at)
    : pin_(new Pin(this)), log_(log), hash_(hash), hold_at_(hold_at) {}

RecordSink::~RecordSink() {
  if (clock_) clock_->Release();
  if (peer_) peer_->Release();
  if (allocator_) allocator_->Release();
  DmxFreeMediaType(&mt_);
  delete pin_;
}

STDMETHODIMP RecordSink::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IMediaFilter || riid == IID_IBaseFilter)
    *ppv = static_cast<IBaseFilter*>(this);
  else if (riid == IID_IAMFilterMiscFlags)
    *ppv = static_cast<IAMFilterMiscFlags*>(this);
  else if (riid == IID_IMediaSeeking)
    *ppv = static_cast<IMediaSeeking*>(this);
  else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) RecordSink::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

STDMETHODIMP_(ULONG) RecordSink::Release() {
  LONG n = InterlockedDecrement(&refs_);
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

// ---- observations for the application thread

bool RecordSink::AtEndOfStream() {
  CAutoLock hold(&lock_);
  return rules_.Ended();
}

bool RecordSink::IsHeld() {
  CAutoLock hold(&lock_);
  return held_;
}

// Upstream calls only count themselves (Touch); the clock is read here, by the thread
// that watches, which dates the last call to the first look that saw the count move.
DWORD RecordSink::IdleMilliseconds() {
  CAutoLock hold(&lock_);
  const DWORD now = GetTickCount();
  if (calls_ != calls_seen_) {
    calls_seen_ = calls_;
    last_call_ = now;
  }
  return now - last_call_;
}

bool RecordSink::HasAllocator(ALLOCATOR_PROPERTIES* props) {
  CAutoLock hold(&lock_);
  if (!allocator_) return false;
  *props = props_;
  return true;
}

std::string RecordSink::PinName() {
  CAutoLock hold(&lock_);
  return pin_name_;
}

long RecordSink::Violations() {
  CAutoLock hold(&lock_);
  return violations_ + static_cast<long>(rules_.Violations().size());
}

IPin* RecordSink::InputPin() { return pin_; }

void RecordSink::ReleaseHold() { release_.Set(); }

// ---- IBaseFilter

STDMETHODIMP RecordSink::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_FlvGraphSink;
  return S_OK;
}

STDMETHODIMP RecordSink::Stop() {
  CAutoLock hold(&lock_);
  state_ = State_Stopped;
  complete_pending_ = false;
  unblock_.Set();
  return S_OK;
}

// A start from Stopped begins a new run: counts and end of stream start over. The hold
// happens once in the sink's life, in its first run.
void RecordSink::StartRunLocked() {
  rules_.StartRun();
  complete_pending_ = false;
  count_ = 0;
  release_.Clear();
  unblock_.Clear();
  calls_seen_ = calls_;
  last_call_ = GetTickCount();
}

STDMETHODIMP RecordSink::Pause() {
  CAutoLock hold(&lock_);
  if (state_ == State_Stopped) StartRunLocked();
  state_ = State_Paused;
  return S_OK;
}

STDMETHODIMP RecordSink::Run(REFERENCE_TIME) {
  bool complete = false;
  {
    CAutoLock hold(&lock_);
    if (state_ == State_Stopped) StartRunLocked();
    state_ = State_Running;
    complete = complete_pending_;
    complete_pending_ = false;
  }
  if (complete) NotifyComplete();
  return S_OK;
}

STDMETHODIMP RecordSink::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  CAutoLock hold(&lock_);
  *state = state_;
  return S_OK;
}

STDMETHODIMP RecordSink::SetSyncSource(IReferenceClock* clock) {
  CAutoLock hold(&lock_);
  if (clock) clock->AddRef();
  if (clock_) clock_->Release();
  clock_ = clock;
  return S_OK;
}

STDMETHODIMP RecordSink::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  CAutoLock hold(&lock_);
  *clock = clock_;
  if (clock_) clock_->AddRef();
  return S_OK;
}

STDMETHODIMP RecordSink::EnumPins(IEnumPins** pins) { return CreateSinglePinEnum(pin_, pins); }

STDMETHODIMP RecordSink::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  *pin = nullptr;
  if (lstrcmpW(id, kPinId) != 0) return VFW_E_NOT_FOUND;
  *pin = pin_;
  pin_->AddRef();
  return S_OK;
}

STDMETHODIMP RecordSink::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  CAutoLock hold(&lock_);
  lstrcpynW(info->achName, name_.c_str(), MAX_FILTER_NAME);
  info->pGraph = graph_;
  if (graph_) graph_->AddRef();
  return S_OK;
}

STDMETHODIMP RecordSink::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  CAutoLock hold(&lock_);
  graph_ = graph;
  name_ = name ? name : L"";
  return S_OK;
}

STDMETHODIMP RecordSink::QueryVendorInfo(LPWSTR* info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP_(ULONG) RecordSink::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

// ---- calls from the pin

void RecordSink::Violation(const char* what) {
  fprintf(stderr, "flvgraph: %s: %s\n", pin_name_.c_str(), what);
  ++violations_;
}

void RecordSink::Touch() { ++calls_; }

void RecordSink::Record(OutputRecord r) {
  r.pin = pin_name_;
  log_->Add(std::move(r));
}

HRESULT RecordSink::OnConnect(IPin* connector, const AM_MEDIA_TYPE* mt) {
  if (!connector || !mt) return E_POINTER;
  PIN_DIRECTION dir;
  if (FAILED(connector->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  PIN_INFO info{};
  HRESULT hr = connector->QueryPinInfo(&info);
  if (FAILED(hr)) return hr;
  if (info.pFilter) info.pFilter->Release();
  CAutoLock hold(&lock_);
  if (peer_) return VFW_E_ALREADY_CONNECTED;
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  hr = DmxCopyMediaType(&mt_, mt);
  if (FAILED(hr)) return hr;
  peer_ = connector;
  peer_->AddRef();
  pin_name_ = Utf8(info.achName);
  return S_OK;
}

HRESULT RecordSink::OnDisconnect() {
  CAutoLock hold(&lock_);
  if (!peer_) return S_FALSE;
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  peer_->Release();
  peer_ = nullptr;
  if (allocator_) allocator_->Release();
  allocator_ = nullptr;
  DmxFreeMediaType(&mt_);
  return S_OK;
}

HRESULT RecordSink::OnNotifyAllocator(IMemAllocator* allocator) {
  if (!allocator) return E_POINTER;
  ALLOCATOR_PROPERTIES props{};
  HRESULT hr = allocator->GetProperties(&props);
  if (FAILED(hr)) return hr;
  CAutoLock hold(&lock_);
  allocator->AddRef();
  if (allocator_) allocator_->Release();
  allocator_ = allocator;
  props_ = props;
  return S_OK;
}

HRESULT RecordSink::OnReceive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  OutputRecord r;
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT t = sample->GetTime(&start, &stop);
  r.has_time = SUCCEEDED(t);
  r.start = start;
  r.stop = stop;
  r.size = sample->GetActualDataLength();
  r.sync = sample->IsSyncPoint() == S_OK;
  r.discontinuity = sample->IsDiscontinuity() == S_OK;
  r.preroll = sample->IsPreroll() == S_OK;
  BYTE* data = nullptr;
  if (hash_ && SUCCEEDED(sample->GetPointer(&data)) && data && r.size >= 0)
    r.sha256 = Sha256Hex(data, static_cast<size_t>(r.size));

  bool hold_here = false;
  {
    CAutoLock hold(&lock_);
    Touch();
    if (state_ == State_Stopped) return VFW_E_WRONG_STATE;
    if (rules_.Admit() != S_OK) return S_FALSE;  // flushing, or after end of stream (a broken rule)
    SinkSample seen{};
    seen.timeResult = t;
    seen.start = start;
    seen.stop = stop;
    seen.size = r.size;
    seen.syncPoint = r.sync;
    seen.discontinuity = r.discontinuity;
    seen.preroll = r.preroll;
    rules_.Sample(seen);
    r.n = count_++;
    hold_here = hold_at_ >= 0 && r.n == hold_at_ && !hold_done_;
    Record(std::move(r));
    if (hold_here) {
      hold_done_ = true;
      held_ = true;
    }
  }
  if (!hold_here) return S_OK;
  HANDLE wake[2] = {release_.Handle(), unblock_.Handle()};
  DWORD w = WaitForMultipleObjects(2, wake, FALSE, kHoldTimeoutMs);
  CAutoLock hold(&lock_);
  held_ = false;
  Touch();
  if (w == WAIT_TIMEOUT) Violation("held sample never released");
  return S_OK;
}

HRESULT RecordSink::OnEndOfStream() {
  bool complete = false;
  {
    CAutoLock hold(&lock_);
    Touch();
    if (rules_.Flushing()) return S_OK;  // dropped with the flushed data
    const bool second = rules_.Ended();
    rules_.EndOfStream();  // a second one is a broken rule
    if (second) return S_OK;
    OutputRecord r;
    r.kind = OutputRecord::EndOfStream;
    Record(r);
    complete = state_ == State_Running;
    complete_pending_ = state_ == State_Paused;
  }
  if (complete) NotifyComplete();
  return S_OK;
}

// EC_COMPLETE as a renderer raises it, through the graph's event sink.
void RecordSink::NotifyComplete() {
  CComRef<IMediaEventSink> sink;
  {
    CAutoLock hold(&lock_);
    if (!graph_ || FAILED(graph_->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(sink.Out()))))
      return;
  }
  sink->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

HRESULT RecordSink::OnBeginFlush() {
  CAutoLock hold(&lock_);
  Touch();
  rules_.BeginFlush();
  unblock_.Set();
  OutputRecord r;
  r.kind = OutputRecord::BeginFlush;
  Record(r);
  return S_OK;
}

HRESULT RecordSink::OnEndFlush() {
  CAutoLock hold(&lock_);
  Touch();
  rules_.EndFlush();
  complete_pending_ = false;
  unblock_.Clear();
  OutputRecord r;
  r.kind = OutputRecord::EndFlush;
  Record(r);
  return S_OK;
}

HRESULT RecordSink::OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CAutoLock hold(&lock_);
  Touch();
  rules_.NewSegment();
  OutputRecord r;
  r.kind = OutputRecord::NewSegment;
  r.start = start;
  r.stop = stop;
  r.rate = rate;
  Record(r);
  return S_OK;
}

// ---- IMediaSeeking, passed on to the upstream pin

HRESULT RecordSink::UpstreamSeeking(CComRef<IMediaSeeking>& out) {
  CComRef<IPin> peer;
  {
    CAutoLock hold(&lock_);
    peer = CComRef<IPin>(peer_);
  }
  if (!peer) return E_NOTIMPL;
  HRESULT hr = peer.As(&out, IID_IMediaSeeking);
  return FAILED(hr) ? E_NOTIMPL : S_OK;
}

#define FORWARD_SEEKING(call)                  \
  CComRef<IMediaSeeking> up;                    \
  HRESULT hr = UpstreamSeeking(up);            \
  return FAILED(hr) ? hr : up->call

STDMETHODIMP RecordSink::GetCapabilities(DWORD* caps) { FORWARD_SEEKING(GetCapabilities(caps)); }
STDMETHODIMP RecordSink::CheckCapabilities(DWORD* caps) { FORWARD_SEEKING(CheckCapabilities(caps)); }
STDMETHODIMP RecordSink::IsFormatSupported(const GUID* f) { FORWARD_SEEKING(IsFormatSupported(f)); }
STDMETHODIMP RecordSink::QueryPreferredFormat(GUID* f) { FORWARD_SEEKING(QueryPreferredFormat(f)); }
STDMETHODIMP RecordSink::GetTimeFormat(GUID* f) { FORWARD_SEEKING(GetTimeFormat(f)); }
STDMETHODIMP RecordSink::IsUsingTimeFormat(const GUID* f) { FORWARD_SEEKING(IsUsingTimeFormat(f)); }
STDMETHODIMP RecordSink::SetTimeFormat(const GUID* f) { FORWARD_SEEKING(SetTimeFormat(f)); }
STDMETHODIMP RecordSink::GetDuration(LONGLONG* d) { FORWARD_SEEKING(GetDuration(d)); }
STDMETHODIMP RecordSink::GetStopPosition(LONGLONG* s) { FORWARD_SEEKING(GetStopPosition(s)); }
STDMETHODIMP RecordSink::GetCurrentPosition(LONGLONG* c) { FORWARD_SEEKING(GetCurrentPosition(c)); }
STDMETHODIMP RecordSink::ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG s, const GUID* sf) {
  FORWARD_SEEKING(ConvertTimeFormat(t, tf, s, sf));
}
STDMETHODIMP RecordSink::SetPositions(LONGLONG* c, DWORD cf, LONGLONG* s, DWORD sf) {
  FORWARD_SEEKING(SetPositions(c, cf, s, sf));
}
STDMETHODIMP RecordSink::GetPositions(LONGLONG* c, LONGLONG* s) { FORWARD_SEEKING(GetPositions(c, s)); }
STDMETHODIMP RecordSink::GetAvailable(LONGLONG* e, LONGLONG* l) { FORWARD_SEEKING(GetAvailable(e, l)); }
STDMETHODIMP RecordSink::SetRate(double r) { FORWARD_SEEKING(SetRate(r)); }
STDMETHODIMP RecordSink::GetRate(double* r) { FORWARD_SEEKING(GetRate(r)); }
STDMETHODIMP RecordSink::GetPreroll(LONGLONG* p) { FORWARD_SEEKING(GetPreroll(p)); }

#undef FORWARD_SEEKING
