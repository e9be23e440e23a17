// The codec config readers over an input: its first byte picks the reader (0 SPS,
// 1 AVCDecoderConfigurationRecord, 2 AudioSpecificConfig, by its value modulo 3),
// the rest is what the reader is given, as a copy of exactly that many bytes so
// that the sanitizers see any read past them.
#include <vector>

#include "formats/aac_config.h"
#include "formats/avc_config_record.h"
#include "tests/fuzz/fuzz_inputs.h"

namespace {

std::string CheckSps(const AvcSps& sps) {
    if (sps.width == 0 || sps.height == 0 || sps.width > 16384 || sps.height > 16384) return "SPS size out of range";
    if ((sps.sarWidth == 0) != (sps.sarHeight == 0)) return "half an aspect ratio";
    return "";
}

std::string RunSps(const std::vector<BYTE>& bytes) {
    AvcSps sps;
    const HRESULT hr = ReadAvcSps(bytes.data(), bytes.size(), &sps);
    if (hr == S_OK) return CheckSps(sps);
    return hr == VFW_E_INVALID_FILE_FORMAT || hr == E_POINTER ? "" : "SPS reader answered an undocumented result";
}

std::string RunRecord(const std::vector<BYTE>& bytes) {
    AvcConfigRecord record;
    const HRESULT hr = ReadAvcConfigRecord(bytes.data(), bytes.size(), &record);
    if (hr != S_OK) {
        return hr == VFW_E_INVALID_FILE_FORMAT || hr == E_POINTER || hr == E_OUTOFMEMORY
                   ? ""
                   : "record reader answered an undocumented result";
    }
    if (record.nalLengthSize != 1 && record.nalLengthSize != 2 && record.nalLengthSize != 4) return "NAL length size";
    if (record.parameterSets.size() > bytes.size()) return "more parameter set bytes than the record holds";
    return CheckSps(record.sps);
}

std::string RunAac(const std::vector<BYTE>& bytes) {
    AacConfig config;
    const HRESULT hr = ReadAacConfig(bytes.data(), bytes.size(), &config);
    if (hr != S_OK)
        return hr == VFW_E_INVALID_FILE_FORMAT || hr == E_POINTER ? "" : "AAC reader answered an undocumented result";
    if (config.rate == 0 || config.coreRate == 0) return "AAC rate 0";
    if (config.channels == 0 || config.channels > 8) return "AAC channels out of range";
    if (config.ps && !config.sbr) return "PS without SBR";
    return "";
}

}  // namespace

std::string RunCodecConfigInput(const uint8_t* data, size_t size) {
    if (size == 0) return "";
    const std::vector<BYTE> bytes(data + 1, data + size);
    switch (data[0] % 3) {
    case 0:
        return RunSps(bytes);
    case 1:
        return RunRecord(bytes);
    default:
        return RunAac(bytes);
    }
}
