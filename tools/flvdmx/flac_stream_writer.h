// Writes FLAC frames as they come from the pin as a native FLAC stream: the marker
// and STREAMINFO block of the media type, then the frames unchanged.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

class CFlacStreamWriter {
public:
    CFlacStreamWriter() = default;
    ~CFlacStreamWriter();
    CFlacStreamWriter(const CFlacStreamWriter&) = delete;
    CFlacStreamWriter& operator=(const CFlacStreamWriter&) = delete;

    // format is the pin's WAVEFORMATEX with "fLaC" and the STREAMINFO block after it.
    // False, with error set, when they are not there or the file cannot be written.
    bool Open(const std::string& path, const std::vector<BYTE>& format, std::string* error);
    bool Write(const BYTE* data, size_t size);
    bool Finish();

private:
    FILE* file_ = nullptr;  // owned
};
