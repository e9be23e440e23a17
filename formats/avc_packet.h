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

// The packet header out of the payload's first size bytes (see CFlvStreamFormat).
// S_OK; S_FORMAT_INCOMPLETE for a payload shorter than the five bytes; S_FALSE when
// the end of the file cuts them; E_POINTER.
HRESULT ReadAvcPacketHeader(const FlvTagHeader& header, const BYTE* data, size_t size, AvcPacketHeader* packet);

// The record of a sequence header tag, out of the payload's first size bytes. S_OK;
// S_FALSE when the tag is another packet type (or the end of the file cuts its
// packet header); S_FORMAT_INCOMPLETE for a payload that ends before the record;
// VFW_E_INVALID_FILE_FORMAT for a record the end of the file cuts; the record
// reader's result otherwise. At most kAvcMaxRecordBytes of the record are parsed
// (kAvcSequenceHeaderBytes of the payload): the parameter sets of every real stream
// take a few hundred bytes.
constexpr DWORD kAvcMaxRecordBytes = 0x100000;
constexpr size_t kAvcSequenceHeaderBytes = kAvcPacketHeaderBytes + kAvcMaxRecordBytes;
HRESULT ReadAvcSequenceHeader(const FlvTagHeader& header, const BYTE* data, size_t size, AvcConfigRecord* record);
