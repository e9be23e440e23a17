// Why a stream that a file holds gets no output pin, as the stream's format
// descriptor found it, with the codec named as the file names it: a classic FLV
// codec id (video) or sound format (audio), or an Enhanced FLV FourCC.
#pragma once

#include "platform/platform.h"

enum class FlvNoPinReason : BYTE {
    kNone,                 // the stream has a media type, or the file holds none of it
    kUnsupportedCodec,     // a codec the filter does not play; the label names it
    kScreenVideo,          // screen video: read, never offered
    kNoAvcSequenceHeader,  // H.264 whose first tag is no usable sequence header
    kNoAacConfig,          // AAC whose first tag is no usable AudioSpecificConfig
    kUnknownPacketType,    // an Enhanced FLV packet or multitrack type the filter does not know
    kNoCodecConfig,        // an Enhanced FLV codec whose configuration (or first frame) does not parse
};

struct FlvCodecLabel {
    enum class Kind : BYTE {
        kNone,
        kCodecId,  // value: the 4-bit video codec id or sound format of the tag byte
        kFourcc,   // value: the four ASCII bytes, the first in the top byte ("hvc1" is
                   // 0x68766331); 0 for an extended header that names none readably
    };
    Kind kind = Kind::kNone;
    DWORD value = 0;
};

struct FlvStreamGap {
    FlvNoPinReason reason = FlvNoPinReason::kNone;
    FlvCodecLabel codec;
    DWORD detail = 0;  // the packet or multitrack type the reason names
};
