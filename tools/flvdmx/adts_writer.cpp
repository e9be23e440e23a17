/*
 * Open reads the AAC config, derives the header fields from it and creates the file; Write then
 * puts a header made from those fields before each frame, and Finish closes the file. The fields
 * do not change after Open, so a file describes one format throughout. A config that ADTS cannot
 * express is refused before any file is created.
 */
#include "tools/flvdmx/adts_writer.h"

#include <cerrno>
#include <cstring>

#include "formats/aac_config.h"

// The result of closing is lost here; a caller that needs it calls Finish itself.
CAdtsWriter::~CAdtsWriter() { Finish(); }

bool CAdtsWriter::Open(const std::string& path, const std::vector<BYTE>& format, std::string* error) {
    AacConfig config;
    const bool parsed =
        format.size() > sizeof(WAVEFORMATEX) &&
        ReadAacConfig(format.data() + sizeof(WAVEFORMATEX), format.size() - sizeof(WAVEFORMATEX), &config) == S_OK;
    if (!parsed) {
        *error = path + ": the audio media type carries no AAC config";
        return false;
    }
    frequencyIndex_ = AacFrequencyIndex(config.coreRate);
    // The header has two bits for the profile, so object types 1 to 4 become 0 to 3. The frequency
    // table ends at index 12.
    if (config.objectType < 1 || config.objectType > 4 || frequencyIndex_ > 12) {
        *error = path + ": ADTS cannot carry this AAC config (object type " + std::to_string(config.objectType) + ", " +
                 std::to_string(config.coreRate) + " Hz)";
        return false;
    }
    profile_ = config.objectType - 1;
    // Configuration 7 means eight channels; counts up to 6 stand for themselves.
    channelConfig_ = config.coreChannels == 8 ? 7 : config.coreChannels;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool CAdtsWriter::Write(const BYTE* data, size_t size) {
    constexpr size_t kHeader = 7;
    // The length field has 13 bits and counts the header too, so a frame may have at most 8191 - 7
    // = 8184 bytes.
    if (file_ == nullptr || size > 0x1FFF - kHeader) return false;
    // The length is spread over three header bytes. A frame of 300 bytes gives 307: the top two
    // bits are 0, the middle byte is 38 and the low three bits are 3, which makes the sixth byte
    // 0x7F.
    const size_t frameLength = size + kHeader;
    // sync 0xFFF, MPEG-4, layer 0, no CRC; profile, frequency index, private 0,
    // channels, original/home/copyright 0; frame length; buffer fullness 0x7FF; 1 block.
    const BYTE header[kHeader] = {
        0xFF,
        0xF1,
        static_cast<BYTE>((profile_ << 6) | (frequencyIndex_ << 2) | (channelConfig_ >> 2)),
        static_cast<BYTE>(((channelConfig_ & 3) << 6) | (frameLength >> 11)),
        static_cast<BYTE>((frameLength >> 3) & 0xFF),
        static_cast<BYTE>(((frameLength & 7) << 5) | 0x1F),
        0xFC,
    };
    return std::fwrite(header, 1, kHeader, file_) == kHeader && std::fwrite(data, 1, size, file_) == size;
}

bool CAdtsWriter::Finish() {
    if (file_ == nullptr) return true;
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
}
