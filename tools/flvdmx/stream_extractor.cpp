/*
 * Keeps a list of output files by pin index and hands the bytes of each sample to the writer its
 * container needs, or straight to a FILE for a raw stream. AddTarget must run for every pin before
 * streaming, as the list is read without a lock. OnSample then finds the pin's target, and
 * WriteSample picks the writer that is set. The first failed write marks that target, which drops
 * its later samples while the other files go on. Finish closes everything, reports the first bad
 * path and empties the list.
 */
#include "tools/flvdmx/stream_extractor.h"

#include <cerrno>
#include <cstring>

#include "com/media_type.h"

// Closes what an earlier Finish has not; after one the list is empty and this does nothing.
CStreamExtractor::~CStreamExtractor() {
    std::string ignored;
    Finish(&ignored);
}

bool CStreamExtractor::AddTarget(int pin, const std::string& path, Container container, const std::vector<BYTE>& format,
                                 std::string* error) {
    Target target;
    target.path = path;
    if (container == Container::Wav) {
        target.wav = std::make_unique<CWavWriter>();
        if (!target.wav->Open(path, format, error)) return false;
    } else if (container == Container::AnnexB) {
        target.annexB = std::make_unique<CAnnexBWriter>();
        if (!target.annexB->Open(path, format, error)) return false;
    } else if (container == Container::Ivf) {
        target.ivf = std::make_unique<CIvfWriter>();
        if (!target.ivf->Open(path, format, error)) return false;
    } else if (container == Container::Adts) {
        target.adts = std::make_unique<CAdtsWriter>();
        if (!target.adts->Open(path, format, error)) return false;
    } else if (container == Container::OggOpus) {
        target.opus = std::make_unique<COggOpusWriter>();
        if (!target.opus->Open(path, format, error)) return false;
    } else if (container == Container::Flac) {
        target.flac = std::make_unique<CFlacStreamWriter>();
        if (!target.flac->Open(path, format, error)) return false;
    } else {
        target.raw = std::fopen(path.c_str(), "wb");
        if (target.raw == nullptr) {
            *error = path + ": " + std::strerror(errno);
            return false;
        }
    }
    // Reached only once the file is open, so a refused target never enters the list. From here on
    // it is Finish that closes a raw FILE.
    targets_.emplace_back(pin, std::move(target));
    return true;
}

CStreamExtractor::Target* CStreamExtractor::Find(int pin) {
    for (auto& entry : targets_) {
        if (entry.first == pin) return &entry.second;
    }
    return nullptr;
}

void CStreamExtractor::OnSample(int pin, LONGLONG, IMediaSample* sample, const SinkSample& seen, const BYTE* data) {
    Target* target = Find(pin);
    // Empty samples are passed over without counting as failures.
    if (target == nullptr || target->failed || seen.size <= 0 || data == nullptr) return;
    target->failed = !WriteSample(*target, sample, seen, data, static_cast<size_t>(seen.size));
    if (progress_ != nullptr && seen.HasTime()) progress_->Update(seen.start);
}

// A sample that brings a media type gives the Annex B stream its parameter sets.
bool CStreamExtractor::WriteSample(Target& target, IMediaSample* sample, const SinkSample& seen, const BYTE* data,
                                   size_t size) {
    if (target.wav) return target.wav->Write(data, size);
    if (target.ivf) return target.ivf->Write(data, size, seen.HasTime() ? seen.start : 0);
    if (target.adts) return target.adts->Write(data, size);
    if (target.opus) return target.opus->Write(data, size);
    if (target.flac) return target.flac->Write(data, size);
    if (target.annexB) {
        AM_MEDIA_TYPE* mt = nullptr;
        // S_OK comes with a record that must be freed here; S_FALSE means no change of type.
        // ChangeFormat runs before Write so that the new format is in force for this sample's own
        // data. A type without a format block counts as a failure.
        if (sample->GetMediaType(&mt) == S_OK && mt != nullptr) {
            const bool changed = mt->pbFormat != nullptr && target.annexB->ChangeFormat(mt->pbFormat, mt->cbFormat);
            DmxDeleteMediaType(mt);
            if (!changed) return false;
        }
        return target.annexB->Write(data, size);
    }
    return std::fwrite(data, 1, size, target.raw) == size;
}

bool CStreamExtractor::Finish(std::string* failedPath) {
    bool ok = true;
    for (auto& entry : targets_) {
        Target& t = entry.second;
        bool fine = !t.failed;
        if (t.wav) {
            // Finish stands before the && so that the writer is finished even when an earlier
            // write failed; the other way round it would be skipped.
            fine = t.wav->Finish() && fine;
            t.wav.reset();
        }
        if (t.annexB) {
            fine = t.annexB->Finish() && fine;
            t.annexB.reset();
        }
        if (t.adts) {
            fine = t.adts->Finish() && fine;
            t.adts.reset();
        }
        if (t.ivf) {
            fine = t.ivf->Finish() && fine;
            t.ivf.reset();
        }
        if (t.opus) {
            fine = t.opus->Finish() && fine;
            t.opus.reset();
        }
        if (t.flac) {
            fine = t.flac->Finish() && fine;
            t.flac.reset();
        }
        if (t.raw != nullptr) {
            fine = std::fclose(t.raw) == 0 && fine;
            t.raw = nullptr;
        }
        if (!fine && ok) *failedPath = t.path;
        ok = ok && fine;
    }
    targets_.clear();
    return ok;
}
