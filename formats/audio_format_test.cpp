/*
 * Exercises CFlvAudioFormat by handing it synthetic FLV audio tags and checking the descriptor,
 * the media type and the tag description that come out. Most tests follow one path: a helper
 * builds the payload bytes, ReadFormat parses them as a file's first audio tag, and the accessors
 * or GetMediaType show the result. The descriptor keeps state between calls, so a new object is
 * used where cases must not affect each other, and one is reused on purpose where a later read has
 * to replace or keep earlier values. The tag's declared data size and the bytes actually supplied
 * are separate inputs, which lets the tests tell a malformed tag from one cut by the end of the
 * file.
 */
#include "formats/audio_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "com/media_type.h"
#include "tests/support/flv_writer.h"
#include "tests/support/trace_capture.h"

namespace {

// Fields other than the type and data size stay zero. The tag duration is no part of the header
// here; it goes to ReadFormat as its own argument.
FlvTagHeader AudioHeader(DWORD dataSize) {
    FlvTagHeader header = {};
    header.tagType = kFlvTagAudio;
    header.dataSize = dataSize;
    return header;
}

// Reads the format of payload as the first audio tag of a file, with the tag's data
// size (the payload's size unless given; the bytes given are the payload's, no more
// than the data size) and the given tag duration.
HRESULT ReadFormat(CFlvAudioFormat& audio, const Bytes& payload, DWORD durationMs = 0,
                   std::optional<DWORD> dataSize = {}) {
    const FlvTagHeader header = AudioHeader(dataSize.value_or(static_cast<DWORD>(payload.size())));
    // Taking the smaller of the two keeps the size within the real buffer when a case declares a
    // huge tag, and within the tag when it declares a short one: a 5-byte payload with data size 1
    // hands over 1 byte.
    const size_t given = payload.size() < header.dataSize ? payload.size() : header.dataSize;
    return audio.ReadFormat(header, payload.data(), given, durationMs);
}

// Five bytes in all: the audio byte 0x2F (format 2, rate code 3, 16 bits, stereo) and the 4-byte
// MPEG header, with no frame data behind it.
Bytes Mpeg(const MpegHeader& h) { return AudioPayload(AudioTagByte(2, 3, true, true), MpegAudioHeader(h)); }

// nBlockSize is one frame's length in bytes: 1152 samples a frame in MPEG-1, 576 in
// MPEG-2 and 2.5, each sample's share of the bitrate in use (the header's, or the
// one measured over the first tag).
struct BlockSizeCase {
    // Becomes the suffix of the generated test's name, so it has to be unique in the suite and
    // made of letters, digits and underscores.
    const char* name;
    MpegHeader header;
    // Counts the audio byte, which the bitrate measurement leaves out: 105 stands for 104 bytes of
    // MPEG data.
    DWORD dataSize;
    // With 0 nothing can be measured and the bitrate from the header's table stays in use.
    DWORD durationMs;
    WORD blockSize;
};

class Layer3BlockSizeTest : public ::testing::TestWithParam<BlockSizeCase> {};

TEST_P(Layer3BlockSizeTest, IsOneFramesBytes) {
    CFlvAudioFormat audio;
    ASSERT_EQ(S_OK, ReadFormat(audio, Mpeg(GetParam().header), GetParam().durationMs, GetParam().dataSize));
    MPEGLAYER3WAVEFORMAT l3;
    // The descriptor stores every MPEG format in one MPEG1WAVEFORMAT, whose first 30 bytes hold
    // the Layer III structure. Copying them out gives a properly typed object without reading the
    // storage through a cast pointer.
    std::memcpy(&l3, &audio.WaveFormat(), sizeof l3);
    EXPECT_EQ(GetParam().blockSize, l3.nBlockSize);
    EXPECT_EQ(1, l3.nFramesPerBlock);
}

MpegHeader Layer3(DWORD sync, DWORD id, DWORD bitrateIndex, DWORD rateIndex) {
    MpegHeader h;
    h.sync = sync;
    h.id = id;
    h.bitrateIndex = bitrateIndex;
    h.rateIndex = rateIndex;
    return h;
}

// Block sizes are rounded down: 144 x 128000 / 44100 is 417.9, giving 417. The measured cases come
// from data size and duration, 104 x 8000 / 26 = 32000 and 156 x 8000 / 52 = 24000 bit/s. An
// unknown bitrate would give 0 bytes and is raised to 1. The huge one gives about 7 million bytes,
// more than the WORD field can hold, so it stops at 0xFFFF instead of wrapping.
INSTANTIATE_TEST_SUITE_P(
    Versions, Layer3BlockSizeTest,
    ::testing::Values(BlockSizeCase{"Mpeg1At44100", Layer3(0xFFF, 1, 9, 0), 5, 0, 417},  // 144 x 128000 / 44100
                      BlockSizeCase{"Mpeg1At48000", Layer3(0xFFF, 1, 5, 1), 5, 0, 192},  // 144 x 64000 / 48000
                      // MPEG-2 at 22050 Hz, 32 kbit/s measured over the tag: 72 x 32000 / 22050.
                      BlockSizeCase{"Mpeg2At22050", Layer3(0xFFF, 0, 4, 0), 105, 26, 104},
                      // MPEG 2.5 at 11025 Hz, 24 kbit/s measured: 72 x 24000 / 11025.
                      BlockSizeCase{"Mpeg25At11025", Layer3(0xFFE, 0, 2, 0), 157, 52, 156},
                      BlockSizeCase{"FreeFormatUnknownBitrate", Layer3(0xFFF, 1, 0, 0), 5, 0, 1},
                      BlockSizeCase{"HugeMeasuredBitrateIsBounded", Layer3(0xFFF, 1, 9, 0), 0xFFFFFF, 1, 0xFFFF}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioFormatTest, PcmLittleEndian44100Mono16) {
    CFlvAudioFormat audio;
    // 0x3E splits into format 3, rate code 3 (44100 Hz), size bit 1 (16 bits) and channel bit 0
    // (mono). One sample is therefore 2 bytes and one second 88200.
    ASSERT_EQ(S_OK, ReadFormat(audio, AudioPayload(0x3E, Bytes(16))));
    const WAVEFORMATEX& wfx = audio.WaveFormat().wfx;
    EXPECT_EQ(3, audio.SoundFormat());
    EXPECT_EQ(WAVE_FORMAT_PCM, wfx.wFormatTag);
    EXPECT_EQ(1, wfx.nChannels);
    EXPECT_EQ(44100u, wfx.nSamplesPerSec);
    EXPECT_EQ(16, wfx.wBitsPerSample);
    EXPECT_EQ(2, wfx.nBlockAlign);
    EXPECT_EQ(88200u, wfx.nAvgBytesPerSec);
    EXPECT_EQ(0, wfx.cbSize);
    EXPECT_EQ(88200, audio.MaxSampleSize());

    AM_MEDIA_TYPE mt = {};
    ASSERT_EQ(S_OK, audio.GetMediaType(0, &mt));
    EXPECT_TRUE(mt.majortype == MEDIATYPE_Audio);
    EXPECT_TRUE(mt.subtype == MEDIASUBTYPE_PCM);
    EXPECT_TRUE(mt.formattype == FORMAT_WaveFormatEx);
    EXPECT_EQ(TRUE, mt.bFixedSizeSamples);
    EXPECT_EQ(FALSE, mt.bTemporalCompression);
    // The sample size is a full second of audio, the same value as MaxSampleSize, and not the
    // 2-byte block.
    EXPECT_EQ(88200u, mt.lSampleSize);
    EXPECT_EQ(nullptr, mt.pUnk);
    ASSERT_EQ(18u, mt.cbFormat);
    EXPECT_EQ(0, std::memcmp(mt.pbFormat, &wfx, 18));
    // GetMediaType allocates the format block with the COM task allocator and the caller owns it,
    // so each successful call on a plain AM_MEDIA_TYPE needs this release.
    CoTaskMemFree(mt.pbFormat);
}

struct PcmCase {
    // Low four bits: rate code (2), sample size (1), channels (1). For example 0x0B is format 0,
    // rate code 2 (22050 Hz), 16 bits, stereo, so 22050 x 2 x 2 = 88200 bytes a second.
    BYTE tagByte;
    WORD channels;
    DWORD rate;
    WORD bits;
    DWORD avgBytes;
};

TEST(AudioFormatTest, PcmRatesSizesAndChannels) {
    const PcmCase cases[] = {
        {0x02, 1, 5512, 16, 11024},  // platform order, rate code 0
        {0x05, 2, 11025, 8, 22050}, {0x0B, 2, 22050, 16, 88200}, {0x30, 1, 5512, 8, 5512}, {0x3F, 2, 44100, 16, 176400},
    };
    for (const PcmCase& c : cases) {
        CFlvAudioFormat audio;
        ASSERT_EQ(S_OK, ReadFormat(audio, AudioPayload(c.tagByte)));
        const WAVEFORMATEX& wfx = audio.WaveFormat().wfx;
        EXPECT_EQ(c.channels, wfx.nChannels) << std::hex << int(c.tagByte);
        EXPECT_EQ(c.rate, wfx.nSamplesPerSec);
        EXPECT_EQ(c.bits, wfx.wBitsPerSample);
        EXPECT_EQ(c.avgBytes, wfx.nAvgBytesPerSec);
        EXPECT_EQ(c.channels * c.bits / 8, wfx.nBlockAlign);
    }
}

TEST(AudioFormatTest, UnsupportedSoundFormats) {
    for (BYTE format : {1, 4, 5, 6, 7, 8, 11, 14, 15}) {
        CFlvAudioFormat audio;
        EXPECT_EQ(VFW_E_UNSUPPORTED_AUDIO, ReadFormat(audio, AudioPayload(AudioTagByte(format, 3, true, true))));
        // The format code is stored even though the read fails, so a caller can still tell which
        // codec was refused.
        EXPECT_EQ(format, audio.SoundFormat());
        AM_MEDIA_TYPE mt = {};
        // A marker value: if it is still 77 after the failed call, GetMediaType left the caller's
        // structure alone.
        mt.lSampleSize = 77;
        EXPECT_EQ(VFW_E_UNSUPPORTED_AUDIO, audio.GetMediaType(0, &mt));
        EXPECT_EQ(77u, mt.lSampleSize);
    }
    CFlvAudioFormat fresh;
    AM_MEDIA_TYPE mt = {};
    EXPECT_EQ(VFW_E_UNSUPPORTED_AUDIO, fresh.GetMediaType(0, &mt));
    // The index is judged before the format, so index 1 ends the enumeration even on a descriptor
    // that has read nothing, while index 0 reports the unsupported format.
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, fresh.GetMediaType(1, &mt));
}

TEST(AudioFormatTest, Mp3Layer3WithoutDuration) {
    CTraceCapture trace;
    CFlvAudioFormat audio;
    const Bytes payload = Cat({{0x2F}, {0xFF, 0xFB, 0x90, 0x64}});
    ASSERT_EQ(payload, Mpeg(MpegHeader{}));
    // No duration is passed, so the header's table value of 128000 bit/s stands: 16000 bytes a
    // second, and no correction is traced.
    ASSERT_EQ(S_OK, ReadFormat(audio, payload));
    const WAVEFORMATEX& wfx = audio.WaveFormat().wfx;
    EXPECT_EQ(WAVE_FORMAT_MPEGLAYER3, wfx.wFormatTag);
    EXPECT_EQ(2, wfx.nChannels);
    EXPECT_EQ(44100u, wfx.nSamplesPerSec);
    EXPECT_EQ(16000u, wfx.nAvgBytesPerSec);
    EXPECT_EQ(1, wfx.nBlockAlign);
    EXPECT_EQ(0, wfx.wBitsPerSample);
    EXPECT_EQ(12, wfx.cbSize);
    MPEGLAYER3WAVEFORMAT l3;
    std::memcpy(&l3, &audio.WaveFormat(), sizeof l3);
    EXPECT_EQ(MPEGLAYER3_ID_MPEG, l3.wID);
    EXPECT_EQ(MPEGLAYER3_FLAG_PADDING_OFF, l3.fdwFlags);
    EXPECT_EQ(417, l3.nBlockSize);  // 144 x 128000 / 44100: one frame's bytes
    EXPECT_EQ(1, l3.nFramesPerBlock);
    EXPECT_EQ(1393, l3.nCodecDelay);
    EXPECT_TRUE(trace.Texts().empty());
    EXPECT_EQ(16000, audio.MaxSampleSize());

    AM_MEDIA_TYPE mt = {};
    ASSERT_EQ(S_OK, audio.GetMediaType(0, &mt));
    EXPECT_TRUE(mt.subtype == FourccGuid(0x55));
    EXPECT_EQ(TRUE, mt.bTemporalCompression);
    EXPECT_EQ(TRUE, mt.bFixedSizeSamples);
    // Compressed audio is declared as fixed-size samples of 1 byte, in line with nBlockAlign 1,
    // unlike PCM with its second of data.
    EXPECT_EQ(1u, mt.lSampleSize);
    ASSERT_EQ(30u, mt.cbFormat);
    EXPECT_EQ(0, std::memcmp(mt.pbFormat, &l3, 30));
    CoTaskMemFree(mt.pbFormat);
}

TEST(AudioFormatTest, Mp3Layer3BitrateIsMeasuredFromTheTag) {
    CTraceCapture trace;
    CFlvAudioFormat audio;
    ASSERT_EQ(S_OK, ReadFormat(audio, Mp3Frame(MpegHeader{}, 417), 26));
    // The 418-byte payload counts without its audio byte; including it would give 418 x 8000 / 26
    // = 128615 bit/s. The division rounds down, and 128307 / 8 gives 16038.
    EXPECT_EQ(16038u, audio.WaveFormat().wfx.nAvgBytesPerSec);  // 417 x 8000 / 26 = 128307
    EXPECT_EQ((std::vector<std::string>{
                  "\n(FLVDmx)ReadMpeg1AudioHeader: bitrate was corrected from 128000bps to 128307bps!"}),
              trace.Texts());

    // The same bitrate measured: no further trace.
    ASSERT_EQ(S_OK, ReadFormat(audio, Mp3Frame(MpegHeader{}, 416), 26));  // 416 x 8000 / 26 = 128000
    EXPECT_EQ(16000u, audio.WaveFormat().wfx.nAvgBytesPerSec);
    EXPECT_EQ(1u, trace.Texts().size());
}

TEST(AudioFormatTest, Mp3MeasuredBitrateCannotWrapOrGoNegative) {
    CFlvAudioFormat audio;
    // 0xFFFFFF bytes in 1 ms: 134 Gbit/s in 64 bits, kept to 0x7FFFFFFF.
    ASSERT_EQ(S_OK, ReadFormat(audio, Mp3Frame(MpegHeader{}, 8), 1, 0xFFFFFF));
    EXPECT_EQ(0x7FFFFFFFu / 8, audio.WaveFormat().wfx.nAvgBytesPerSec);
    // The byte rate of 268435455 is far above the limit, and MaxSampleSize caps it while the wave
    // format keeps the full value.
    EXPECT_EQ(kFlvMaxSampleSize, audio.MaxSampleSize());
    // 600000 bytes in 1 ms wraps 32-bit arithmetic; measured in 64 bits it is exact.
    ASSERT_EQ(S_OK, ReadFormat(audio, Mp3Frame(MpegHeader{}, 8), 1000, 600001));
    // The duration passed is 1000 ms. The product 600000 x 8000 = 4800000000 exceeds 32 bits
    // before the division brings it down to 4800000 bit/s, so the intermediate value needs the
    // wider type.
    EXPECT_EQ(4800000u / 8, audio.WaveFormat().wfx.nAvgBytesPerSec);
    EXPECT_GT(audio.MaxSampleSize(), 0);
}

TEST(AudioFormatTest, Mp3Layer2) {
    CFlvAudioFormat audio;
    const Bytes payload = Cat({{0x2F}, {0xFF, 0xFD, 0xA4, 0x04}});
    // 0xFD selects Layer II, and 0xA4 holds bitrate index 10 (192 kbit/s) and rate index 1 (48000
    // Hz). Measuring the 4 bytes over 26 ms would give 1230 bit/s, so the 192000 expected below
    // also proves that the duration is ignored.
    ASSERT_EQ(S_OK, ReadFormat(audio, payload, 26));  // the duration matters only for Layer III
    const MPEG1WAVEFORMAT& w = audio.WaveFormat();
    EXPECT_EQ(WAVE_FORMAT_MPEG, w.wfx.wFormatTag);
    EXPECT_EQ(2, w.wfx.nChannels);
    EXPECT_EQ(48000u, w.wfx.nSamplesPerSec);
    EXPECT_EQ(24000u, w.wfx.nAvgBytesPerSec);
    // 144 x 192000 / 48000, the bytes of one Layer II frame.
    EXPECT_EQ(576, w.wfx.nBlockAlign);
    EXPECT_EQ(0, w.wfx.wBitsPerSample);
    EXPECT_EQ(22, w.wfx.cbSize);
    EXPECT_EQ(ACM_MPEG_LAYER2, w.fwHeadLayer);
    EXPECT_EQ(192000u, w.dwHeadBitrate);
    EXPECT_EQ(ACM_MPEG_STEREO, w.fwHeadMode);
    EXPECT_EQ(1, w.fwHeadModeExt);
    EXPECT_EQ(0, w.wHeadEmphasis);
    // ACM_MPEG_ID_MPEG1 (0x10), ACM_MPEG_PROTECTIONBIT (0x08) and ACM_MPEG_ORIGINALHOME (0x04),
    // each copied from its header bit.
    EXPECT_EQ(0x1C, w.fwHeadFlags);
    EXPECT_EQ(0u, w.dwPTSLow);
    EXPECT_EQ(0u, w.dwPTSHigh);

    AM_MEDIA_TYPE mt = {};
    ASSERT_EQ(S_OK, audio.GetMediaType(0, &mt));
    EXPECT_TRUE(mt.subtype == MEDIASUBTYPE_MPEG1AudioPayload);
    EXPECT_EQ(TRUE, mt.bTemporalCompression);
    EXPECT_EQ(1u, mt.lSampleSize);
    ASSERT_EQ(40u, mt.cbFormat);
    EXPECT_EQ(0, std::memcmp(mt.pbFormat, &w, 40));
    CoTaskMemFree(mt.pbFormat);
}

TEST(AudioFormatTest, Mp3Layer1AndHeaderFlags) {
    MpegHeader h;
    h.layerCode = 3;      // Layer I
    h.bitrateIndex = 12;  // 384 kbit/s
    h.rateIndex = 2;      // 32000 Hz
    h.mode = 3;           // single channel
    h.modeExtension = 3;
    h.protection = 0;
    h.privateBit = 1;
    h.copyright = 1;
    h.original = 0;
    h.emphasis = 3;
    CFlvAudioFormat audio;
    ASSERT_EQ(S_OK, ReadFormat(audio, Mpeg(h)));
    const MPEG1WAVEFORMAT& w = audio.WaveFormat();
    EXPECT_EQ(WAVE_FORMAT_MPEG, w.wfx.wFormatTag);
    EXPECT_EQ(1, w.wfx.nChannels);
    EXPECT_EQ(32000u, w.wfx.nSamplesPerSec);
    EXPECT_EQ(ACM_MPEG_LAYER1, w.fwHeadLayer);
    EXPECT_EQ(384000u, w.dwHeadBitrate);
    EXPECT_EQ((384000u * 12 / 32000) * 4, w.wfx.nBlockAlign);
    EXPECT_EQ(ACM_MPEG_SINGLECHANNEL, w.fwHeadMode);
    // The field is a bit mask, so the header's mode extension 3 turns into 1 << 3.
    EXPECT_EQ(8, w.fwHeadModeExt);
    EXPECT_EQ(3, w.wHeadEmphasis);
    EXPECT_EQ(ACM_MPEG_ID_MPEG1 | ACM_MPEG_COPYRIGHT | ACM_MPEG_PRIVATEBIT, w.fwHeadFlags);
}

TEST(AudioFormatTest, FreeFormatGivesZeroBitrate) {
    MpegHeader h;
    h.layerCode = 2;
    h.bitrateIndex = 0;
    CFlvAudioFormat audio;
    ASSERT_EQ(S_OK, ReadFormat(audio, Mpeg(h)));
    EXPECT_EQ(0u, audio.WaveFormat().dwHeadBitrate);
    EXPECT_EQ(0u, audio.WaveFormat().wfx.nAvgBytesPerSec);
    // Kept at 1 when the frame length is unknown; a block alignment of 0 would break code that
    // divides by it.
    EXPECT_EQ(1, audio.WaveFormat().wfx.nBlockAlign);
    EXPECT_EQ(0, audio.MaxSampleSize());

    // Switches the same object to Layer III. With a duration of 0 there is nothing to measure
    // either, so the unknown bitrate stays 0.
    h.layerCode = 1;
    ASSERT_EQ(S_OK, ReadFormat(audio, Mpeg(h), 0));
    EXPECT_EQ(0u, audio.WaveFormat().wfx.nAvgBytesPerSec);
}

struct RateCase {
    const char* name;
    // Given as 12 bits, the lowest of which doubles as a version bit: with id 0, 0xFFF means
    // MPEG-2 and 0xFFE means MPEG 2.5.
    DWORD sync;
    DWORD id;
    DWORD rateIndex;
    DWORD expected;
};

class MpegRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(MpegRateTest, SamplingRates) {
    MpegHeader h;
    h.sync = GetParam().sync;
    h.id = GetParam().id;
    h.rateIndex = GetParam().rateIndex;
    CFlvAudioFormat audio;
    ASSERT_EQ(S_OK, ReadFormat(audio, Mpeg(h)));
    EXPECT_EQ(GetParam().expected, audio.WaveFormat().wfx.nSamplesPerSec);
    EXPECT_EQ(16000u, audio.WaveFormat().wfx.nAvgBytesPerSec);  // the MPEG-1 Layer III table for every ID
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MpegRateTest,
    ::testing::Values(RateCase{"Mpeg1_0", 0xFFF, 1, 0, 44100}, RateCase{"Mpeg1_1", 0xFFF, 1, 1, 48000},
                      RateCase{"Mpeg1_2", 0xFFF, 1, 2, 32000}, RateCase{"Mpeg2_0", 0xFFF, 0, 0, 22050},
                      RateCase{"Mpeg2_1", 0xFFF, 0, 1, 24000}, RateCase{"Mpeg2_2", 0xFFF, 0, 2, 16000},
                      RateCase{"Mpeg25_0", 0xFFE, 0, 0, 11025}, RateCase{"Mpeg25_1", 0xFFE, 0, 1, 12000},
                      RateCase{"Mpeg25_2", 0xFFE, 0, 2, 8000},
                      // The last sync bit alone, with ID 1, changes nothing.
                      RateCase{"LastSyncBitWithId1", 0xFFE, 1, 0, 44100},
                      // No sync search: a header without sync is read as it is.
                      RateCase{"NoSyncWord", 0x001, 1, 1, 48000}),
    [](const auto& info) { return info.param.name; });

TEST(AudioFormatTest, ReservedValuesAndShortPayloadsAreIncomplete) {
    MpegHeader layer0;
    layer0.layerCode = 0;
    MpegHeader bitrate15;
    bitrate15.bitrateIndex = 15;
    MpegHeader rate3;
    rate3.rateIndex = 3;
    const Bytes full = Mpeg(MpegHeader{});
    // Three headers with a reserved layer, bitrate index or rate index, then a payload one byte
    // short of the header and one with the audio byte alone. In each the tag itself lacks a usable
    // header, which is reported as incomplete, not as an error.
    for (const Bytes& payload :
         {Mpeg(layer0), Mpeg(bitrate15), Mpeg(rate3), Bytes(full.begin(), full.begin() + 4), Bytes{0x2F}}) {
        CFlvAudioFormat audio;
        EXPECT_EQ(S_FORMAT_INCOMPLETE, ReadFormat(audio, payload));
        EXPECT_EQ(2, audio.SoundFormat());
    }
    // A tag whose data size is 0: no MPEG header to read.
    CFlvAudioFormat audio;
    EXPECT_EQ(S_FORMAT_INCOMPLETE, ReadFormat(audio, full, 0, 1));
}

TEST(AudioFormatTest, PayloadsCutByTheEndOfTheFileAreShortReads) {
    CFlvAudioFormat audio;
    const Bytes bytes = {0x2F, 0xFF, 0xFB};
    EXPECT_EQ(E_POINTER, audio.ReadFormat(AudioHeader(5), nullptr, 3, 0));
    // The tag declares 5 bytes but 3 are there, so this is a short read, S_FALSE, and not
    // S_FORMAT_INCOMPLETE as for a tag whose own data size is too small.
    EXPECT_EQ(S_FALSE, audio.ReadFormat(AudioHeader(5), bytes.data(), 3, 0));  // the header runs past the end
    EXPECT_EQ(S_FALSE, audio.ReadFormat(AudioHeader(5), bytes.data(), 0, 0));  // the tag byte too
    // An empty payload has no audio byte.
    CFlvAudioFormat empty;
    EXPECT_EQ(S_FORMAT_INCOMPLETE, empty.ReadFormat(AudioHeader(0), bytes.data(), 0, 0));
    EXPECT_EQ(-1, empty.SoundFormat());
}

TEST(AudioFormatTest, FormatBytesHoldTheHeaderOrConfig) {
    const Bytes mp3 = Mp3Frame(MpegHeader{}, 417);
    const Bytes aac = AacPayload(0, {0x12, 0x10});
    CFlvAudioFormat audio;
    // FormatBytes is asked again as bytes arrive: with none it wants the audio byte, and once that
    // shows MP3 it wants 5.
    EXPECT_EQ(1u, audio.FormatBytes(AudioHeader(418), mp3.data(), 0));
    EXPECT_EQ(5u, audio.FormatBytes(AudioHeader(418), mp3.data(), 1));
    // Five bytes suffice for the right bitrate, because the measurement uses the 418 from the
    // header and not the bytes in hand.
    ASSERT_EQ(S_OK, audio.ReadFormat(AudioHeader(418), mp3.data(), 5, 26));
    EXPECT_EQ(16038u, audio.WaveFormat().wfx.nAvgBytesPerSec);
    const BYTE pcm = AudioTagByte(3, 3, true, true);
    EXPECT_EQ(1u, audio.FormatBytes(AudioHeader(100), &pcm, 1));
    // AAC: the packet type, then the config of a config tag.
    EXPECT_EQ(2u, audio.FormatBytes(AudioHeader(4), aac.data(), 1));
    // The answer is an upper bound, not cut to this tag's 4 bytes.
    EXPECT_EQ(2u + kAacMaxConfigBytes, audio.FormatBytes(AudioHeader(4), aac.data(), 2));
    EXPECT_EQ(2u + kAacMaxConfigBytes, audio.FormatBytes(AudioHeader(2 + kAacMaxConfigBytes), aac.data(), 2));
    EXPECT_EQ(2u, audio.FormatBytes(AudioHeader(3 + kAacMaxConfigBytes), aac.data(), 2));  // refused unread
    const Bytes raw = AacPayload(1, Bytes(20));
    EXPECT_EQ(2u, audio.FormatBytes(AudioHeader(22), raw.data(), 2));
    CFlvAudioFormat tooLong;
    // For AAC the call succeeds even though the config is refused; the failure is kept in
    // AacStatus.
    ASSERT_EQ(S_OK, tooLong.ReadFormat(AudioHeader(3 + kAacMaxConfigBytes), aac.data(), 2, 0));
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, tooLong.AacStatus());
}

