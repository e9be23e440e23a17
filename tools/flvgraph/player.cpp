/*
 * Builds a filter graph of a source, the FLV demultiplexer and one recording sink for each chosen
 * output pin, then runs it the number of times asked. CreateGraph, ConnectFile and ConnectSinks
 * have to come in that order before Play. The sinks work on streaming threads while PlayOnce, on
 * the calling thread, pumps the graph's events and polls the sinks until they end, go quiet after
 * an error or time out. A step that fails fills in a Failure and returns false.
 */
#include "tools/flvgraph/player.h"

#include "formats/flv_guids.h"
#include "tools/common/refusal_reason.h"

#include <algorithm>

namespace {

// A sink holds this sample of its first run while the player seeks or stops.
const long long kHoldAt = 2;
// After an error report the run is over once no pin has delivered for this long.
const DWORD kQuietMs = 300;

bool Fail(Failure* f, const std::string& what, HRESULT hr, int status) {
    f->what = what;
    f->hr = hr;
    f->status = status;
    return false;
}

}  // namespace

CComRef<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION dir) {
    CComRef<IEnumPins> pins;
    CComRef<IPin> pin;
    // A null filter, a failed enumeration and a filter without a pin of that direction all give an
    // empty pointer.
    if (!filter || FAILED(filter->EnumPins(pins.Out()))) return pin;
    while (pins->Next(1, pin.Out(), nullptr) == S_OK) {
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == dir) return pin;
    }
    pin.Reset();
    return pin;
}

// The commands that list what the graph delivers print the log; the others play quietly.
Player::Player(const Options& options)
    : o_(options),
      log_(options.command == "packets" || options.command == "reuse" ? stdout : nullptr, options.json, options.pin) {
    // The first run is cut short, so at least one more has to follow: --runs 1 becomes 2, while
    // --runs 5 stays 5.
    if (o_.stopDuring) o_.runs = std::max(o_.runs, 2);
}

bool Player::CreateGraph(Failure* f) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(graph_.Out()));
    if (FAILED(hr)) return Fail(f, "cannot create the filter graph manager", hr, 3);
    if (FAILED(hr = graph_.As(&control_, IID_IMediaControl)) || FAILED(hr = graph_.As(&events_, IID_IMediaEvent)) ||
        FAILED(hr = graph_.As(&seeking_, IID_IMediaSeeking)))
        return Fail(f, "the filter graph manager lacks a control interface", hr, 3);
    hr = CoCreateInstance(CLSID_FlvDmx, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          reinterpret_cast<void**>(dmx_.Out()));
    if (FAILED(hr)) return Fail(f, "cannot create the FLV demultiplexer (is it registered?)", hr, 3);
    hr = graph_->AddFilter(dmx_.Get(), L"FLV Demultiplexer");
    if (FAILED(hr)) return Fail(f, "cannot add the FLV demultiplexer to the graph", hr, 3);
    return true;
}

bool Player::ConnectFile(const std::wstring& file, Failure* f) {
    // source_ is set before the pins connect and keeps the filter when the connection fails;
    // RemoveSource relies on that.
    HRESULT hr = graph_->AddSourceFilter(file.c_str(), L"Source", source_.Out());
    if (FAILED(hr)) return Fail(f, RefusalReason(hr), hr, 1);
    CComRef<IPin> out = FirstPin(source_.Get(), PINDIR_OUTPUT);
    CComRef<IPin> in = FirstPin(dmx_.Get(), PINDIR_INPUT);
    if (!out || !in) return Fail(f, "the source or the demultiplexer has no pin to connect", E_UNEXPECTED, 3);
    // ConnectDirect joins these two pins or fails; Connect could put other filters in between.
    hr = graph_->ConnectDirect(out.Get(), in.Get(), nullptr);
    if (FAILED(hr)) return Fail(f, RefusalReason(hr), hr, 1);
    return true;
}

bool Player::RemoveSource(Failure* f) {
    HRESULT hr = graph_->RemoveFilter(source_.Get());
    if (FAILED(hr)) return Fail(f, "cannot remove the source filter", hr, 3);
    source_.Reset();
    return true;
}

