// The packets subcommand's output: one line per segment, sample, end of stream and
// graph event, as JSON objects or aligned text columns (tools/common/output_lines.h).
//
// Called from the pins' streaming threads at once; each call writes its line whole.
// Lines go through the stream's own buffer: no flush per line and no allocation per
// sample, so printing keeps up with the filter.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/common/output_lines.h"
#include "tools/flvdmx/sha256_digest.h"

class CPacketPrinter {
public:
    // out is not owned and must outlive the printer. With hash, the printer sets up
    // its digest here, so it is made on the main thread before the graph runs.
    CPacketPrinter(FILE* out, bool json, bool hash);

    // False when hashing was asked for and OpenSSL has no SHA-256 to give.
    bool Ready() const { return !digest_ || digest_->Ready(); }

    // Registers a pin by name before streaming starts; returns its index for the calls below.
    int AddPin(const std::string& name);

    void NewSegment(int pin, REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    void Sample(int pin, const SampleLine& sample);
    void EndOfStream(int pin);
    void ErrorAbort(HRESULT hr);

    // Lines written that the stream refused (a full disk, a closed pipe), or a
    // sample whose hash failed.
    bool Failed() const;

private:
    void WriteLine(const char* text, int length);

    FILE* out_;
    bool json_;
    std::unique_ptr<CSha256Digest> digest_;  // only with hashing
    std::vector<PinLabel> pins_;          // by the index AddPin returned
    mutable std::mutex lock_;  // one line at a time
    bool failed_ = false;
};
