// The FLV file header and one tag header, as read from the stream (host order).
#pragma once

#include "platform/platform.h"

struct FlvFileHeader {
    BYTE signature[3];
    BYTE version;
    BYTE flags;        // 0x01 video present, 0x04 audio present
    DWORD dataOffset;  // the first tag position
};

struct FlvTagHeader {
    DWORD backPointer;  // size of the preceding tag (11 + its data size), 0 before the first
    BYTE tagType;       // 8 audio, 9 video, 18 script data
    DWORD dataSize;     // payload length
    DWORD timestamp;    // milliseconds: the 24-bit field, the extended byte as bits 24..31
    DWORD extended;     // the extended timestamp byte and the stream id, as stored
};

constexpr BYTE kFlvTagAudio = 8;
constexpr BYTE kFlvTagVideo = 9;
constexpr BYTE kFlvTagScript = 18;
constexpr BYTE kFlvFlagVideo = 0x01;
constexpr BYTE kFlvFlagAudio = 0x04;
// The file header's size: the smallest data offset, the earliest a tag can start.
constexpr LONGLONG kFlvMinDataOffset = 9;
// The payload of the tag at position P starts at P + kFlvTagPayloadOffset.
constexpr LONGLONG kFlvTagPayloadOffset = 15;
// The length a stream's last tag is given, having no next tag of its stream to end
// at: its sample lasts this long, and the file's content ends this long after the
// time of its last tag.
constexpr DWORD kFlvLastTagLengthMs = 26;
