// What a connection found, as the info subcommand reports it: the record, and its
// JSON and table forms.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

struct PinReport {
    std::string name;
    int number = 0;  // the filter's pin number: 1 and 2 for the output pins
    GUID majorType{};
    GUID subtype{};
    GUID formatType{};
    ULONG sampleSize = 0;
    bool fixedSizeSamples = false;
    bool temporalCompression = false;
    LONG maxSampleSize = 0;
    LONG bufferCount = 0;  // what the pin asked of its allocator
    LONG bufferSize = 0;
    std::vector<BYTE> format;  // the whole format block
};

struct FileReport {
    std::string file;
    HRESULT result = S_OK;     // of the input connection
    LONGLONG duration = 0;     // IMediaSeeking::GetDuration, 100 ns
    ULONGLONG dataOffset = 0;  // position of the first tag's back-pointer
    REFERENCE_TIME avgTimePerFrame = 0;
    ULONGLONG links = 0;  // corrected back-links the scan recorded
    std::vector<PinReport> pins;
    struct Missing {
        std::string name;
        HRESULT result = S_OK;
        std::string reason;
    };
    std::vector<Missing> withoutPin;  // streams of the file that got no pin
    struct Track {
        int id = 0;
        std::string fourcc;
        bool onPin = false;
    };
    std::vector<Track> videoTracks;  // Enhanced FLV video: the tracks the file names
    std::vector<Track> audioTracks;  // Enhanced FLV audio: the tracks the file names
    struct MetadataCodec {
        std::string stream;
        int trackId = -1;  // -1: the stream's own codec id; else a track info map entry
        bool hasCodecId = false;
        DWORD codecId = 0;
    };
    std::vector<MetadataCodec> metadataCodecs;  // onMetaData's codec ids
};

// One JSON object (with a final newline).
void WriteInfoJson(const FileReport& report, FILE* out);

// A readable table.
void WriteInfoTable(const FileReport& report, FILE* out);
