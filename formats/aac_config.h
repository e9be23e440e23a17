// Reads an AudioSpecificConfig (the payload of an AAC config tag after its two
// header bytes): object type, rates and channels as a decoder will put them out,
// after SBR and PS. Bounded to the bytes given.
#pragma once

#include <cstddef>

#include "platform/platform.h"

struct AacConfig {
    DWORD objectType = 0;    // of the core: 2 for AAC LC under HE-AAC
    DWORD coreRate = 0;      // Hz, from the frequency index or the explicit rate
    DWORD coreChannels = 0;  // from the channel configuration
    bool sbr = false;        // signalled: explicitly (type 5 or 29) or by the sync extension
    bool ps = false;
    DWORD rate = 0;      // output rate: the extension rate with SBR, else the core rate
    DWORD channels = 0;  // output channels: 2 for PS over a mono core
};

// S_OK; VFW_E_INVALID_FILE_FORMAT for a config cut inside its rate or channel fields,
// a reserved frequency index, a zero rate, or a channel configuration (0, a program
// config element, or 8 to 15) that gives no channel count; E_POINTER. *config is
// written only on S_OK.
[[nodiscard]] HRESULT ReadAacConfig(const BYTE* data, size_t size, AacConfig* config);

// The frequency index (0..12) of rate, or 15 when the table holds no such rate.
DWORD AacFrequencyIndex(DWORD rate);
