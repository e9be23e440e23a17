/*
 * Turns the codec configuration behind a WAVEFORMATEX into text, as a JSON member or as a table
 * line. Both printers take the same path: Config matches the format tag and finds the trailing
 * bytes, Opus or Flac hands these to the codec's parser, and the printer writes out the parsed
 * fields. A block that is null, too short, tagged otherwise or refused by its parser comes out as
 * an empty string.
 */
#include "tools/common/audio_config_text.h"

#include <cstring>

#include "formats/flac_stream_info.h"
#include "formats/opus_head.h"

namespace {

std::string Num(long long v) { return std::to_string(v); }

// On success config points into the caller's block, so it lives only as long as that block. A bare
// header is turned away, so length is at least 1: with the 18-byte header, a 37-byte block gives
// 19. The length comes from size alone; cbSize is not consulted.
bool Config(const BYTE* format, size_t size, WORD tag, const BYTE** config, size_t* length) {
    if (format == nullptr || size <= sizeof(WAVEFORMATEX)) return false;
    WAVEFORMATEX w;
    // Copied out because a BYTE pointer promises no alignment for the structure.
    std::memcpy(&w, format, sizeof w);
    if (w.wFormatTag != tag) return false;
    *config = format + sizeof(WAVEFORMATEX);
    *length = size - sizeof(WAVEFORMATEX);
    return true;
}

bool Opus(const BYTE* format, size_t size, OpusHead* head) {
    const BYTE* config = nullptr;
    size_t length = 0;
    // The && keeps the parser from running on the null config that a failed match leaves.
    return Config(format, size, WAVE_FORMAT_OPUS, &config, &length) && ReadOpusHead(config, length, head) == S_OK;
}

bool Flac(const BYTE* format, size_t size, FlacStreamInfo* info) {
    const BYTE* config = nullptr;
    size_t length = 0;
    return Config(format, size, WAVE_FORMAT_FLAC, &config, &length) && ReadFlacStreamInfo(config, length, info) == S_OK;
}

}  // namespace

std::string AudioConfigJson(const BYTE* format, size_t size) {
    OpusHead h;
    if (Opus(format, size, &h)) {
        return "\"opus\": {\"channels\": " + Num(h.channels) + ", \"pre_skip\": " + Num(h.preSkip) +
               ", \"input_rate\": " + Num(h.inputRate) + ", \"output_gain\": " + Num(h.outputGain) +
               ", \"mapping_family\": " + Num(h.mappingFamily) + ", \"streams\": " + Num(h.streamCount) +
               ", \"coupled\": " + Num(h.coupledCount) + "}";
    }
    FlacStreamInfo f;
    if (Flac(format, size, &f)) {
        return "\"flac\": {\"rate\": " + Num(f.rate) + ", \"channels\": " + Num(f.channels) +
               ", \"bits_per_sample\": " + Num(f.bitsPerSample) +
               ", \"total_samples\": " + Num(static_cast<long long>(f.totalSamples)) +
               ", \"min_block_size\": " + Num(f.minBlockSize) + ", \"max_block_size\": " + Num(f.maxBlockSize) +
               ", \"min_frame_size\": " + Num(f.minFrameSize) + ", \"max_frame_size\": " + Num(f.maxFrameSize) + "}";
    }
    return std::string();
}

std::string AudioConfigLine(const BYTE* format, size_t size) {
    OpusHead h;
    if (Opus(format, size, &h)) {
        return "  Opus                  " + Num(h.channels) + " ch, pre-skip " + Num(h.preSkip) + ", input " +
               Num(h.inputRate) + " Hz, gain " + Num(h.outputGain) + ", mapping family " + Num(h.mappingFamily) + " (" +
               Num(h.streamCount) + " streams, " + Num(h.coupledCount) + " coupled)\n";
    }
    FlacStreamInfo f;
    if (Flac(format, size, &f)) {
        return "  FLAC                  " + Num(f.rate) + " Hz, " + Num(f.channels) + " ch, " + Num(f.bitsPerSample) +
               " bits, " + Num(static_cast<long long>(f.totalSamples)) + " samples, blocks " + Num(f.minBlockSize) +
               ".." + Num(f.maxBlockSize) + ", frames " + Num(f.minFrameSize) + ".." + Num(f.maxFrameSize) + " bytes\n";
    }
    return std::string();
}