bool Player::ConnectSinks(Failure* f) {
    CComRef<IEnumPins> e;
    HRESULT hr = dmx_->EnumPins(e.Out());
    if (FAILED(hr)) return Fail(f, "cannot enumerate the demultiplexer's pins", hr, 3);
    // The pins are gathered first and connected afterwards, so connecting does not disturb the
    // enumeration and a wrong --pin name is reported before a sink is added.
    std::vector<OutputPin> found;
    std::string names;
    CComRef<IPin> pin;
    // Counts input pins too: with the input pin at 0, the first output pin is number 1.
    for (int number = 0; e->Next(1, pin.Out(), nullptr) == S_OK; ++number) {
        PIN_INFO info{};
        if (FAILED(hr = pin->QueryPinInfo(&info))) return Fail(f, "QueryPinInfo failed", hr, 3);
        // QueryPinInfo returns the filter with a reference that the caller has to release.
        if (info.pFilter) info.pFilter->Release();
        if (info.dir != PINDIR_OUTPUT) continue;
        names += (names.empty() ? "" : ", ") + Utf8(info.achName);
        if (!o_.pin.empty() && Utf8(info.achName) != o_.pin) continue;  // --pin: that pin alone
        OutputPin p;
        p.name = Utf8(info.achName);
        p.number = number;
        p.pin = pin;
        found.push_back(p);
    }
    if (!o_.pin.empty() && found.empty())
        return Fail(f, "--pin: the file has no pin named '" + o_.pin + "' (its pins: " + names + ")", VFW_E_NOT_FOUND,
                    2);
    bool holds = o_.seekDuring || o_.stopDuring;
    for (OutputPin& p : found) {
        p.sink = CComRef<RecordSink>::Adopt(RecordSink::Create(&log_, o_.hash, holds ? kHoldAt : -1));
        if (!p.sink) return Fail(f, "out of memory", E_OUTOFMEMORY, 3);
        std::wstring name = L"Sink " + Wide(p.name);
        // A filter must be in the graph before its pin can be connected through it.
        if (FAILED(hr = graph_->AddFilter(p.sink.Get(), name.c_str())))
            return Fail(f, "cannot add a sink to the graph", hr, 3);
        if (FAILED(hr = graph_->ConnectDirect(p.pin.Get(), p.sink->InputPin(), nullptr)))
            return Fail(f, "cannot connect output pin " + p.name, hr, 3);
        pins_.push_back(p);
    }
    return true;
}

bool Player::Play(Failure* f) {
    for (int run = 1; run <= o_.runs; ++run) {
        if (!PlayOnce(run, f)) return false;
    }
    return true;
}

bool Player::PlayOnce(int run, Failure* f) {
    if (run > 1) {
        OutputRecord r;
        r.kind = OutputRecord::Restart;
        r.n = run;
        log_.Add(r);
    }
    if (!ApplyPositions(run, f)) return false;
    errorSeen_ = false;  // an error of an earlier run does not end this one
    HRESULT hr = control_->Run();
    if (FAILED(hr)) return Fail(f, "the graph does not run", hr, 3);
    // Only the first run is interrupted; later runs play through.
    bool interrupted = run == 1 && (o_.seekDuring || o_.stopDuring);
    if (interrupted && !WaitForHolds(f)) return false;
    if (run == 1 && o_.seekDuring) {
        LONGLONG to = o_.seekTo;
        DWORD flags = AM_SEEKING_AbsolutePositioning | (o_.noFlush ? AM_SEEKING_NoFlush : 0);
        hr = seeking_->SetPositions(&to, flags, nullptr, AM_SEEKING_NoPositioning);
        // The sinks hold their samples until the seek has been made, and are let go even when it
        // failed, so that none stays blocked.
        for (OutputPin& p : pins_) p.sink->ReleaseHold();
        if (FAILED(hr)) return Fail(f, "the seek while running failed", hr, 3);
    }
    // With --stop-during the wait is skipped: Stop comes while sinks may still be holding a
    // sample.
    bool ok = (run == 1 && o_.stopDuring) ? true : WaitForEnd(f);
    hr = control_->Stop();
    // Takes in what is still queued, so an error of this run is not logged under the next.
    PumpEvents(0);
    // After a time-out f already has its reason, which a failing Stop must not replace.
    if (ok && FAILED(hr)) return Fail(f, "the graph does not stop", hr, 3);
    return ok;
}

