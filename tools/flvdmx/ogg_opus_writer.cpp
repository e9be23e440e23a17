/*
 * Packs Opus packets into Ogg pages with libogg. Open queues the ID header and a comment header
 * and flushes each to a page; Write then keeps the newest packet in pending_ and submits the one
 * before it, and Finish submits the last with the end-of-stream mark. PacketIn numbers the packets
 * and stamps them, and WritePages moves finished pages to the file.
 */
#include "tools/flvdmx/ogg_opus_writer.h"

#include <cerrno>
#include <cstring>

#include "formats/opus_head.h"

namespace {

// The logical stream's serial number: any value does for a file of one stream.
constexpr int kSerial = 0x464C5644;
const char kVendor[] = "flvdmx";

// By TOC configuration: SILK 10, 20, 40, 60 ms; hybrid 10, 20 ms; CELT 2.5, 5, 10, 20 ms.
DWORD FrameSamples(BYTE config) {
    // Counts are at 48 kHz, 48 samples per millisecond, so 20 ms is 960.
    static const DWORD kSilk[4] = {480, 960, 1920, 2880};
    static const DWORD kCelt[4] = {120, 240, 480, 960};
    // SILK and CELT configurations come in groups of four durations, so the low two bits pick the
    // entry; hybrid ones come in pairs.
    if (config < 12) return kSilk[config % 4];
    if (config < 16) return config % 2 == 0 ? 480 : 960;
    return kCelt[config % 4];
}

void PutLe32(std::vector<BYTE>& out, DWORD value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

}  // namespace

COggOpusWriter::~COggOpusWriter() { Finish(); }

// The top five bits of the first byte are the configuration, the low two say how many frames
// follow. 0xFC is configuration 31 with code 0: one CELT frame of 20 ms, 960 samples.
DWORD COggOpusWriter::PacketSamples(const BYTE* data, size_t size) {
    if (data == nullptr || size == 0) return 0;
    const DWORD frame = FrameSamples(static_cast<BYTE>(data[0] >> 3));
    switch (data[0] & 3) {
    case 0:
        return frame;
    case 1:
    case 2:
        return 2 * frame;
    default:
        // Code 3 keeps the frame count in the low six bits of the second byte. A count of zero
        // also gives 0, which Write refuses.
        return size < 2 ? 0 : frame * (data[1] & 0x3F);
    }
}

bool COggOpusWriter::Open(const std::string& path, const std::vector<BYTE>& format, std::string* error) {
    OpusHead head;
    const BYTE* bytes = format.data() + sizeof(WAVEFORMATEX);
    // With nothing after the WAVEFORMATEX, size is 0 and the test below stops before bytes is
    // read.
    const size_t size = format.size() > sizeof(WAVEFORMATEX) ? format.size() - sizeof(WAVEFORMATEX) : 0;
    if (size == 0 || ReadOpusHead(bytes, size, &head) != S_OK) {
        *error = path + ": the audio media type carries no Opus ID header";
        return false;
    }
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    if (ogg_stream_init(&stream_, kSerial) != 0) {
        *error = path + ": out of memory";
        return false;
    }
    // Set only once libogg has initialised the state, because Finish clears the state when this
    // flag is set.
    streamReady_ = true;
    std::vector<BYTE> tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
    PutLe32(tags, sizeof kVendor - 1);
    tags.insert(tags.end(), kVendor, kVendor + sizeof kVendor - 1);
    PutLe32(tags, 0);
    // Each header on a page of its own.
    if (!PacketIn(bytes, size, false) || !WritePages(true) || !PacketIn(tags.data(), tags.size(), false) ||
        !WritePages(true)) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool COggOpusWriter::PacketIn(const BYTE* data, size_t size, bool endOfStream) {
    ogg_packet packet{};
    packet.packet = const_cast<unsigned char*>(data);
    packet.bytes = static_cast<long>(size);
    packet.b_o_s = packetNo_ == 0 ? 1 : 0;
    packet.e_o_s = endOfStream ? 1 : 0;
    // Packets 0 and 1 are the headers and carry position 0; audio packets carry the running total.
    packet.granulepos = packetNo_ < 2 ? 0 : granule_;
    packet.packetno = packetNo_++;
    return ogg_stream_packetin(&stream_, &packet) == 0;
}

bool COggOpusWriter::WritePages(bool flush) {
    ogg_page page;
    // A flush forces out whatever is queued, while pageout yields a page only when libogg has
    // gathered enough for one.
    while (flush ? ogg_stream_flush(&stream_, &page) != 0 : ogg_stream_pageout(&stream_, &page) != 0) {
        if (std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), file_) !=
                static_cast<size_t>(page.header_len) ||
            std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), file_) !=
                static_cast<size_t>(page.body_len)) {
            return false;
        }
    }
    return true;
}

bool COggOpusWriter::Write(const BYTE* data, size_t size) {
    if (file_ == nullptr || !streamReady_) return false;
    const DWORD samples = PacketSamples(data, size);
    if (samples == 0) return false;
    // The held packet must go in before granule_ grows, since the total still ends at that packet.
    // With two packets of 960 samples, the first is stamped 960 when the second arrives, and the
    // second 1920 later.
    if (havePending_ && (!PacketIn(pending_.data(), pending_.size(), false) || !WritePages(false))) return false;
    granule_ += samples;
    pending_.assign(data, data + size);
    havePending_ = true;
    return true;
}

bool COggOpusWriter::Finish() {
    bool ok = true;
    // Stream and file are released separately, because Open can fail with the file open and no
    // stream state.
    if (streamReady_) {
        if (havePending_) ok = PacketIn(pending_.data(), pending_.size(), true);
        ok = ok && file_ != nullptr && WritePages(true);
        ogg_stream_clear(&stream_);
        streamReady_ = false;
        havePending_ = false;
    }
    if (file_ != nullptr) {
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
    }
    return ok;
}
