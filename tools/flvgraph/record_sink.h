// The player's sink: a renderer-like filter with one input pin that records, in the
// shared output log, every call its upstream output pin makes on it. It keeps no
// allocator of its own (the upstream pin brings one, as with the system's renderers),
// never waits for a clock, raises EC_COMPLETE at end of stream like a renderer, and
// passes IMediaSeeking on to the pin it is connected to.
//
// The stream rules are checked on every call with the runtime's rules class (the one
// every checking sink uses, runtime/stream_rules.h); a breach is written to stderr
// and counted (Violations), so that the player fails loudly.
#pragma once

#include "runtime/stream_rules.h"
#include "tools/flvgraph/com_util.h"
#include "tools/flvgraph/output_log.h"

#include <string>

class RecordSink final : public IBaseFilter, public IAMFilterMiscFlags, public IMediaSeeking {
 public:
  // A new sink with one reference for the caller. hold_at: the sample number (in a run)
  // at which Receive blocks until ReleaseHold, a flush or Stop; negative for never.
  static RecordSink* Create(OutputLog* log, bool hash, long long hold_at);

  // Observations for the application thread.
  bool AtEndOfStream();
  bool IsHeld();
  DWORD IdleMilliseconds();  // since the last call from upstream, as seen by the caller's looks
  bool HasAllocator(ALLOCATOR_PROPERTIES* props);
  std::string PinName();  // the upstream pin's name, known once connected
  long Violations();
  IPin* InputPin();       // not counted
  void ReleaseHold();

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // IPersist / IMediaFilter / IBaseFilter
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  STDMETHODIMP GetState(DWORD ms, FILTER_STATE* state) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;
  STDMETHODIMP EnumPins(IEnumPins** pins) override;
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR* info) override;
  // IAMFilterMiscFlags
  STDMETHODIMP_(ULONG) GetMiscFlags() override;
  // IMediaSeeking: every call goes to the connected upstream pin.
  STDMETHODIMP GetCapabilities(DWORD* caps) override;
  STDMETHODIMP CheckCapabilities(DWORD* caps) override;
  STDMETHODIMP IsFormatSupported(const GUID* format) override;
  STDMETHODIMP QueryPreferredFormat(GUID* format) override;
  STDMETHODIMP GetTimeFormat(GUID* format) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* format) override;
  STDMETHODIMP SetTimeFormat(const GUID* format) override;
  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* stop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* current) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                                 const GUID* source_format) override;
  STDMETHODIMP SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) override;
  STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override;
  STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  STDMETHODIMP SetRate(double rate) override;
  STDMETHODIMP GetRate(double* rate) override;
  STDMETHODIMP GetPreroll(LONGLONG* preroll) override;

 private:
  class Pin;
  friend class Pin;

  RecordSink(OutputLog* log, bool hash, long long hold_at);
  ~RecordSink();
  HRESULT UpstreamSeeking(ComPtr<IMediaSeeking>& out);
  void Violation(const char* what);
  void StartRunLocked();
  void NotifyComplete();

  // Calls from the pin.
  HRESULT OnConnect(IPin* connector, const AM_MEDIA_TYPE* mt);
  HRESULT OnDisconnect();
  HRESULT OnReceive(IMediaSample* sample);
  HRESULT OnEndOfStream();
  HRESULT OnBeginFlush();
  HRESULT OnEndFlush();
  HRESULT OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
  HRESULT OnNotifyAllocator(IMemAllocator* allocator);
  void Touch();
  void Record(OutputRecord r);

  LONG refs_ = 1;
  Pin* pin_;  // owned; shares this filter's count
  OutputLog* log_;  // not owned, must outlive the sink
  const bool hash_;
  const long long hold_at_;

  Lock lock_;  // guards everything below; never held while waiting or calling upstream
  FILTER_STATE state_ = State_Stopped;
  IFilterGraph* graph_ = nullptr;  // not counted: the graph holds us
  std::wstring name_;
  IReferenceClock* clock_ = nullptr;  // counted
  IPin* peer_ = nullptr;              // counted
  AM_MEDIA_TYPE mt_{};
  IMemAllocator* allocator_ = nullptr;  // counted
  ALLOCATOR_PROPERTIES props_{};
  std::string pin_name_;
  CStreamRules rules_;             // the run's stream rules and the broken ones
  bool complete_pending_ = false;  // end of stream came while paused
  bool hold_done_ = false;
  bool held_ = false;
  long long count_ = 0;
  long violations_ = 0;  // the sink's own (a hold never released), beside the rules' ones
  unsigned long calls_ = 0;       // calls from upstream (Touch)
  unsigned long calls_seen_ = 0;  // calls_ when IdleMilliseconds last looked
  DWORD last_call_ = 0;           // the clock when that look saw calls_ move
  Event release_{true};  // ReleaseHold
  Event unblock_{true};  // flush or Stop
};
