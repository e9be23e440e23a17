// What the tool reads of the demultiplexer's own state, beyond its COM faces: the
// scan's record and the pins' sizes. The one place that knows CFlvDmx's C++ face.
#pragma once

#include <string>
#include <vector>

#include "com/non_delegating_unknown.h"
#include "platform/platform.h"

// A stream the file holds that got no output pin, and why.
struct StreamWithoutPin {
    std::string name;       // "Video", "Audio"
    HRESULT result = S_OK;  // of its descriptor's GetMediaType
    std::string reason;     // as the scan recorded it
};

// A track of an Enhanced FLV stream that the scan met.
struct TrackFact {
    std::string stream;  // "Video", "Audio"
    int trackId = 0;
    DWORD fourcc = 0;      // as the file stores it ('hvc1' = 0x68766331)
    bool carried = false;  // the stream's pin delivers this track
};

// A codec id of onMetaData: the stream's own (trackId -1) or a track map entry's.
struct MetadataCodecFact {
    std::string stream;  // "Video", "Audio"
    int trackId = -1;
    bool hasCodecId = false;
    DWORD codecId = 0;  // a classic id, or an Enhanced FLV FourCC as its number
};

struct FilterFacts {
    ULONGLONG dataOffset = 0;
    REFERENCE_TIME avgTimePerFrame = 0;
    ULONGLONG links = 0;
    std::vector<LONG> maxSampleSizes;  // per output pin, in pin order
    std::vector<StreamWithoutPin> withoutPin;
    std::vector<TrackFact> tracks;
    std::vector<MetadataCodecFact> metadataCodecs;
};

// filter is what CreateFlvDmx made; false when it is not a CFlvDmx.
bool ReadFilterFacts(INonDelegatingUnknown* filter, FilterFacts* facts);

// Why the filter refused the connection that returned hr, from the reason it
// recorded; the words for hr where it recorded none (or filter is no CFlvDmx).
std::string DescribeRefusal(INonDelegatingUnknown* filter, HRESULT hr);
