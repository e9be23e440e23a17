/*
 * Lays out the RIFF, fmt and data heads in memory, writes them in one go and then appends samples
 * straight to the file. Open must come first and leaves both size fields at zero; Write counts the
 * bytes, and Finish goes back to put the real sizes in. A failed write sets a flag that refuses
 * further data and makes Finish report false.
 */
#include "tools/flvdmx/wav_writer.h"

#include <cerrno>
#include <cstring>

namespace {

// Largest data chunk whose RIFF size (data + header fields) still fits 32 bits.
constexpr unsigned long long kMaxDataBytes = 0xFFFFFFFFULL - 0x1000ULL;

void PutLe32(std::vector<BYTE>* out, DWORD v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<BYTE>(v >> (8 * i)));
}

void PutTag(std::vector<BYTE>* out, const char* tag) { out->insert(out->end(), tag, tag + 4); }

// Moves the file position, so Finish takes the end offset before it calls this.
bool PutLe32At(FILE* f, long at, DWORD v) {
    BYTE bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(v >> (8 * i));
    return std::fseek(f, at, SEEK_SET) == 0 && std::fwrite(bytes, 1, 4, f) == 4;
}

// The "fmt " chunk body: plain PCM keeps the classic 16-byte record, which every
// reader takes; any other format keeps its cbSize and extra bytes.
bool FormatChunk(const std::vector<BYTE>& format, std::vector<BYTE>* body, std::string* error) {
    if (format.size() < 16) {
        *error = "the audio format block is shorter than a WAVEFORMAT";
        return false;
    }
    WORD tag = static_cast<WORD>(format[0] | (format[1] << 8));
    size_t length = 16;
    if (tag != WAVE_FORMAT_PCM) {
        if (format.size() < sizeof(WAVEFORMATEX)) {
            *error = "the audio format block is shorter than a WAVEFORMATEX";
            return false;
        }
        // cbSize sits at bytes 16 and 17, low byte first. With 12 there the body is 18 + 12 = 30
        // bytes, and whatever the block holds beyond that is left out.
        const size_t extra = static_cast<size_t>(format[16] | (format[17] << 8));
        if (format.size() - sizeof(WAVEFORMATEX) < extra) {
            *error = "the audio format block is shorter than its cbSize says";
            return false;
        }
        length = sizeof(WAVEFORMATEX) + extra;
    }
    body->assign(format.begin(), format.begin() + static_cast<std::ptrdiff_t>(length));
    return true;
}

}  // namespace

CWavWriter::~CWavWriter() {
    if (file_ != nullptr) std::fclose(file_);
}

bool CWavWriter::Open(const std::string& path, const std::vector<BYTE>& format, std::string* error) {
    std::vector<BYTE> fmt;
    if (!FormatChunk(format, &fmt, error)) return false;
    std::vector<BYTE> header;
    PutTag(&header, "RIFF");
    PutLe32(&header, 0);  // filled in by Finish
    PutTag(&header, "WAVE");
    PutTag(&header, "fmt ");
    PutLe32(&header, static_cast<DWORD>(fmt.size()));
    header.insert(header.end(), fmt.begin(), fmt.end());
    if (fmt.size() % 2 != 0) header.push_back(0);
    PutTag(&header, "data");
    // For PCM this is 12 + 8 + 16 + 4 = 40, the offset just behind the data tag.
    dataSizeAt_ = static_cast<long>(header.size());
    PutLe32(&header, 0);  // filled in by Finish
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr || std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool CWavWriter::Write(const BYTE* data, size_t size) {
    if (file_ == nullptr || failed_) return false;
    // Subtracting keeps the test from overflowing, as dataBytes_ never passes kMaxDataBytes.
    if (size > kMaxDataBytes - dataBytes_ || std::fwrite(data, 1, size, file_) != size) {
        failed_ = true;
        return false;
    }
    dataBytes_ += size;
    return true;
}

bool CWavWriter::Finish() {
    if (file_ == nullptr) return false;
    bool ok = !failed_;
    // The pad byte counts in the RIFF size but not in the data size: 3 bytes of PCM give a 48-byte
    // file, RIFF size 40 and data size 3.
    if (ok && dataBytes_ % 2 != 0) ok = std::fputc(0, file_) != EOF;
    const long end = std::ftell(file_);
    ok = ok && end > 8;
    ok = ok && PutLe32At(file_, 4, static_cast<DWORD>(end - 8));
    ok = ok && PutLe32At(file_, dataSizeAt_, static_cast<DWORD>(dataBytes_));
    // fclose comes first so that the file is closed even when ok is already false.
    ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    return ok;
}
