/*
 * Writes the FLAC header found behind the WAVEFORMATEX, then appends each sample's bytes. Open
 * must succeed before Write can.
 */
#include "tools/flvdmx/flac_stream_writer.h"

#include <cerrno>
#include <cstring>

#include "formats/flac_stream_info.h"

CFlacStreamWriter::~CFlacStreamWriter() { Finish(); }

bool CFlacStreamWriter::Open(const std::string& path, const std::vector<BYTE>& format, std::string* error) {
    FlacStreamInfo info;
    const BYTE* header = format.data() + sizeof(WAVEFORMATEX);
    // Guards the unsigned subtraction: a block shorter than WAVEFORMATEX gives 0 instead of
    // wrapping, and is then refused as too small.
    const size_t size = format.size() > sizeof(WAVEFORMATEX) ? format.size() - sizeof(WAVEFORMATEX) : 0;
    if (size < kFlacHeaderBytes || ReadFlacStreamInfo(header, size, &info) != S_OK) {
        *error = path + ": the audio media type carries no FLAC STREAMINFO";
        return false;
    }
    file_ = std::fopen(path.c_str(), "wb");
    // Only the fixed header length is written; further bytes in the format block are left out.
    if (file_ == nullptr || std::fwrite(header, 1, kFlacHeaderBytes, file_) != kFlacHeaderBytes) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool CFlacStreamWriter::Write(const BYTE* data, size_t size) {
    return file_ != nullptr && std::fwrite(data, 1, size, file_) == size;
}

bool CFlacStreamWriter::Finish() {
    if (file_ == nullptr) return true;
    // fclose writes out what is still buffered, so a full disk may show only here.
    const bool ok = std::fclose(file_) == 0;
    // Makes a repeated call, such as the destructor's, return true without closing twice.
    file_ = nullptr;
    return ok;
}
