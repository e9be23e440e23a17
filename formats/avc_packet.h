// The five bytes at the start of every AVC video tag's payload, and the sequence
// header read from a tag: the FLV video byte (frame type, codec id 7), the AVC packet
// type (0 sequence header, 1 NAL units, 2 end of sequence), a signed 24-bit
// composition time offset in milliseconds.
#pragma once

#include "formats/avc_config_record.h"
#include "formats/flv_records.h"

constexpr BYTE kAvcPacketSequenceHeader = 0;
constexpr BYTE kAvcPacketNalUnits = 1;
constexpr BYTE kAvcPacketEndOfSequence = 2;
// The payload bytes before the record or the NAL units.
constexpr DWORD kAvcPacketHeaderBytes = 5;

struct AvcPacketHeader {
    BYTE packetType = 0;
    LONG compositionMs = 0;  // presentation time less decode time
};

// Reads the packet header of the tag whose payload starts at payloadPos. S_OK;
// S_FORMAT_INCOMPLETE for a payload shorter than the five bytes; E_POINTER; a read's
// failure as it came (a short read as S_FALSE).
HRESULT ReadAvcPacketHeader(IAsyncReader* source, LONGLONG payloadPos, const FlvTagHeader& header,
                            AvcPacketHeader* packet);

// The record of a sequence header tag. S_OK; S_FALSE when the tag is another packet
// type; S_FORMAT_INCOMPLETE for a payload cut before the record; the record
// reader's result otherwise. At most kAvcMaxRecordBytes of the record are read: the
// parameter sets of every real stream take a few hundred bytes.
constexpr DWORD kAvcMaxRecordBytes = 0x100000;
HRESULT ReadAvcSequenceHeader(IAsyncReader* source, LONGLONG payloadPos, const FlvTagHeader& header,
                              AvcConfigRecord* record);