TEST(AudioFormatTest, TheMediaTypeFollowsTheSoundFormatOfTheLastRead) {
    CFlvAudioFormat audio;
    ASSERT_EQ(S_OK, ReadFormat(audio, AudioPayload(0x3E)));
    // An MP3 read that ends early leaves the PCM format tag: not Layer I or II, so
    // the type offered is the Layer III one.
    ASSERT_EQ(S_FORMAT_INCOMPLETE, ReadFormat(audio, Bytes{0x2E}));
    AM_MEDIA_TYPE mt = {};
    ASSERT_EQ(S_OK, audio.GetMediaType(0, &mt));
    EXPECT_TRUE(mt.subtype == FourccGuid(WAVE_FORMAT_MPEGLAYER3));
    EXPECT_EQ(30u, mt.cbFormat);
    CoTaskMemFree(mt.pbFormat);
    audio.Reset();
    EXPECT_EQ(-1, audio.SoundFormat());
    EXPECT_EQ(0, audio.MaxSampleSize());
    EXPECT_EQ(8, audio.StreamTagType());
}

TEST(AudioFormatTest, AacMediaTypeCarriesTheConfigAfterTheWaveFormat) {
    // HE-AAC v2 over a 22050 Hz mono core: 44100 Hz stereo is put out; the FLV byte's
    // own rate and channel bits (11025 Hz mono here) are ignored.
    AacFields fields;
    fields.rate = 22050;
    fields.channelConfig = 1;
    fields.sbr = fields.ps = true;
    fields.extensionRate = 44100;
    fields.signalling = AacFields::Signalling::Explicit;
    const Bytes config = AacConfigBytes(fields);
    CFlvAudioFormat audio;
    // The 0x00 after the audio byte is the packet type that marks a config tag.
    ASSERT_EQ(S_OK, ReadFormat(audio, Cat({{AudioTagByte(10, 1, true, false), 0x00}, config})));
    EXPECT_TRUE(audio.IsAac());
    EXPECT_EQ(S_OK, audio.AacStatus());
    AM_MEDIA_TYPE mt = {};
    ASSERT_EQ(S_OK, audio.GetMediaType(0, &mt));
    EXPECT_TRUE(mt.majortype == MEDIATYPE_Audio);
    EXPECT_TRUE(mt.subtype == MEDIASUBTYPE_RAW_AAC1);
    EXPECT_TRUE(mt.subtype == FourccGuid(0x00FF));
    EXPECT_TRUE(mt.formattype == FORMAT_WaveFormatEx);
    EXPECT_EQ(FALSE, mt.bFixedSizeSamples);
    EXPECT_EQ(0u, mt.lSampleSize);
    ASSERT_EQ(18u + config.size(), mt.cbFormat);
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, mt.pbFormat, sizeof wfx);
    EXPECT_EQ(0x00FF, wfx.wFormatTag);
    EXPECT_EQ(2, wfx.nChannels);
    // The rate is the extension's 44100, not the core's 22050, and the channel count above is 2
    // because parametric stereo widens the mono core.
    EXPECT_EQ(44100u, wfx.nSamplesPerSec);
    EXPECT_EQ(config.size(), wfx.cbSize);
    EXPECT_EQ(config, Bytes(mt.pbFormat + 18, mt.pbFormat + mt.cbFormat));
    CoTaskMemFree(mt.pbFormat);
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, audio.GetMediaType(1, &mt));
    EXPECT_EQ(6144, audio.MaxSampleSize());
}

