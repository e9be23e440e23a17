#include "tools/flvdmx/packet_printer.h"

CPacketPrinter::CPacketPrinter(FILE* out, bool json, bool hash)
    : out_(out), json_(json), digest_(hash ? std::make_unique<CSha256Digest>() : nullptr)
{
}

int CPacketPrinter::AddPin(const std::string& name)
{
    pins_.push_back(MakePinLabel(name));
    return static_cast<int>(pins_.size()) - 1;
}

bool CPacketPrinter::Failed() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return failed_;
}

void CPacketPrinter::WriteLine(const char* text, int length)
{
    if (length <= 0)
        return;
    const size_t n =
        static_cast<size_t>(length) < kOutputLineSize ? static_cast<size_t>(length) : kOutputLineSize - 1;
    std::lock_guard<std::mutex> hold(lock_);
    // Our lock already makes the line whole; the stream's own lock would be a second.
    if (fwrite_unlocked(text, 1, n, out_) != n)
        failed_ = true;
}

void CPacketPrinter::NewSegment(int pin, REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    char buf[kOutputLineSize];
    WriteLine(buf, FormatNewSegmentLine(json_, pins_[pin], start, stop, rate, buf, sizeof buf));
}

void CPacketPrinter::Sample(int pin, const SampleLine& s)
{
    char hash[65];
    const char* hashText = nullptr;
    if (digest_) {
        if (!digest_->Hex(s.data, s.data != nullptr && s.size > 0 ? static_cast<size_t>(s.size) : 0, hash)) {
            std::lock_guard<std::mutex> hold(lock_);
            failed_ = true;
        }
        hashText = hash;
    }
    char buf[kOutputLineSize];
    WriteLine(buf, FormatSampleLine(json_, pins_[pin], s, hashText, buf, sizeof buf));
}

void CPacketPrinter::EndOfStream(int pin)
{
    char buf[kOutputLineSize];
    WriteLine(buf, FormatEndOfStreamLine(json_, pins_[pin], buf, sizeof buf));
}

void CPacketPrinter::ErrorAbort(HRESULT hr)
{
    char buf[kOutputLineSize];
    WriteLine(buf, FormatErrorAbortLine(json_, hr, buf, sizeof buf));
}
