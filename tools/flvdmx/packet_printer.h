// The packets subcommand's output: one line per segment, sample, end of stream and
// graph event, as JSON objects or aligned text columns (tools/common/output_lines.h).
//
// Called from the pins' streaming threads at once; each call writes its line whole.
// A pin's sample lines gather in a buffer of that pin and reach the stream a few
// kilobytes at a time, so the two streaming threads do not meet on the stream's lock
// for every sample; the pin's other lines write out what it gathered first, and an
// error abort (or Flush) writes out every pin's. So each pin's lines keep their order,
// and every line formatted before an error abort is written before it.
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
    // Writes out the lines the pins gathered (the end of a run).
    void Flush();

    // Lines written that the stream refused (a full disk, a closed pipe), or a
    // sample whose hash failed.
    bool Failed() const;

private:
    // The sample lines of one pin not yet written; its lock is taken before lock_.
    struct PinLines {
        std::mutex lock;
        std::vector<char> text;
    };
    static constexpr size_t kGatherBytes = 8192;

    void WriteLine(const char* text, int length);
    // Under lines.lock: its gathered text goes to the stream.
    void WriteGathered(PinLines& lines);
    // The line goes into the pin's gathered text, which is written out when full or
    // when flush is set.
    void GatherLine(int pin, const char* text, int length, bool flush);

    FILE* out_;
    bool json_;
    std::unique_ptr<CSha256Digest> digest_;         // only with hashing
    std::vector<PinLabel> pins_;                    // by the index AddPin returned
    std::vector<std::unique_ptr<PinLines>> lines_;  // likewise
    mutable std::mutex lock_;                       // one line at a time
    bool failed_ = false;
};
