// The media types of the audio codecs that Enhanced FLV names by FourCC and that the
// classic sound formats lack: Opus, FLAC, AC-3 and E-AC-3. Each is made from bytes
// the stream carries (Opus's ID header and FLAC's STREAMINFO from the SequenceStart
// body; AC-3 and E-AC-3, which have no configuration record, from the first sync
// frame) as a WAVEFORMATEX followed by what the codec's decoders are set up with:
//
//   Opus    WAVE_FORMAT_OPUS subtype, tag 0x704F; the OpusHead after the WAVEFORMATEX
//   FLAC    WAVE_FORMAT_FLAC subtype, tag 0xF1AC; "fLaC" and the STREAMINFO block after it
//   AC-3    MEDIASUBTYPE_DOLBY_AC3, tag WAVE_FORMAT_DVM; nothing after it
//   E-AC-3  MEDIASUBTYPE_DOLBY_DDPLUS (MFAudioFormat_Dolby_DDPlus), tag 0; nothing after it
#pragma once

#include <cstddef>
#include <vector>

#include "platform/platform.h"

struct ExAudioType {
    GUID subtype = GUID_NULL;
    std::vector<BYTE> format;  // the format block: a WAVEFORMATEX and cbSize bytes more
    DWORD rate = 0;            // Hz, as decoded
    DWORD channels = 0;
    LONG maxSampleSize = 0;  // the largest packet the codec allows (the pin's buffer size)
};

// The Opus type from an ID header; an empty one (allowed by Enhanced FLV) stands for
// the default stereo stream, whose family-0 header is made up for the decoder.
// S_OK; ReadOpusHead's refusals; E_POINTER, E_OUTOFMEMORY.
HRESULT MakeOpusType(const BYTE* head, size_t size, ExAudioType* type);
// The FLAC type from "fLaC" and the STREAMINFO block (further metadata blocks are
// left out of the format block). S_OK; ReadFlacStreamInfo's refusals; E_POINTER,
// E_OUTOFMEMORY.
HRESULT MakeFlacType(const BYTE* header, size_t size, ExAudioType* type);
// The AC-3 or E-AC-3 type from the first sync frame of the stream; which one the
// FourCC names must agree with the frame's bit stream id (VFW_E_INVALID_FILE_FORMAT
// otherwise). S_OK; ReadAc3SyncFrame's refusals; E_POINTER, E_OUTOFMEMORY.
HRESULT MakeAc3Type(bool eac3, const BYTE* frame, size_t size, ExAudioType* type);
