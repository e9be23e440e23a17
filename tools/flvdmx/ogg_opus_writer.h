// Writes Opus packets as they come from the pin as an Ogg Opus file (RFC 7845): the
// ID header of the media type on the first page, a comment header on the second,
// then the packets, each page's granule position the count of 48 kHz samples up to
// its last packet's end (pre-skip included), which the packets' TOC bytes give.
#pragma once

#include <ogg/ogg.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

class COggOpusWriter {
public:
    COggOpusWriter() = default;
    ~COggOpusWriter();
    COggOpusWriter(const COggOpusWriter&) = delete;
    COggOpusWriter& operator=(const COggOpusWriter&) = delete;

    // format is the pin's WAVEFORMATEX with the OpusHead after it. False, with error
    // set, when there is no valid header or the file cannot be created or written.
    bool Open(const std::string& path, const std::vector<BYTE>& format, std::string* error);
    // One packet; false for an empty packet, one whose TOC gives no duration, or a
    // failed write.
    bool Write(const BYTE* data, size_t size);
    // The last packet marked as the end of the stream; false when a write failed.
    bool Finish();

    // The 48 kHz samples of one Opus packet (RFC 6716, section 3.1), 0 for a packet
    // too short to say.
    static DWORD PacketSamples(const BYTE* data, size_t size);

private:
    bool WritePages(bool flush);
    bool PacketIn(const BYTE* data, size_t size, bool endOfStream);

    FILE* file_ = nullptr;  // owned
    ogg_stream_state stream_{};
    bool streamReady_ = false;
    std::vector<BYTE> pending_;  // held back one packet, so the last can end the stream
    bool havePending_ = false;
    ogg_int64_t granule_ = 0;
    ogg_int64_t packetNo_ = 0;
};
