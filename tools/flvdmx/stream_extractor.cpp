#include "tools/flvdmx/stream_extractor.h"

#include <cerrno>
#include <cstring>

CStreamExtractor::~CStreamExtractor()
{
    std::string ignored;
    Finish(&ignored);
}

bool CStreamExtractor::AddTarget(int pin, const std::string& path, bool wav, const std::vector<BYTE>& format,
                                 std::string* error)
{
    Target target;
    target.path = path;
    if (wav) {
        target.wav = std::make_unique<CWavWriter>();
        if (!target.wav->Open(path, format, error))
            return false;
    } else {
        target.raw = std::fopen(path.c_str(), "wb");
        if (target.raw == nullptr) {
            *error = path + ": " + std::strerror(errno);
            return false;
        }
    }
    targets_.emplace_back(pin, std::move(target));
    return true;
}

CStreamExtractor::Target* CStreamExtractor::Find(int pin)
{
    for (auto& entry : targets_) {
        if (entry.first == pin)
            return &entry.second;
    }
    return nullptr;
}

void CStreamExtractor::OnSample(int pin, LONGLONG, IMediaSample* sample)
{
    Target* target = Find(pin);
    BYTE* data = nullptr;
    const LONG length = sample->GetActualDataLength();
    if (target == nullptr || target->failed || length <= 0 || FAILED(sample->GetPointer(&data)))
        return;
    const size_t size = static_cast<size_t>(length);
    if (target->wav)
        target->failed = !target->wav->Write(data, size);
    else
        target->failed = std::fwrite(data, 1, size, target->raw) != size;
    REFERENCE_TIME start = 0, stop = 0;
    if (progress_ != nullptr && SUCCEEDED(sample->GetTime(&start, &stop)))
        progress_->Update(start);
}

bool CStreamExtractor::Finish(std::string* failedPath)
{
    bool ok = true;
    for (auto& entry : targets_) {
        Target& t = entry.second;
        bool fine = !t.failed;
        if (t.wav) {
            fine = t.wav->Finish() && fine;
            t.wav.reset();
        }
        if (t.raw != nullptr) {
            fine = std::fclose(t.raw) == 0 && fine;
            t.raw = nullptr;
        }
        if (!fine && ok)
            *failedPath = t.path;
        ok = ok && fine;
    }
    targets_.clear();
    return ok;
}
