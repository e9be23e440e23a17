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

// A video track of an Enhanced FLV multitrack stream, as the tags the scan read name it.
struct VideoTrackFact {
    int trackId = 0;
    DWORD fourcc = 0;
    bool onPin = false;  // the track the Video pin carries
};

// A codec id of onMetaData: the stream's own (trackId -1) or a track map entry's.
struct MetadataCodecFact {
    std::string stream;  // "Video", "Audio"
    int trackId = -1;
    bool hasCodecId = false;
    DWORD codecId = 0;  // a classic id, or an Enhanced FLV FourCC as its number
};

// An audio track of an Enhanced FLV multitrack stream, as the tags the scan read name it.
struct AudioTrackFact {
    int trackId = 0;
    DWORD fourcc = 0;
    bool onPin = false;  // the track the Audio pin carries
};

struct FilterFacts {
    ULONGLONG dataOffset = 0;
    REFERENCE_TIME avgTimePerFrame = 0;
    ULONGLONG links = 0;
    std::vector<LONG> maxSampleSizes;  // per output pin, in pin order
    std::vector<StreamWithoutPin> withoutPin;
    std::vector<AudioTrackFact> audioTracks;  // empty for a stream without extended headers
    std::vector<VideoTrackFact> videoTracks;  // empty for a stream without extended headers
    std::vector<MetadataCodecFact> metadataCodecs;
};

// filter is what CreateFlvDmx made; false when it is not a CFlvDmx.
bool ReadFilterFacts(INonDelegatingUnknown* filter, FilterFacts* facts);

// Why the filter refused the connection that returned hr, from the reason it
// recorded; the words for hr where it recorded none (or filter is no CFlvDmx).
std::string DescribeRefusal(INonDelegatingUnknown* filter, HRESULT hr);
