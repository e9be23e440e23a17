// The bodies of the fuzz targets, shared by the libFuzzer programs (*_fuzz.cpp) and
// by the replay test that runs every committed corpus and regression input in every
// build. Each runs one input through a part of the demultiplexer and checks the
// invariants that must hold whatever the bytes are. The result is empty when they
// all held, else a description of the first one that broke; a crash, hang or leak is
// left for the sanitizers and the callers' time-outs to catch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

// The AMF0 parser over the input as a script-data payload, and the duration search.
std::string RunAmfDurationInput(const uint8_t* data, size_t size);
// The connection scan over the input as a whole file, then the tag navigation the
// delivery loops use (seeks to a few times, backward searches, payload reads).
std::string RunScanInput(const uint8_t* data, size_t size);
// The same over any reader that holds one reference, the caller's (run_input uses
// the file source, to measure large files without the memory source's read log).
std::string RunScanOnReader(IAsyncReader* reader);
// The H.264 and AAC config readers (SPS, decoder configuration record,
// AudioSpecificConfig), the first byte choosing which, over the rest.
std::string RunCodecConfigInput(const uint8_t* data, size_t size);
// The Enhanced FLV readers (video and audio tag headers with their track lists,
// hvcC, av1C, vpcC, VP8/VP9 frame headers, colorInfo), the first byte choosing which.
std::string RunEnhancedInput(const uint8_t* data, size_t size);
// The Enhanced FLV audio readers (Opus ID header, FLAC STREAMINFO, AC-3 / E-AC-3
// frame header, and the track reader over a sequence of tag payloads), the first
// byte choosing which, over the rest.
std::string RunExAudioInput(const uint8_t* data, size_t size);
// The whole filter over the input as a file: connect, play both pins to the end,
// seek, change the rate, stop, release; then nothing of the library may be left.
std::string RunFilterInput(const uint8_t* data, size_t size);
