// Writes raw AAC frames as they come from the pin as an ADTS stream: a 7-byte header
// (no CRC) from the AudioSpecificConfig of the media type before every frame.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

class CAdtsWriter {
public:
    CAdtsWriter() = default;
    ~CAdtsWriter();
    CAdtsWriter(const CAdtsWriter&) = delete;
    CAdtsWriter& operator=(const CAdtsWriter&) = delete;

    // format is the pin's WAVEFORMATEX with the config after it. False, with error
    // set, when ADTS cannot say what the config says (an object type past 4, a rate
    // outside the frequency table) or the file cannot be created.
    bool Open(const std::string& path, const std::vector<BYTE>& format, std::string* error);
    // One frame; false when it is too long for ADTS or a write failed.
    bool Write(const BYTE* data, size_t size);
    bool Finish();

private:
    FILE* file_ = nullptr;  // owned
    DWORD profile_ = 1;     // the object type less one
    DWORD frequencyIndex_ = 4;
    DWORD channelConfig_ = 2;
};
