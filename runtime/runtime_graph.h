// A minimal filter graph for driving filters outside a DirectShow runtime: it holds
// its filters, connects pins directly, changes state downstream first as the system's
// graph does, and records every event the filters send it. Used by the tests, the
// command-line tool and the fuzz targets.
#pragma once

#include "com/auto_lock.h"
#include "com/com_object.h"
#include "com/com_ref.h"
#include "com/condition.h"
#include "platform/platform.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

// One event as a filter sent it through IMediaEventSink::Notify.
struct GraphEvent {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

// The graph. Created with a reference count of 1, owned by the creator; it is
// destroyed by its last Release, which stops it and removes every filter.
//
// Threads: AddFilter/RemoveFilter/ConnectDirect/state changes come from one
// controlling thread; Notify may come from any thread at any time (the filters'
// worker threads). The graph never holds its lock while it calls into a filter.
class CRuntimeGraph final : public CComObject<IFilterGraph, IMediaEventSink> {
public:
    CRuntimeGraph();

    // IFilterGraph. AddFilter joins the filter (JoinFilterGraph(this, name)) and holds
    // one reference; a null name gets a generated one. RemoveFilter disconnects both
    // ends of every connected pin of the filter, calls JoinFilterGraph(NULL, NULL) and
    // SetSyncSource(NULL) and releases it. ConnectDirect calls out->Connect(in, mt) (the pins may come in either
    // order); Disconnect calls pin->Disconnect(). EnumFilters and Reconnect are not
    // implemented; SetDefaultSyncSource does nothing (there is no clock).
    STDMETHODIMP AddFilter(IBaseFilter* filter, LPCWSTR name) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* filter) override;
    STDMETHODIMP EnumFilters(IEnumFilters** out) override;
    STDMETHODIMP FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
    STDMETHODIMP ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP Reconnect(IPin* pin) override;
    STDMETHODIMP Disconnect(IPin* pin) override;
    STDMETHODIMP SetDefaultSyncSource() override;

    // IMediaEventSink: records the event; safe from any thread.
    STDMETHODIMP Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

    // ---- state ----
    // Each call goes to every filter, downstream first (a filter is called after every
    // filter its output pins feed). Stop from Running pauses all, then stops all; Run
    // from Stopped pauses all, then runs all. Every filter is called even when one
    // fails; the result is the first failure, else S_FALSE if a filter answered
    // S_FALSE, else S_OK. Before each Pause and Run the filter is asked for
    // IMediaSeeking and IMediaPosition, and between the Pause and the Run of a Run
    // from Stopped every filter's GetState(0) is polled, as the system's graph does.
    // The graph's state is the one commanded. Run passes start to every filter's Run
    // (there is no clock: 0 serves, as stream time is all the filters use).
    [[nodiscard]] HRESULT Pause();
    [[nodiscard]] HRESULT Run(REFERENCE_TIME start = 0);
    [[nodiscard]] HRESULT Stop();
    FILTER_STATE State() const;
    // Asks every filter for its state with GetState(0), as the system's graph polls
    // them: the first failure, E_FAIL when a filter is not in the graph's state,
    // VFW_S_STATE_INTERMEDIATE when one is still on its way there, else S_OK.
    [[nodiscard]] HRESULT CheckFilterStates();

    // ---- events ----
    std::vector<GraphEvent> Events() const;
    size_t CountEvents(LONG code) const;
    // Waits until at least count events with this code have come; false on time-out.
    bool WaitForEvent(LONG code, DWORD timeoutMs, size_t count = 1);
    // Waits for one EC_COMPLETE per renderer (a filter of the graph with no output
    // pin) since the graph last left Stopped, as the system's graph does before it
    // reports completion.
    bool WaitForCompletion(DWORD timeoutMs);
    void ClearEvents();

    // ---- connection helpers ----
    // Connects the first unconnected output pin of upstream to the first unconnected
    // input pin of downstream through ConnectDirect. VFW_E_NOT_FOUND when either has
    // no such pin; otherwise the result of the connection.
    [[nodiscard]] HRESULT ConnectFilters(IBaseFilter* upstream, IBaseFilter* downstream,
                                         const AM_MEDIA_TYPE* mt = nullptr);

    // The filters in the order state changes reach them (downstream first), counted.
    std::vector<CComRef<IBaseFilter>> FiltersDownstreamFirst() const;
    size_t FilterCount() const;

private:
    struct Member {
        IBaseFilter* filter;  // counted
        std::wstring name;
    };

    ~CRuntimeGraph() override;
    // IUnknown answers IFilterGraph and IMediaEventSink.
    IUnknown* FindFace(REFIID riid) override;
    // The last release stops the graph and removes its filters.
    void FinalRelease() override;
    void RemoveAll();
    std::vector<CComRef<IBaseFilter>> Snapshot() const;
    [[nodiscard]] HRESULT CallAll(HRESULT (*call)(IBaseFilter*, REFERENCE_TIME), REFERENCE_TIME start);
    size_t RendererCount() const;
    void MarkCompletionStart();
    size_t CountLocked(LONG code, size_t from) const;

    std::atomic<FILTER_STATE> state_{State_Stopped};  // written by the controlling thread only
    mutable CCritSec filtersLock_;                    // guards members_; never held while calling a filter
    std::vector<Member> members_;
    int nameCounter_ = 0;
    mutable CCondition events_;  // guards eventLog_
    std::vector<GraphEvent> eventLog_;
    size_t completionMark_ = 0;  // EC_COMPLETE counts from this event on (set when leaving Stopped)
};
