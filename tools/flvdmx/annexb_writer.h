// Writes H.264 samples as they come from the pin (NAL units each after a big-endian
// length of the media type's size) as an Annex B elementary stream: the parameter sets
// of the media type first, a start code before every NAL unit, and the parameter sets
// again whenever a sample brings a new media type.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

class CAnnexBWriter {
public:
    CAnnexBWriter() = default;
    ~CAnnexBWriter();
    CAnnexBWriter(const CAnnexBWriter&) = delete;
    CAnnexBWriter& operator=(const CAnnexBWriter&) = delete;

    // format is the pin's MPEG2VIDEOINFO block. False, with error set, when it is no
    // AVC block or the file cannot be created.
    bool Open(const std::string& path, const std::vector<BYTE>& format, std::string* error);
    // A new MPEG2VIDEOINFO block for the samples from here on; false when it is none.
    bool ChangeFormat(const BYTE* format, size_t size);
    // One sample; false when it is malformed (a length past its end) or a write failed.
    bool Write(const BYTE* data, size_t size);
    bool Finish();

private:
    bool ReadFormat(const BYTE* format, size_t size);
    bool Put(const BYTE* data, size_t size);

    FILE* file_ = nullptr;             // owned
    std::vector<BYTE> parameterSets_;  // each after a 2-byte length, as in the block
    DWORD lengthSize_ = 4;
    bool pendingParameterSets_ = true;
};
