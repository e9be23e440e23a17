/*
 * Stores encoded video frames in an IVF container through one stdio handle. Open writes the
 * 32-byte header with a frame count of zero, Write appends a 12-byte header and the payload, and
 * Finish seeks back to fill in the count. A null file_ means closed: Write then refuses, and
 * Finish does nothing, so the destructor can follow an explicit Finish.
 */
#include "tools/flvdmx/ivf_writer.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kFileHeaderBytes = 32;
constexpr size_t kFrameHeaderBytes = 12;
constexpr long kFrameCountOffset = 24;

// Shifting makes the byte order independent of the host: 1000 in 4 bytes becomes E8 03 00 00.
void PutLe(BYTE* out, ULONGLONG value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<BYTE>(value >> (8 * i));
}

}  // namespace

CIvfWriter::~CIvfWriter() { Finish(); }

bool CIvfWriter::Open(const std::string& path, const std::vector<BYTE>& format, std::string* error) {
    if (format.size() < sizeof(VIDEOINFOHEADER2)) {
        *error = path + ": the video media type carries no VIDEOINFOHEADER2";
        return false;
    }
    VIDEOINFOHEADER2 info;
    std::memcpy(&info, format.data(), sizeof info);
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    BYTE header[kFileHeaderBytes] = {'D', 'K', 'I', 'F'};
    PutLe(header + 4, 0, 2);  // version
    PutLe(header + 6, kFileHeaderBytes, 2);
    PutLe(header + 8, info.bmiHeader.biCompression, 4);
    PutLe(header + 12, static_cast<ULONGLONG>(info.bmiHeader.biWidth) & 0xFFFF, 2);
    PutLe(header + 14, static_cast<ULONGLONG>(info.bmiHeader.biHeight) & 0xFFFF, 2);
    PutLe(header + 16, 1000, 4);  // time base 1/1000 s: rate, then scale
    PutLe(header + 20, 1, 4);
    if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool CIvfWriter::Write(const BYTE* data, size_t size, REFERENCE_TIME start) {
    // The frame header has only 4 bytes for the size.
    if (file_ == nullptr || size > 0xFFFFFFFFu) return false;
    BYTE header[kFrameHeaderBytes];
    PutLe(header, size, 4);
    // From 100 ns units to milliseconds, dropping the remainder: 333667 becomes 33.
    PutLe(header + 4, static_cast<ULONGLONG>(start / 10000), 8);
    ++frames_;
    return std::fwrite(header, 1, sizeof header, file_) == sizeof header && std::fwrite(data, 1, size, file_) == size;
}

bool CIvfWriter::Finish() {
    if (file_ == nullptr) return true;
    BYTE count[4];
    PutLe(count, frames_, 4);
    bool ok = std::fseek(file_, kFrameCountOffset, SEEK_SET) == 0 && std::fwrite(count, 1, sizeof count, file_) == 4;
    // fclose stands first so that the file is closed even when updating the count failed.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
}
