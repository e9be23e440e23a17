/*
 * Turns the events of several pins into text lines on one shared stream. Sample lines gather in a
 * buffer per pin and go out in blocks, while segment and end-of-stream lines push their pin's
 * buffer out at once, so lines of different pins need not appear in order of arrival. Where both
 * locks are needed, the pin's is taken before lock_, which guards writes to out_ and failed_.
 * AddPin takes no lock, so pins must be added before events arrive on other threads.
 */
#include "tools/flvdmx/packet_printer.h"

CPacketPrinter::CPacketPrinter(FILE* out, bool json, bool hash)
    : out_(out), json_(json), digest_(hash ? std::make_unique<CSha256Digest>() : nullptr) {}

// Both vectors grow together, so the returned index serves for either; the event methods take it
// as pin.
int CPacketPrinter::AddPin(const std::string& name) {
    pins_.push_back(MakePinLabel(name));
    lines_.push_back(std::make_unique<PinLines>());
    // Room for a buffer just under the threshold plus one more line, so gathering need not
    // reallocate.
    lines_.back()->text.reserve(kGatherBytes + kOutputLineSize);
    return static_cast<int>(pins_.size()) - 1;
}

bool CPacketPrinter::Failed() const {
    std::lock_guard<std::mutex> hold(lock_);
    return failed_;
}

void CPacketPrinter::WriteLine(const char* text, int length) {
    if (length <= 0) return;
    const size_t n = static_cast<size_t>(length) < kOutputLineSize ? static_cast<size_t>(length) : kOutputLineSize - 1;
    std::lock_guard<std::mutex> hold(lock_);
    // Our lock already makes the line whole; the stream's own lock would be a second.
    if (fwrite_unlocked(text, 1, n, out_) != n) failed_ = true;
}

// The caller must hold lines.lock. The text is dropped even after a failed write; failed_ keeps
// the failure.
void CPacketPrinter::WriteGathered(PinLines& lines) {
    if (lines.text.empty()) return;
    std::lock_guard<std::mutex> hold(lock_);
    if (fwrite_unlocked(lines.text.data(), 1, lines.text.size(), out_) != lines.text.size()) failed_ = true;
    lines.text.clear();
}

void CPacketPrinter::GatherLine(int pin, const char* text, int length, bool flush) {
    PinLines& lines = *lines_[pin];
    std::lock_guard<std::mutex> hold(lines.lock);
    if (length > 0) {
        const size_t n =
            static_cast<size_t>(length) < kOutputLineSize ? static_cast<size_t>(length) : kOutputLineSize - 1;
        lines.text.insert(lines.text.end(), text, text + n);
    }
    if (flush || lines.text.size() >= kGatherBytes) WriteGathered(lines);
}

void CPacketPrinter::Flush() {
    for (std::unique_ptr<PinLines>& lines : lines_) {
        std::lock_guard<std::mutex> hold(lines->lock);
        WriteGathered(*lines);
    }
}

void CPacketPrinter::NewSegment(int pin, REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    char buf[kOutputLineSize];
    GatherLine(pin, buf, FormatNewSegmentLine(json_, pins_[pin], start, stop, rate, buf, sizeof buf), true);
}

void CPacketPrinter::Sample(int pin, const SampleLine& s) {
    // 64 hex digits of SHA-256 and the terminating null.
    char hash[65];
    const char* hashText = nullptr;
    if (digest_) {
        // A null pointer or a size of zero or less is hashed as an empty payload.
        if (!digest_->Hex(s.data, s.data != nullptr && s.size > 0 ? static_cast<size_t>(s.size) : 0, hash)) {
            std::lock_guard<std::mutex> hold(lock_);
            failed_ = true;
        }
        hashText = hash;
    }
    char buf[kOutputLineSize];
    GatherLine(pin, buf, FormatSampleLine(json_, pins_[pin], s, hashText, buf, sizeof buf), false);
}

void CPacketPrinter::EndOfStream(int pin) {
    char buf[kOutputLineSize];
    GatherLine(pin, buf, FormatEndOfStreamLine(json_, pins_[pin], buf, sizeof buf), true);
}

void CPacketPrinter::ErrorAbort(HRESULT hr) {
    // Gathered lines go out first, so that the abort line follows the samples that came before it.
    Flush();
    char buf[kOutputLineSize];
    WriteLine(buf, FormatErrorAbortLine(json_, hr, buf, sizeof buf));
}
