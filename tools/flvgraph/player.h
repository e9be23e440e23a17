// What a player does with the system's filter graph manager: adds the file through
// AddSourceFilter, puts the demultiplexer (created through COM by its class id) behind
// the source, connects every output pin to a recording sink, positions the graph
// through its IMediaSeeking, runs it and reads its event queue until every sink has had
// end of stream.
#pragma once

#include "tools/flvgraph/com_util.h"
#include "tools/flvgraph/options.h"
#include "tools/flvgraph/output_log.h"
#include "tools/flvgraph/record_sink.h"

#include <string>
#include <vector>

// A failure with the words for the user and the exit status it calls for.
struct Failure {
    std::string what;
    HRESULT hr = S_OK;
    int status = 0;  // 1: the file was not accepted; 3: the graph misbehaved
};

struct OutputPin {
    std::string name;
    int number = 0;  // position among the filter's pins (the input pin is 0)
    CComRef<IPin> pin;
    CComRef<RecordSink> sink;
};

class Player {
public:
    explicit Player(const Options& options);

    // The graph manager with the demultiplexer in it.
    bool CreateGraph(Failure* f);
    // AddSourceFilter and the connection of its output to the demultiplexer's input.
    bool ConnectFile(const std::wstring& file, Failure* f);
    // Takes the source filter out again (after a refused connection).
    bool RemoveSource(Failure* f);
    // A sink behind every output pin of the demultiplexer.
    bool ConnectSinks(Failure* f);
    // Every run the options ask for, from Stopped back to Stopped.
    bool Play(Failure* f);
    long Violations();

    IGraphBuilder* Graph() { return graph_.Get(); }
    IBaseFilter* Demuxer() { return dmx_.Get(); }
    IBaseFilter* Source() { return source_.Get(); }
    std::vector<OutputPin>& Pins() { return pins_; }
    OutputLog& Log() { return log_; }
    // Drops every reference the player holds, the graph first.
    void Release();

private:
    bool PlayOnce(int run, Failure* f);
    bool ApplyPositions(int run, Failure* f);
    bool WaitForHolds(Failure* f);
    bool WaitForEnd(Failure* f);
    void PumpEvents(DWORD waitMs);
    bool AllEnded();
    bool AllQuiet();
    bool TimedOut(DWORD since, Failure* f);

    Options o_;
    OutputLog log_;
    CComRef<IGraphBuilder> graph_;
    CComRef<IMediaControl> control_;
    CComRef<IMediaEvent> events_;
    CComRef<IMediaSeeking> seeking_;
    CComRef<IBaseFilter> dmx_;
    CComRef<IBaseFilter> source_;
    std::vector<OutputPin> pins_;
    bool errorSeen_ = false;
};

// The first pin of a filter in the given direction, or none.
CComRef<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION dir);