TEST(AudioFormatTest, AacWithoutAUsableConfigHasNoMediaType) {
    const Bytes cases[] = {
        AacPayload(1, Bytes(20)),          // a raw frame first
        AacPayload(0),                     // a config tag without config bytes
        AacPayload(0, {0x12}),             // a cut config
        AacPayload(0, Bytes(1025, 0x12)),  // longer than any real config
        Bytes{AudioTagByte(10, 3, true, true)},
    };
    for (const Bytes& payload : cases) {
        CFlvAudioFormat audio;
        CTraceCapture trace;
        EXPECT_EQ(S_OK, ReadFormat(audio, payload));  // the scan goes on
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, audio.AacStatus());
        AM_MEDIA_TYPE mt = {};
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, audio.GetMediaType(0, &mt));
        std::string texts;
        for (const std::string& t : trace.Texts()) texts += t;
        EXPECT_NE(std::string::npos, texts.find("AAC config")) << texts;
    }
    // A config tag cut by the end of the file gives no config either.
    const Bytes config = AacPayload(0, {0x12, 0x10});
    // One byte leaves even the packet type missing; three leave the config a byte short.
    for (size_t given : {size_t{1}, config.size() - 1}) {
        CFlvAudioFormat audio;
        EXPECT_EQ(S_OK, audio.ReadFormat(AudioHeader(4), config.data(), given, 0));
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, audio.AacStatus());
        audio.Reset();
        EXPECT_EQ(S_OK, audio.AacStatus());
        EXPECT_FALSE(audio.IsAac());
    }
}

