// flvdmx info: connect the file, connect a sink to every output pin, report.
#include <cstdio>
#include <iostream>

#include "tools/common/guid_text.h"
#include "tools/flvdmx/command_support.h"
#include "tools/flvdmx/commands.h"
#include "tools/flvdmx/filter_facts.h"
#include "tools/flvdmx/info_report.h"

namespace {

// An Enhanced FLV FourCC, its first character in the top byte ("Opus").
std::string ExFourccText(DWORD fourcc) {
    // Shifts of 24, 16, 8 and 0 take the top byte first, so 0x4F707573 gives "Opus". A byte
    // outside printable ASCII becomes a dot, which keeps the result at four characters.
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((fourcc >> shift) & 0xFF);
        text += c >= 0x20 && c <= 0x7E ? c : '.';
    }
    return text;
}

// Gathers what is known of one output. The type fields are copied only when OutputMediaType
// succeeds; otherwise they keep the defaults of PinReport, and the pin is still reported with its
// name and number.
PinReport MakePinReport(OutputPin& out, LONG maxSampleSize) {
    PinReport pin;
    pin.name = out.name;
    pin.number = out.number;
    pin.maxSampleSize = maxSampleSize;
    AM_MEDIA_TYPE mt{};
    if (OutputMediaType(out, &mt, &pin.format)) {
        pin.majorType = mt.majortype;
        pin.subtype = mt.subtype;
        pin.formatType = mt.formattype;
        pin.sampleSize = mt.lSampleSize;
        pin.fixedSizeSamples = mt.bFixedSizeSamples != FALSE;
        pin.temporalCompression = mt.bTemporalCompression != FALSE;
    }
    ALLOCATOR_PROPERTIES buffers{};
    // ConnectSink resets the sink when a connection fails, so the sink is tested before its
    // allocator is asked for. Without an allocator the buffer fields stay at their defaults.
    if (out.sink && out.sink->NotifiedAllocator() != nullptr &&
        SUCCEEDED(out.sink->NotifiedAllocator()->GetProperties(&buffers))) {
        pin.bufferCount = buffers.cBuffers;
        pin.bufferSize = buffers.cbBuffer;
    }
    return pin;
}

}  // namespace

int RunInfo(const InfoOptions& options) {
    CGraphSession session;
    if (const std::optional<int> exitCode = OpenSession(options.file, &session)) return *exitCode;
    for (OutputPin& out : session.Outputs()) {
        // No observer is needed because the graph is never run here. A pin that fails to connect
        // is named on stderr, which keeps stdout for the report, and the loop goes on; the exit
        // code does not change for it.
        const HRESULT hr = session.ConnectSink(&out, nullptr);
        if (FAILED(hr))
            std::cerr << "flvdmx: " << options.file << ": pin " << out.name << " did not connect (" << HresultText(hr)
                      << ")" << std::endl;
    }
    FilterFacts facts;
    ReadFilterFacts(session.Filter(), &facts);
    FileReport report;
    report.file = options.file;
    report.result = S_OK;
    session.Seeking()->GetDuration(&report.duration);
    report.dataOffset = facts.dataOffset;
    report.avgTimePerFrame = facts.avgTimePerFrame;
    report.links = facts.links;
    for (size_t i = 0; i < session.Outputs().size(); ++i) {
        // The sizes are matched by position among the outputs, not by pin number, which also
        // counts the input pin. An output past the end of the list gets 0.
        const LONG maxSize = i < facts.maxSampleSizes.size() ? facts.maxSampleSizes[i] : 0;
        report.pins.push_back(MakePinReport(session.Outputs()[i], maxSize));
    }
    for (const StreamWithoutPin& s : facts.withoutPin) report.withoutPin.push_back({s.name, s.result, s.reason});
    for (const VideoTrackFact& t : facts.videoTracks)
        report.videoTracks.push_back({t.trackId, ExFourccText(t.fourcc), t.onPin});
    for (const MetadataCodecFact& m : facts.metadataCodecs)
        report.metadataCodecs.push_back({m.stream, m.trackId, m.hasCodecId, m.codecId});
    for (const AudioTrackFact& t : facts.audioTracks)
        report.audioTracks.push_back({t.trackId, ExFourccText(t.fourcc), t.onPin});
    if (options.json)
        WriteInfoJson(report, stdout);
    else
        WriteInfoTable(report, stdout);
    // Output is buffered, so a full disk may show only at the flush; ferror also catches a write
    // that failed earlier.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return ReportFailure(options.file, "the report could not be written", E_FAIL);
    return kExitOk;
}
