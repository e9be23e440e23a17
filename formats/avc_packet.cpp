/*
 * Decodes the fixed header of an AVC video payload and, for a sequence header packet, passes the
 * bytes behind it to ReadAvcConfigRecord. Both functions separate a tag declared too short from
 * one whose bytes are not all there.
 */
#include "formats/avc_packet.h"

#include "formats/stream_format.h"

HRESULT ReadAvcPacketHeader(const FlvTagHeader& header, const BYTE* data, size_t size, AvcPacketHeader* packet) {
    if (packet == nullptr || (data == nullptr && size != 0)) return E_POINTER;
    // The declared size is tested first, so a tag that is short in itself is not reported as a cut
    // file.
    if (header.dataSize < kAvcPacketHeaderBytes) return S_FORMAT_INCOMPLETE;
    if (size < kAvcPacketHeaderBytes) return S_FALSE;
    packet->packetType = data[1];
    // Sign-extended from 24 bits.
    const DWORD raw = (static_cast<DWORD>(data[2]) << 16) | (static_cast<DWORD>(data[3]) << 8) | data[4];
    // 0xFFFFFF becomes 16777215 - 16777216 = -1.
    packet->compositionMs = (raw & 0x800000u) ? static_cast<LONG>(raw) - 0x1000000 : static_cast<LONG>(raw);
    return S_OK;
}

HRESULT ReadAvcSequenceHeader(const FlvTagHeader& header, const BYTE* data, size_t size, AvcConfigRecord* record) {
    if (record == nullptr) return E_POINTER;
    AvcPacketHeader packet;
    const HRESULT hr = ReadAvcPacketHeader(header, data, size, &packet);
    if (hr != S_OK) return hr;
    if (packet.packetType != kAvcPacketSequenceHeader) return S_FALSE;
    const DWORD recordBytes = header.dataSize - kAvcPacketHeaderBytes;
    if (recordBytes == 0) return S_FORMAT_INCOMPLETE;
    const size_t length = recordBytes < kAvcMaxRecordBytes ? recordBytes : kAvcMaxRecordBytes;
    // Cannot wrap: S_OK above means size is at least 5.
    if (size - kAvcPacketHeaderBytes < length) return VFW_E_INVALID_FILE_FORMAT;
    return ReadAvcConfigRecord(data + kAvcPacketHeaderBytes, length, record);
}
