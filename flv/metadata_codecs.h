// The codec ids of onMetaData and its track info maps. videocodecid and audiocodecid
// keep their classic meaning (codec id, sound format) or, for a codec that Enhanced
// FLV names by FourCC, hold the FourCC as a number ('hvc1' = 1752589105);
// videoTrackIdInfoMap and audioTrackIdInfoMap are objects keyed by the track id
// ("1", "2", ...) whose values describe the tracks other than track 0.
#pragma once

#include "platform/platform.h"

struct FlvMetadataTrack {
    bool video = true;
    BYTE trackId = 0;
    bool hasCodecId = false;
    DWORD codecId = 0;
};

struct FlvMetadataCodecs {
    bool hasVideoCodecId = false;
    DWORD videoCodecId = 0;
    bool hasAudioCodecId = false;
    DWORD audioCodecId = 0;
    static constexpr int kMaxTracks = 16;
    int trackCount = 0;  // the first kMaxTracks entries of the maps, video first
    FlvMetadataTrack tracks[kMaxTracks];
};

// buffer: a script-data payload. S_OK with what it holds (all of it absent is S_OK
// too); a parse that stops early keeps what came before. E_POINTER.
HRESULT ReadMetadataCodecs(const BYTE* buffer, DWORD length, FlvMetadataCodecs* codecs);
