// flvdmx packets: play the file as a graph would and print what the sinks see.
#include <cstdio>
#include <iostream>

#include "tools/common/guid_text.h"
#include "tools/common/time_text.h"
#include "tools/flvdmx/command_support.h"
#include "tools/flvdmx/commands.h"
#include "tools/flvdmx/packet_printer.h"

namespace {

// Turns sink calls and graph events into printed lines.
class CPacketObserver final : public ISinkStreamObserver, public IGraphEventObserver {
public:
    explicit CPacketObserver(CPacketPrinter* printer) : printer_(printer) {}

    void OnNewSegment(int pin, REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
        printer_->NewSegment(pin, start, stop, rate);
    }

    void OnSample(int pin, LONGLONG n, IMediaSample*, const SinkSample& seen, const BYTE* data) override {
        SampleLine line;
        line.n = n;
        line.hasTime = seen.HasTime();
        line.start = seen.start;
        line.stop = seen.stop;
        line.size = seen.size;
        line.sync = seen.syncPoint;
        line.discontinuity = seen.discontinuity;
        line.preroll = seen.preroll;
        line.data = data;
        printer_->Sample(pin, line);
    }

    void OnEndOfStream(int pin) override { printer_->EndOfStream(pin); }

    void OnGraphEvent(LONG code, LONG_PTR param1) override {
        if (code == EC_ERRORABORT) printer_->ErrorAbort(static_cast<HRESULT>(param1));
    }

private:
    CPacketPrinter* printer_;  // not owned
};

int UnknownPin(const std::string& name, CGraphSession& session) {
    std::string known;
    for (const OutputPin& out : session.Outputs()) known += (known.empty() ? "" : ", ") + out.name;
    std::cerr << "flvdmx: --pin: the file has no pin named '" << name
              << "' (its pins: " << (known.empty() ? "none" : known) << ")" << std::endl;
    return kExitUsage;
}

// A start given alone may lie after the filter's own stop (the duration, 0 when the
// file does not tell it): it goes to the filter as a graph would pass it, and the pins
// answer with a segment and end of stream. Only a note says so.
void NoteStartPastStop(const PacketOptions& o, CGraphSession& session) {
    LONGLONG stop = 0;
    if (!o.start || o.stop || FAILED(session.Seeking()->GetStopPosition(&stop)) || *o.start <= stop) return;
    char start[32], text[32];
    FormatSeconds(*o.start, start, sizeof start);
    FormatSeconds(stop, text, sizeof text);
    std::cerr << "flvdmx: note: --start " << start << " s lies after the stop position " << text << " s (the duration)"
              << std::endl;
}

PlayRequest MakeRequest(const PacketOptions& o) {
    PlayRequest request;
    request.hasStart = o.start.has_value();
    request.start = o.start.value_or(0);
    request.hasStop = o.stop.has_value();
    request.stop = o.stop.value_or(0);
    request.hasRate = o.rate.has_value();
    request.rate = o.rate.value_or(1.0);
    return request;
}

}  // namespace

int RunPackets(const PacketOptions& options) {
    CGraphSession session;
    if (const std::optional<int> exitCode = OpenSession(options.file, &session)) return *exitCode;
    if (options.pin && session.FindOutput(*options.pin) == nullptr) return UnknownPin(*options.pin, session);
    NoteStartPastStop(options, session);

    CPacketPrinter printer(stdout, options.json, options.hash);
    if (!printer.Ready()) return ReportFailure(options.file, "OpenSSL gives no SHA-256 for --hash", E_FAIL);
    CPacketObserver observer(&printer);
    for (OutputPin& out : session.Outputs()) printer.AddPin(out.name);  // printer index = output index = sink index
    for (OutputPin& out : session.Outputs()) {
        if (options.pin && out.name != *options.pin) continue;
        const HRESULT hr = session.ConnectSink(&out, &observer);
        if (FAILED(hr))
            std::cerr << "flvdmx: " << options.file << ": pin " << out.name << " did not connect (" << HresultText(hr)
                      << ")" << std::endl;
    }
    const HRESULT hr = session.Play(MakeRequest(options), &observer);
    printer.Flush();  // what the pins gathered, also when the run failed
    if (hr == VFW_E_TIMEOUT)
        return ReportFailure(options.file, "the pins stopped delivering before the end of their streams", hr);
    if (FAILED(hr)) return ReportFailure(options.file, "playing failed", hr);
    if (std::fflush(stdout) != 0 || printer.Failed() || std::ferror(stdout))
        return ReportFailure(options.file, "the packet list could not be written", E_FAIL);
    return kExitOk;
}
