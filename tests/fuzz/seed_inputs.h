// The hand-made seed inputs of the fuzz targets: small FLV files and script-data
// payloads built with the test writer, one per shape of input the parsers tell
// apart. make_seeds writes them under corpus/<target>/; the fault matrix uses the
// files as well.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

struct SeedInput {
    std::string name;  // file name, without directory
    std::vector<BYTE> bytes;
};

// Whole FLV files, for the scan and filter targets.
std::vector<SeedInput> FlvSeedFiles();
// Script-data payloads, for the AMF0 target.
std::vector<SeedInput> AmfSeedPayloads();
// A reader-choice byte and a codec config, for the codec config target.
std::vector<SeedInput> CodecConfigSeeds();
// A reader-choice byte and an Enhanced FLV tag payload, record, frame header or
// Metadata body, for the enhanced target: every packet type of both kinds.
std::vector<SeedInput> EnhancedSeeds();
// A reader-choice byte and an Enhanced FLV audio header or tag payloads, for the
// ex_audio target: every packet type, multitrack type and ModEx.
std::vector<SeedInput> ExAudioSeeds();