TEST(AudioFormatTest, OnlyAacRawFramesAreDeliveredLessTheirTwoHeaderBytes) {
    struct Case {
        const char* name;
        Bytes first;
        Bytes tag;
        bool deliver;
        LONG leftOut;
        bool describesFormat;
    };
    const Case cases[] = {
        {"Mp3", Mp3Frame(MpegHeader{}), Mp3Frame(MpegHeader{}), true, 1, false},
        {"AacRaw", AacPayload(0, {0x12, 0x10}), AacPayload(1, Bytes(20)), true, 2, false},
        {"AacConfig", AacPayload(0, {0x12, 0x10}), AacPayload(0, {0x12, 0x10}), false, 2, true},
        {"AacOtherType", AacPayload(0, {0x12, 0x10}), AacPayload(2, Bytes(4)), false, 2, false},
        {"AacOneByte", AacPayload(0, {0x12, 0x10}), Bytes{AudioTagByte(10, 3, true, true)}, false, 2, false},
        {"AacEmpty", AacPayload(0, {0x12, 0x10}), Bytes{}, false, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFlvAudioFormat audio;
        // The format has to be read first, since TagBytes and DescribeTag depend on the stored
        // sound format.
        ReadFormat(audio, c.first);
        EXPECT_EQ(audio.IsAac() ? 2u : 0u, audio.TagBytes());
        // Passes no more than TagBytes asks for, so the description has to work without the frame
        // data. For MP3 that is zero bytes, yet the audio byte still counts as left out.
        const size_t given = audio.TagBytes() < c.tag.size() ? audio.TagBytes() : c.tag.size();
        FlvTagSample sample;
        ASSERT_EQ(S_OK, audio.DescribeTag(AudioHeader(static_cast<DWORD>(c.tag.size())), c.tag.data(), given, &sample));
        EXPECT_EQ(c.deliver, sample.deliver);
        EXPECT_EQ(c.describesFormat, sample.describesFormat);
        EXPECT_EQ(c.leftOut, sample.leftOut);
        EXPECT_EQ(0, sample.compositionMs);
    }
}

// A config met after the first gives the type a file that began with it would have,
// and changes nothing of the descriptor.
TEST(AudioFormatTest, ALaterAacConfigGivesItsOwnMediaType) {
    CFlvAudioFormat audio;
    ASSERT_EQ(S_OK, ReadFormat(audio, AacPayload(0, AacConfigBytes())));  // 44100 Hz stereo
    CDmxMediaType first;
    ASSERT_EQ(S_OK, audio.GetMediaType(0, &first));

    AacFields mono;
    mono.rate = 22050;
    mono.channelConfig = 1;
    const Bytes later = AacPayload(0, AacConfigBytes(mono));
    CDmxMediaType type;
    ASSERT_EQ(S_OK,
              audio.MediaTypeOfTag(AudioHeader(static_cast<DWORD>(later.size())), later.data(), later.size(), &type));
    // A second descriptor that starts with the later config supplies the expected type, so the
    // test need not spell out its fields.
    CFlvAudioFormat fresh;
    ASSERT_EQ(S_OK, ReadFormat(fresh, later));
    CDmxMediaType expected;
    ASSERT_EQ(S_OK, fresh.GetMediaType(0, &expected));
    EXPECT_TRUE(DmxMediaTypesEqual(&expected, &type));
    EXPECT_FALSE(DmxMediaTypesEqual(&first, &type));
    CDmxMediaType again;
    ASSERT_EQ(S_OK, audio.GetMediaType(0, &again));
    EXPECT_TRUE(DmxMediaTypesEqual(&first, &again));

    // A raw frame, a cut config or another codec give no type.
    const Bytes raw = AacPayload(1, Bytes(8));
    CDmxMediaType none;
    EXPECT_NE(S_OK, audio.MediaTypeOfTag(AudioHeader(static_cast<DWORD>(raw.size())), raw.data(), raw.size(), &none));
    // Three bytes hold the audio byte, the packet type and half of the config.
    EXPECT_NE(S_OK, audio.MediaTypeOfTag(AudioHeader(static_cast<DWORD>(later.size())), later.data(), 3, &none));
    CFlvAudioFormat mp3;
    ASSERT_EQ(S_OK, ReadFormat(mp3, Mpeg(MpegHeader{})));
    const Bytes frame = Mpeg(MpegHeader{});
    EXPECT_EQ(E_NOTIMPL, mp3.MediaTypeOfTag(AudioHeader(5), frame.data(), frame.size(), &none));
}

}  // namespace
