// Writes AV1, VP9 and VP8 samples as they come from the pin (one temporal unit or
// frame each) into an IVF file, the container that libaom's and libvpx's tools and
// ffmpeg read: a 32-byte file header ("DKIF", version 0, header size 32, the FourCC
// of the pin's subtype, width, height, a millisecond time base, the frame count),
// then each frame after a 12-byte header (size, timestamp in milliseconds), all
// little-endian.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

class CIvfWriter {
public:
    CIvfWriter() = default;
    ~CIvfWriter();
    CIvfWriter(const CIvfWriter&) = delete;
    CIvfWriter& operator=(const CIvfWriter&) = delete;

    // format is the pin's VIDEOINFOHEADER2 block (the codec record after it is not
    // needed: the streams carry their own headers). False, with error set, when it is
    // too short or the file cannot be created.
    bool Open(const std::string& path, const std::vector<BYTE>& format, std::string* error);
    // One frame starting at start (100 ns units); false when a write failed.
    bool Write(const BYTE* data, size_t size, REFERENCE_TIME start);
    // Writes the frame count into the header and closes the file.
    bool Finish();

private:
    FILE* file_ = nullptr;  // owned
    DWORD frames_ = 0;
};
