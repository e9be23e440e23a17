// The codec configuration an audio pin's format block carries after its WAVEFORMATEX
// (Opus's ID header, FLAC's STREAMINFO), as flvdmx and flvgraph.exe both print it.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"

// A JSON member for the pin's "audio" object ("opus": {...} or "flac": {...}), or
// empty when the block carries neither.
std::string AudioConfigJson(const BYTE* format, size_t size);
// The info table's line for it (with its newline), or empty.
std::string AudioConfigLine(const BYTE* format, size_t size);
