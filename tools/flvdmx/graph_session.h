// One file in a graph, as a player would build it: the file's byte source behind a
// source filter, the demultiplexer connected to it, and a sink filter in the graph on
// each output pin that is to be rendered; then a run from start to end of stream.
#pragma once

#include <string>
#include <vector>

#include "com/com_ref.h"
#include "com/non_delegating_unknown.h"
#include "platform/platform.h"
#include "runtime/sink_filter.h"
#include "tools/flvdmx/play_monitor.h"

class CRuntimeGraph;
class CByteSourceFilter;

struct OutputPin {
    CComRef<IPin> pin;
    std::string name;
    int number = 0;             // the filter's pin number (the input pin is 0)
    CComRef<CSinkFilter> sink;  // empty until connected; in the graph while connected
    HRESULT connectResult = S_FALSE;
};

// What Play asks of the seeking faces before the run; absent values keep the
// filter's own.
struct PlayRequest {
    bool hasStart = false;
    REFERENCE_TIME start = 0;
    bool hasStop = false;
    REFERENCE_TIME stop = 0;
    bool hasRate = false;
    double rate = 1.0;
};

// Told of graph events as the run goes; called on the controlling thread.
class IGraphEventObserver {
public:
    virtual void OnGraphEvent(LONG code, LONG_PTR param1) = 0;

protected:
    ~IGraphEventObserver() = default;
};

class CGraphSession {
public:
    CGraphSession();
    ~CGraphSession();
    CGraphSession(const CGraphSession&) = delete;
    CGraphSession& operator=(const CGraphSession&) = delete;

    // Opens the file and connects the demultiplexer's input to it. The result is the
    // connection's: S_OK, or the reason the filter refused the stream. E_ACCESSDENIED when
    // the file cannot be opened.
    [[nodiscard]] HRESULT Open(const std::string& path);

    std::vector<OutputPin>& Outputs() { return outputs_; }
    // The pin called name, or null.
    OutputPin* FindOutput(const std::string& name);

    // Adds a sink filter to the graph and connects it to the output pin with the pin's
    // first media type, as intelligent connect would. The sink keeps no records and
    // checks the stream rules; what it accepts goes to observer (not owned, may be
    // null, must outlive the session), with the output's index in Outputs() as the
    // pin. The result is also kept in the output's connectResult.
    [[nodiscard]] HRESULT ConnectSink(OutputPin* output, ISinkStreamObserver* observer);

    // The filter's IMediaSeeking (not counted; valid while the session lives).
    IMediaSeeking* Seeking() const { return seeking_.Get(); }
    INonDelegatingUnknown* Filter() const { return filter_; }

    // Applies the request, pauses and runs the graph, waits until every connected pin
    // has ended its stream (by end of stream or by an error it reported), stops the
    // graph. The sinks' observer sees every call as it happens; events reports the
    // graph's events. S_OK; the failure of a seeking request or a state change; or
    // VFW_E_TIMEOUT when the pins fall silent without ending.
    [[nodiscard]] HRESULT Play(const PlayRequest& request, IGraphEventObserver* events);

private:
    [[nodiscard]] HRESULT CreateFilters(const std::string& path);
    [[nodiscard]] HRESULT FindOutputs();
    [[nodiscard]] HRESULT ApplyRequest(const PlayRequest& request);
    [[nodiscard]] HRESULT WaitForEnd(IGraphEventObserver* events);
    void ReportNewEvents(IGraphEventObserver* events);

    std::string path_;
    CRuntimeGraph* graph_ = nullptr;           // counted
    CByteSourceFilter* source_ = nullptr;      // counted
    INonDelegatingUnknown* filter_ = nullptr;  // counted through filterBase_
    CComRef<IBaseFilter> filterBase_;
    CComRef<IMediaSeeking> seeking_;
    std::vector<OutputPin> outputs_;
    size_t eventsSeen_ = 0;  // graph events already passed to the observer
    CPlayMonitor monitor_;   // every sink reports here; it passes calls on to the observer
};
