// flvdmx extract: play the file and write the streams the pins deliver.
#include <cstdio>
#include <iostream>

#include "formats/ex_video_config.h"
#include "formats/stream_format.h"
#include "tools/common/guid_text.h"
#include "tools/flvdmx/command_support.h"
#include "tools/flvdmx/commands.h"
#include "tools/flvdmx/progress_bar.h"
#include "tools/flvdmx/stream_extractor.h"

namespace {

// The first output whose media type has this major type, or null.
OutputPin* FindByMajorType(CGraphSession& session, const GUID& major) {
    for (OutputPin& out : session.Outputs()) {
        AM_MEDIA_TYPE mt{};
        std::vector<BYTE> format;
        if (OutputMediaType(out, &mt, &format) && mt.majortype == major) return &out;
    }
    return nullptr;
}

// Keeps the first error a pin reported to the graph.
class CErrorWatch final : public IGraphEventObserver {
public:
    void OnGraphEvent(LONG code, LONG_PTR param1) override {
        if (code == EC_ERRORABORT && error == S_OK) error = static_cast<HRESULT>(param1);
    }
    HRESULT error = S_OK;
};

// PCM as WAV, H.264 and HEVC as Annex B, AV1, VP9 and VP8 as IVF, AAC as ADTS, Opus
// as Ogg, FLAC as a FLAC stream, the rest as the samples come.
CStreamExtractor::Container ContainerFor(const GUID& subtype) {
    using Container = CStreamExtractor::Container;
    if (subtype == MEDIASUBTYPE_PCM) return Container::Wav;
    if (subtype == MEDIASUBTYPE_AVC1 || subtype == FourccGuid(kSubtypeFourccHevc)) return Container::AnnexB;
    if (subtype == MEDIASUBTYPE_RAW_AAC1) return Container::Adts;
    if (subtype == FourccGuid(WAVE_FORMAT_OPUS)) return Container::OggOpus;
    if (subtype == FourccGuid(WAVE_FORMAT_FLAC)) return Container::Flac;
    for (DWORD fourcc : {kSubtypeFourccAv1, kSubtypeFourccVp9, kSubtypeFourccVp8}) {
        if (subtype == FourccGuid(fourcc)) return Container::Ivf;
    }
    return Container::Raw;
}

// Connects the pin and directs its samples to path; nothing on success, else the
// exit code.
std::optional<int> AddStream(CGraphSession& session, const ExtractOptions& o, OutputPin* out, const std::string& path,
                             CStreamExtractor* extractor) {
    HRESULT hr = session.ConnectSink(out, extractor);
    if (FAILED(hr)) return ReportFailure(o.file, "pin " + out->name + " did not connect", hr);
    AM_MEDIA_TYPE mt{};
    std::vector<BYTE> format;
    OutputMediaType(*out, &mt, &format);
    const CStreamExtractor::Container container = ContainerFor(mt.subtype);
    std::string error;
    if (!extractor->AddTarget(static_cast<int>(out - session.Outputs().data()), path, container, format, &error)) {
        std::cerr << "flvdmx: " << error << std::endl;
        return kExitUsage;
    }
    return std::nullopt;
}

}  // namespace

int RunExtract(const ExtractOptions& options) {
    CGraphSession session;
    if (const std::optional<int> exitCode = OpenSession(options.file, &session)) return *exitCode;
    OutputPin* video = options.video ? FindByMajorType(session, MEDIATYPE_Video) : nullptr;
    OutputPin* audio = options.audio ? FindByMajorType(session, MEDIATYPE_Audio) : nullptr;
    if (options.video && video == nullptr)
        return ReportFailure(options.file, "has no video stream to extract", VFW_E_NOT_FOUND);
    if (options.audio && audio == nullptr)
        return ReportFailure(options.file, "has no audio stream to extract", VFW_E_NOT_FOUND);

    LONGLONG duration = 0;
    session.Seeking()->GetDuration(&duration);
    CProgressBar progress(stderr, duration);
    CStreamExtractor extractor(&progress);
    std::optional<int> failed;
    if (video != nullptr) failed = AddStream(session, options, video, *options.video, &extractor);
    if (!failed && audio != nullptr) failed = AddStream(session, options, audio, *options.audio, &extractor);
    if (failed) return *failed;

    CErrorWatch errors;
    const HRESULT hr = session.Play(PlayRequest{}, &errors);
    progress.Finish();
    std::string failedPath;
    if (!extractor.Finish(&failedPath)) return ReportFailure(failedPath, "could not be written completely", E_FAIL);
    if (hr == VFW_E_TIMEOUT)
        return ReportFailure(options.file, "the pins stopped delivering before the end of their streams", hr);
    if (FAILED(hr)) return ReportFailure(options.file, "playing failed", hr);
    if (errors.error != S_OK)
        return ReportFailure(options.file, "a stream ended on an error; its output is incomplete", errors.error);
    return kExitOk;
}
