/*
 * Turns H.264 samples with length-prefixed units into an Annex B stream by putting a start code in
 * place of each length. ReadFormat serves both Open and ChangeFormat; it takes the prefix size and
 * the parameter sets from the media type but writes nothing. The sets wait for the next Write,
 * which puts them ahead of that sample's units.
 */
#include "tools/flvdmx/annexb_writer.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

constexpr BYTE kStartCode[4] = {0, 0, 0, 1};

}  // namespace

CAnnexBWriter::~CAnnexBWriter() { Finish(); }

bool CAnnexBWriter::ReadFormat(const BYTE* format, size_t size) {
    constexpr size_t kFixed = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    if (format == nullptr || size < kFixed) return false;
    MPEG2VIDEOINFO info;
    // Copied into a local because the bytes need not be aligned for the structure. The sequence
    // header has a variable length and is read from the buffer instead.
    std::memcpy(&info, format, kFixed);
    if (info.cbSequenceHeader > size - kFixed) return false;
    // For H.264 this field holds the size of the length prefix in bytes. The members are set only
    // after this last test, so a refused format leaves the former one in force.
    if (info.dwFlags != 1 && info.dwFlags != 2 && info.dwFlags != 4) return false;
    lengthSize_ = info.dwFlags;
    parameterSets_.assign(format + kFixed, format + kFixed + info.cbSequenceHeader);
    pendingParameterSets_ = true;
    return true;
}

bool CAnnexBWriter::Open(const std::string& path, const std::vector<BYTE>& format, std::string* error) {
    if (!ReadFormat(format.data(), format.size())) {
        *error = path + ": the video media type carries no H.264 sequence header";
        return false;
    }
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool CAnnexBWriter::ChangeFormat(const BYTE* format, size_t size) { return ReadFormat(format, size); }

bool CAnnexBWriter::Put(const BYTE* data, size_t size) {
    return std::fwrite(kStartCode, 1, sizeof kStartCode, file_) == sizeof kStartCode &&
           std::fwrite(data, 1, size, file_) == size;
}

bool CAnnexBWriter::Write(const BYTE* data, size_t size) {
    if (file_ == nullptr) return false;
    if (pendingParameterSets_) {
        pendingParameterSets_ = false;
        for (size_t pos = 0; pos + 2 <= parameterSets_.size();) {
            // Parameter sets have a two-byte big-endian length whatever the samples use. A length
            // of 4 moves pos on by 6.
            const size_t length = (static_cast<size_t>(parameterSets_[pos]) << 8) | parameterSets_[pos + 1];
            if (length > parameterSets_.size() - pos - 2) return false;
            if (!Put(parameterSets_.data() + pos + 2, length)) return false;
            pos += 2 + length;
        }
    }
    for (size_t pos = 0; pos < size;) {
        if (size - pos < lengthSize_) return false;
        size_t length = 0;
        // Big-endian as well: the four bytes 00 00 01 0A give 266.
        for (DWORD i = 0; i < lengthSize_; ++i) length = (length << 8) | data[pos + i];
        pos += lengthSize_;
        // Compared with what is left instead of adding to pos, so a huge length cannot wrap
        // around. Units ahead of a bad one are already written.
        if (length > size - pos) return false;
        if (!Put(data + pos, length)) return false;
        pos += length;
    }
    return true;
}

bool CAnnexBWriter::Finish() {
    if (file_ == nullptr) return true;
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
}
