#include "formats/avc_packet.h"

#include <new>
#include <vector>

#include "formats/stream_format.h"

HRESULT ReadAvcPacketHeader(IAsyncReader* source, LONGLONG payloadPos, const FlvTagHeader& header,
                            AvcPacketHeader* packet) {
    if (source == nullptr || packet == nullptr) return E_POINTER;
    if (header.dataSize < kAvcPacketHeaderBytes) return S_FORMAT_INCOMPLETE;
    BYTE bytes[kAvcPacketHeaderBytes] = {};
    const HRESULT hr = source->SyncRead(payloadPos, kAvcPacketHeaderBytes, bytes);
    if (hr != S_OK) return hr;
    packet->packetType = bytes[1];
    // Sign-extended from 24 bits.
    const DWORD raw = (static_cast<DWORD>(bytes[2]) << 16) | (static_cast<DWORD>(bytes[3]) << 8) | bytes[4];
    packet->compositionMs = (raw & 0x800000u) ? static_cast<LONG>(raw) - 0x1000000 : static_cast<LONG>(raw);
    return S_OK;
}

HRESULT ReadAvcSequenceHeader(IAsyncReader* source, LONGLONG payloadPos, const FlvTagHeader& header,
                              AvcConfigRecord* record) {
    if (record == nullptr) return E_POINTER;
    AvcPacketHeader packet;
    HRESULT hr = ReadAvcPacketHeader(source, payloadPos, header, &packet);
    if (hr != S_OK) return hr;
    if (packet.packetType != kAvcPacketSequenceHeader) return S_FALSE;
    const DWORD recordBytes = header.dataSize - kAvcPacketHeaderBytes;
    if (recordBytes == 0) return S_FORMAT_INCOMPLETE;
    const DWORD length = recordBytes < kAvcMaxRecordBytes ? recordBytes : kAvcMaxRecordBytes;
    std::vector<BYTE> bytes;
    try {
        bytes.resize(length);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    hr = source->SyncRead(payloadPos + kAvcPacketHeaderBytes, static_cast<LONG>(length), bytes.data());
    if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_INVALID_FILE_FORMAT;
    return ReadAvcConfigRecord(bytes.data(), bytes.size(), record);
}
