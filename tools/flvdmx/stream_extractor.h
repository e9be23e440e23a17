// Writes the elementary streams as the pins deliver them: H.263, VP6 and MPEG audio
// samples concatenated as they come, PCM into a WAV file with the pin's format, H.264
// and HEVC as Annex B, AV1, VP9 and VP8 as IVF, AAC as ADTS, Opus as Ogg, FLAC as a
// native FLAC stream (AC-3 and E-AC-3 sync frames are raw streams as they are).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "runtime/sink_filter.h"
#include "tools/flvdmx/adts_writer.h"
#include "tools/flvdmx/annexb_writer.h"
#include "tools/flvdmx/flac_stream_writer.h"
#include "tools/flvdmx/ivf_writer.h"
#include "tools/flvdmx/ogg_opus_writer.h"
#include "tools/flvdmx/progress_bar.h"
#include "tools/flvdmx/wav_writer.h"

class CStreamExtractor final : public ISinkStreamObserver {
public:
    // progress: not owned, may be null; told of every sample's start time.
    explicit CStreamExtractor(CProgressBar* progress) : progress_(progress) {}
    ~CStreamExtractor();
    CStreamExtractor(const CStreamExtractor&) = delete;
    CStreamExtractor& operator=(const CStreamExtractor&) = delete;

    enum class Container { Raw, Wav, AnnexB, Adts, Ivf, OggOpus, Flac };
    // Output pin index `pin` goes to path in the container, with the pin's format
    // block. False, with error set, when the file cannot be created or the format
    // does not suit the container.
    bool AddTarget(int pin, const std::string& path, Container container, const std::vector<BYTE>& format,
                   std::string* error);

    // Closes every file (WAV sizes filled in); false when any write failed, and the
    // path of the first such file in failedPath.
    bool Finish(std::string* failedPath);

    void OnNewSegment(int, REFERENCE_TIME, REFERENCE_TIME, double) override {}
    void OnSample(int pin, LONGLONG n, IMediaSample* sample, const SinkSample& seen, const BYTE* data) override;
    void OnEndOfStream(int) override {}

private:
    struct Target {
        std::string path;
        FILE* raw = nullptr;              // owned, when not WAV
        std::unique_ptr<CWavWriter> wav;  // when WAV
        std::unique_ptr<CAnnexBWriter> annexB;
        std::unique_ptr<CAdtsWriter> adts;
        std::unique_ptr<CIvfWriter> ivf;
        std::unique_ptr<COggOpusWriter> opus;
        std::unique_ptr<CFlacStreamWriter> flac;
        bool failed = false;  // touched only by the pin's streaming thread
    };

    Target* Find(int pin);
    static bool WriteSample(Target& target, IMediaSample* sample, const SinkSample& seen, const BYTE* data,
                            size_t size);

    CProgressBar* progress_;
    std::vector<std::pair<int, Target>> targets_;  // fixed before streaming starts
};
