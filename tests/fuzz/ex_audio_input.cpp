// The Enhanced FLV audio readers over an input: its first byte picks (by its value
// modulo 4) Opus's ID header, FLAC's "fLaC" and STREAMINFO, the AC-3 / E-AC-3 sync
// frame header (each over a copy of exactly the rest, so that the sanitizers see any
// read past it, and the media type made from it), or the audio track reader over
// the rest cut into tag payloads, each a 2-byte big-endian length and that many
// bytes (a last piece cut short is taken as it is).
#include <cstring>
#include <vector>

#include "formats/ac3_sync_frame.h"
#include "formats/ex_audio_track.h"
#include "formats/flac_stream_info.h"
#include "formats/opus_head.h"
#include "tests/fuzz/fuzz_inputs.h"

namespace {

using Piece = std::vector<BYTE>;

// Judges a media type together with the result of the call that made it; RunOpus, RunFlac and
// RunAc3 end here after checking their own header. A refusal for an invalid format passes, and
// type is then not looked at.
std::string CheckType(HRESULT hr, const ExAudioType& type) {
    if (hr != S_OK) return hr == VFW_E_INVALID_FILE_FORMAT ? "" : "a media type made with an undocumented result";
    if (type.format.size() < sizeof(WAVEFORMATEX)) return "a format block shorter than its WAVEFORMATEX";
    WAVEFORMATEX wfx;
    // Copied out because the format is a plain byte vector; the size test above has to come first,
    // or the copy could read past its end.
    std::memcpy(&wfx, type.format.data(), sizeof wfx);
    // cbSize counts the bytes after the 18-byte WAVEFORMATEX, so a cbSize of 19 needs a block of
    // exactly 37 bytes.
    if (type.format.size() != sizeof wfx + wfx.cbSize) return "cbSize disagrees with the format block";
    if (type.maxSampleSize <= 0 || type.maxSampleSize > kFlvMaxSampleSize) return "buffer size out of range";
    if (wfx.nChannels == 0 || wfx.nSamplesPerSec == 0) return "no channels or no rate";
    return "";
}

std::string RunOpus(const Piece& bytes) {
    OpusHead h;
    const HRESULT hr = ReadOpusHead(bytes.data(), bytes.size(), &h);
    if (hr != S_OK) return hr == VFW_E_INVALID_FILE_FORMAT || hr == E_POINTER ? "" : "Opus reader: undocumented result";
    // Coupled streams are a subset of all streams, so their count can equal the stream count but
    // not exceed it.
    if (h.channels == 0 || h.streamCount == 0 || h.coupledCount > h.streamCount) return "Opus counts out of range";
    if (h.mappingFamily == 0 && h.channels > 2) return "family 0 with more than two channels";
    ExAudioType type;
    // type is passed by reference, so CheckType sees what MakeOpusType wrote into it, in whichever
    // order the arguments are evaluated.
    return CheckType(MakeOpusType(bytes.data(), bytes.size(), &type), type);
}

std::string RunFlac(const Piece& bytes) {
    FlacStreamInfo f;
    const HRESULT hr = ReadFlacStreamInfo(bytes.data(), bytes.size(), &f);
    if (hr != S_OK) return hr == VFW_E_INVALID_FILE_FORMAT || hr == E_POINTER ? "" : "FLAC reader: undocumented result";
    if (f.rate == 0 || f.channels == 0 || f.channels > 8 || f.bitsPerSample == 0 || f.bitsPerSample > 32) {
        return "STREAMINFO out of range";
    }
    if (f.minBlockSize < 16 || f.maxBlockSize < f.minBlockSize) return "block sizes out of order";
    ExAudioType type;
    return CheckType(MakeFlacType(bytes.data(), bytes.size(), &type), type);
}

std::string RunAc3(const Piece& bytes) {
    Ac3SyncFrame f;
    const HRESULT hr = ReadAc3SyncFrame(bytes.data(), bytes.size(), &f);
    if (hr != S_OK) return hr == VFW_E_INVALID_FILE_FORMAT || hr == E_POINTER ? "" : "AC-3 reader: undocumented result";
    if (f.channels == 0 || f.channels > 6 || f.frameBytes == 0 || f.frameBytes > 4096) return "frame out of range";
    // A frame carries 1, 2, 3 or 6 blocks of 256 samples, which leaves just these four totals.
    if (f.samples != 256 && f.samples != 512 && f.samples != 768 && f.samples != 1536) return "samples per frame";
    ExAudioType type;
    return CheckType(MakeAc3Type(f.kind == Ac3Kind::Eac3, bytes.data(), bytes.size(), &type), type);
}

// Cuts the input into payloads: 00 01 AA 00 05 BB gives AA, then BB alone, since the second length
// asks for 5 bytes and 1 is left. A single byte left at the end is dropped, and a length of 0
// gives an empty piece.
std::vector<Piece> Pieces(const BYTE* data, size_t size) {
    std::vector<Piece> pieces;
    size_t pos = 0;
    while (pos + 2 <= size) {
        const size_t length = static_cast<size_t>(data[pos]) << 8 | data[pos + 1];
        pos += 2;
        // Compared with what remains, so pos never passes size and the subtraction cannot wrap.
        const size_t take = length < size - pos ? length : size - pos;
        pieces.emplace_back(data + pos, data + pos + take);
        pos += take;
    }
    return pieces;
}

// Works in two passes over the same track object: the first feeds tags until the reader decides,
// the second describes every piece, including those the first never reached.
std::string RunTrack(const BYTE* data, size_t size) {
    const std::vector<Piece> pieces = Pieces(data, size);
    CExAudioTrack track;
    // The starting value stands for an input without pieces, which then passes the result check
    // below.
    HRESULT hr = S_FORMAT_INCOMPLETE;
    for (const Piece& p : pieces) {
        hr = track.ReadTag(p.data(), p.size());
        if (hr != S_FORMAT_INCOMPLETE) break;
    }
    if (hr != S_OK && hr != S_FORMAT_INCOMPLETE && hr != VFW_E_UNSUPPORTED_AUDIO)
        return "track reader: undocumented result";
    // A refusal must come with a recorded reason in Gap().
    if (hr == VFW_E_UNSUPPORTED_AUDIO && track.Gap().reason == FlvNoPinReason::kNone)
        return "a refusal without a reason";
    if (track.Tracks().size() > 256) return "more tracks than ids";
    for (const Piece& p : pieces) {
        FlvTagSample s;
        track.DescribeTag(p.data(), p.size(), &s);
        // The signs are tested before the cast, as a negative leftOut would turn into a huge
        // size_t.
        if (s.deliver && (s.leftOut < 0 || s.length < 0 || static_cast<size_t>(s.leftOut) + s.length > p.size())) {
            return "a sample outside its payload";
        }
        // The offset is in units of 100 ns, so 10000 is one full millisecond and 9999 the largest
        // value allowed.
        if (s.timeOffset < 0 || s.timeOffset >= 10000) return "a ModEx offset of a millisecond or more";
        ExTrack found;
        // found is read only after S_OK, the right side of the && being skipped otherwise.
        if (track.FindSequenceStart(p.data(), p.size(), &found) == S_OK && found.offset + found.size > p.size()) {
            return "a SequenceStart outside its payload";
        }
    }
    return "";
}

}  // namespace

std::string RunExAudioInput(const uint8_t* data, size_t size) {
    if (size == 0) return "";
    const Piece bytes(data + 1, data + size);
    // A first byte of 6 leaves 2 and picks the AC-3 reader.
    switch (data[0] % 4) {
    case 0:
        return RunOpus(bytes);
    case 1:
        return RunFlac(bytes);
    case 2:
        return RunAc3(bytes);
    default:
        return RunTrack(bytes.data(), bytes.size());
    }
}
