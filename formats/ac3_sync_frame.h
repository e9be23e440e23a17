// Reads the header of an AC-3 or E-AC-3 sync frame (ATSC A/52, and its Annex E for
// E-AC-3): which of the two it is, its rate, channels and frame size. The bit stream
// id tells them apart: up to 8 is AC-3, 11 to 16 E-AC-3. Bounded to the bytes given.
#pragma once

#include <cstddef>

#include "platform/platform.h"

enum class Ac3Kind { Ac3, Eac3 };

struct Ac3SyncFrame {
    Ac3Kind kind = Ac3Kind::Ac3;
    DWORD bsid = 0;
    DWORD rate = 0;   // Hz
    DWORD acmod = 0;  // audio coding mode: the full-bandwidth channel layout
    bool lfe = false;
    DWORD channels = 0;    // full-bandwidth channels plus the LFE channel
    DWORD frameBytes = 0;  // the whole sync frame
    DWORD samples = 0;     // per channel in the frame: 1536 for AC-3, 256 per block for E-AC-3
    DWORD bitrate = 0;     // bits per second
    // AC-3 only: the frame size code (0..37). E-AC-3 only: the stream type (0
    // independent, 1 dependent, 2 AC-3 converted) and substream id.
    DWORD frmsizecod = 0;
    DWORD streamType = 0;
    DWORD substreamId = 0;
};

// The bytes ReadAc3SyncFrame needs at most: up to the LFE flag.
constexpr size_t kAc3HeaderBytes = 8;

// S_OK; VFW_E_INVALID_FILE_FORMAT for bytes cut short, no sync word 0x0B77, a bit
// stream id of 9, 10 or above 16, a reserved sampling-rate code, AC-3 frame size
// code above 37, or the reserved E-AC-3 stream type 3; E_POINTER. *frame is written
// only on S_OK.
HRESULT ReadAc3SyncFrame(const BYTE* data, size_t size, Ac3SyncFrame* frame);
