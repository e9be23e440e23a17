// A RIFF WAVE file written as the samples arrive: the header goes out first with
// room for the sizes, which Finish fills in.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

class CWavWriter {
public:
    CWavWriter() = default;
    ~CWavWriter();
    CWavWriter(const CWavWriter&) = delete;
    CWavWriter& operator=(const CWavWriter&) = delete;

    // Creates path and writes the header for the format block (a WAVEFORMATEX and
    // its cbSize extra bytes). False, with error set, when the block is too short for
    // its own cbSize or the file cannot be written.
    bool Open(const std::string& path, const std::vector<BYTE>& format, std::string* error);

    // Appends sample data. False once the file cannot take it or the data chunk would
    // pass the 4 GiB that RIFF sizes can count.
    bool Write(const BYTE* data, size_t size);

    // Pads the data chunk to an even length, fills in the RIFF and data sizes and closes
    // the file. False when any write failed.
    bool Finish();

    unsigned long long DataBytes() const { return dataBytes_; }

private:
    FILE* file_ = nullptr;
    long dataSizeAt_ = 0;  // file offset of the data chunk's size field
    unsigned long long dataBytes_ = 0;
    bool failed_ = false;
};