// Start and stop as asked; a later run starts again from the start (0 by default).
bool Player::ApplyPositions(int run, Failure* f) {
    LONGLONG start = o_.hasStart ? o_.start : 0;
    LONGLONG stop = o_.stop;
    // Without --start the first run leaves the position alone; from run 2 on it is set back to 0.
    bool setStart = o_.hasStart || run > 1;
    if (setStart || o_.hasStop) {
        HRESULT hr =
            seeking_->SetPositions(&start, setStart ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning, &stop,
                                   o_.hasStop ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning);
        if (FAILED(hr)) return Fail(f, "the graph refused the positions", hr, 3);
    }
    if (o_.hasRate) {
        HRESULT hr = seeking_->SetRate(o_.rate);
        if (FAILED(hr)) return Fail(f, "the graph refused the rate", hr, 3);
        // Wine's graph manager keeps the rate to itself; Windows' passes it to the renderers,
        // which pass it upstream. The renderers here are ours, so they are told directly.
        for (OutputPin& p : pins_) {
            hr = p.sink->SetRate(o_.rate);
            if (FAILED(hr)) return Fail(f, "the demultiplexer refused the rate", hr, 3);
        }
    }
    return true;
}

void Player::PumpEvents(DWORD waitMs) {
    long code;
    LONG_PTR p1, p2;
    // Waits up to waitMs for the first event, then empties the queue without waiting. Events other
    // than EC_ERRORABORT are just freed.
    while (events_->GetEvent(&code, &p1, &p2, waitMs) == S_OK) {
        if (code == EC_ERRORABORT) {
            OutputRecord r;
            r.kind = OutputRecord::ErrorAbort;
            r.hr = static_cast<HRESULT>(p1);
            log_.Add(r);
            errorSeen_ = true;
        }
        events_->FreeEventParams(code, p1, p2);
        waitMs = 0;
    }
}

// True with no pins at all, so a graph without sinks ends at the first look.
bool Player::AllEnded() {
    for (OutputPin& p : pins_)
        if (!p.sink->AtEndOfStream()) return false;
    return true;
}

// Asks every sink, so that each look dates the sinks' latest calls: the waits call it
// on every pass.
bool Player::AllQuiet() {
    bool quiet = true;
    // The idle time is asked first in the test and the loop does not stop early, so no sink is
    // passed over.
    for (OutputPin& p : pins_)
        if (p.sink->IdleMilliseconds() < kQuietMs && !p.sink->AtEndOfStream()) quiet = false;
    return quiet;
}

bool Player::TimedOut(DWORD since, Failure* f) {
    // Unsigned subtraction survives the wrap of GetTickCount: from 0xFFFFFFF0 to 0x10 it gives 32
    // ms.
    if (GetTickCount() - since < static_cast<DWORD>(o_.timeoutSeconds * 1000)) return false;
    Fail(f, "time-out: the run did not end", VFW_E_TIMEOUT, 3);
    return true;
}

// Returns once each sink holds its sample or has ended before reaching it; a short stream would
// otherwise run into the time-out.
bool Player::WaitForHolds(Failure* f) {
    DWORD begin = GetTickCount();
    for (;;) {
        PumpEvents(5);
        bool all = true;
        for (OutputPin& p : pins_)
            if (!p.sink->IsHeld() && !p.sink->AtEndOfStream()) all = false;
        const bool quiet = AllQuiet();
        if (all || (errorSeen_ && quiet)) return true;
        if (TimedOut(begin, f)) return false;
    }
}

// Wine's WaitForCompletion never returns for EC_ERRORABORT: the sinks' end of stream,
// or an error with every pin gone quiet, ends the wait.
bool Player::WaitForEnd(Failure* f) {
    DWORD begin = GetTickCount();
    for (;;) {
        // Waiting for an event also paces the loop, so it does not spin.
        PumpEvents(10);
        const bool quiet = AllQuiet();
        if (AllEnded() || (errorSeen_ && quiet)) return true;
        if (TimedOut(begin, f)) return false;
    }
}

long Player::Violations() {
    long n = 0;
    for (OutputPin& p : pins_) n += p.sink->Violations();
    return n;
}

// Stops the graph first, so that nothing is delivered while the sinks are let go, and drops the
// graph last. control_ is empty when CreateGraph failed early.
void Player::Release() {
    if (control_) control_->Stop();
    pins_.clear();
    seeking_.Reset();
    events_.Reset();
    control_.Reset();
    source_.Reset();
    dmx_.Reset();
    graph_.Reset();
}
