// Writes the elementary streams as the pins deliver them: the video samples and MPEG
// audio samples concatenated as they come, PCM into a WAV file with the pin's format.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/flvdmx/capture_sink.h"
#include "tools/flvdmx/progress_bar.h"
#include "tools/flvdmx/wav_writer.h"

class CStreamExtractor final : public ISinkObserver {
public:
    // progress: not owned, may be null; told of every sample's start time.
    explicit CStreamExtractor(CProgressBar* progress) : progress_(progress) {}
    ~CStreamExtractor();
    CStreamExtractor(const CStreamExtractor&) = delete;
    CStreamExtractor& operator=(const CStreamExtractor&) = delete;

    // Output pin index `pin` goes to path: a WAV file when wav, else raw bytes.
    // False, with error set, when the file cannot be created.
    bool AddTarget(int pin, const std::string& path, bool wav, const std::vector<BYTE>& format, std::string* error);

    // Closes every file (WAV sizes filled in); false when any write failed, and the
    // path of the first such file in failedPath.
    bool Finish(std::string* failedPath);

    void OnNewSegment(int, REFERENCE_TIME, REFERENCE_TIME, double) override {}
    void OnSample(int pin, LONGLONG n, IMediaSample* sample) override;
    void OnEndOfStream(int) override {}

private:
    struct Target {
        std::string path;
        FILE* raw = nullptr;              // owned, when not WAV
        std::unique_ptr<CWavWriter> wav;  // when WAV
        bool failed = false;              // touched only by the pin's streaming thread
    };

    Target* Find(int pin);

    CProgressBar* progress_;
    std::vector<std::pair<int, Target>> targets_;  // fixed before streaming starts
};
