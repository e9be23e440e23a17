// End to end over the crafted Enhanced FLV files (tests/media/crafted, made by its
// make_crafted.sh from encoders' packets): the pin delivers exactly the encoder's
// packets of the track it carries (NAME.samples.csv: start, size, key flag, SHA-256
// of the bytes) and has the media type of that codec.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "com/live_objects.h"
#include "com/media_type.h"
#include "demux/dmx_output_pin.h"
#include "formats/stream_format.h"
#include "runtime/file_byte_source.h"
#include "tests/filter_support/dmx_graph.h"

namespace {

const std::filesystem::path kCrafted = std::filesystem::path(FLVDMX_MEDIA_DIR) / "crafted";

// One row of the CSV. The start is compared unconverted with the time the sink recorded, and the
// digest is lower-case hex because Sha256 writes it that way.
struct Expected {
    REFERENCE_TIME start;
    LONG size;
    bool key;
    std::string sha256;
};

// Rows are returned in file order, which the test takes as delivery order. A file that does not
// open gives an empty vector, which the test rejects before it builds a graph. A blank line or a
// heading row would make std::stoll throw, so the CSV must hold data rows alone.
std::vector<Expected> ReadSamples(const std::filesystem::path& csv) {
    std::vector<Expected> samples;
    std::ifstream in(csv);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string start, size, key;
        Expected e;
        std::getline(fields, start, ',');
        std::getline(fields, size, ',');
        std::getline(fields, key, ',');
        std::getline(fields, e.sha256, ',');
        e.start = std::stoll(start);
        e.size = std::stol(size);
        // Only the exact text "1" marks a key frame; any other text reads as false.
        e.key = key == "1";
        samples.push_back(e);
    }
    return samples;
}

// Hex digest of the bytes, two characters for each digest byte, so the 32 bytes of SHA-256 give 64
// characters.
std::string Sha256(const std::vector<BYTE>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // The high four bits come first: a digest byte 0x4f becomes "4" and then "f".
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// The file field is a stem that serves three times: for the .flv, for the .samples.csv and as the
// name of the test. The last three fields are read for audio pins only, so a video row leaves them
// 0.
struct CraftedCase {
    const char* file;
    const wchar_t* pin;
    GUID subtype;
    WORD formatTag;
    WORD channels;
    DWORD rate;
};

class CraftedMedia : public ::testing::TestWithParam<CraftedCase> {};

TEST_P(CraftedMedia, ThePinDeliversTheEncodersPackets) {
    const CraftedCase& c = GetParam();
    const std::filesystem::path file = kCrafted / (std::string(c.file) + ".flv");
    const std::vector<Expected> expected = ReadSamples(kCrafted / (std::string(c.file) + ".samples.csv"));
    ASSERT_FALSE(expected.empty());
    // Counted before the reader is opened, so that the comparison at the end covers the reader as
    // well as the graph.
    const LONG liveAtStart = DmxLiveObjectCount();
    CFileByteSource* reader = nullptr;
    ASSERT_EQ(S_OK, CFileByteSource::Open(file.string().c_str(), &reader));
    {
        // The graph lives in an inner block because its destructor stops streaming and releases
        // the filters, which has to happen before the live objects are counted again.
        CDmxGraph g(reader);
        ASSERT_EQ(S_OK, g.Connect());
        const bool video = std::wstring(c.pin) == L"Video";
        CSinkFilter* sink = video ? g.VideoSink() : g.AudioSink();
        ASSERT_NE(nullptr, sink);
        CDmxMediaType mt;
        ASSERT_EQ(S_OK, g.OutputPin(c.pin)->ConnectionMediaType(&mt));
        EXPECT_EQ(video ? MEDIATYPE_Video : MEDIATYPE_Audio, mt.majortype);
        EXPECT_EQ(c.subtype, mt.subtype);
        if (!video) {
            EXPECT_EQ(FORMAT_WaveFormatEx, mt.formattype);
            // This stops the test rather than just noting a failure, since the copy below would
            // read past a shorter format block.
            ASSERT_GE(mt.cbFormat, sizeof(WAVEFORMATEX));
            WAVEFORMATEX wfx;
            std::memcpy(&wfx, mt.pbFormat, sizeof wfx);
            EXPECT_EQ(c.formatTag, wfx.wFormatTag);
            EXPECT_EQ(c.channels, wfx.nChannels);
            EXPECT_EQ(c.rate, wfx.nSamplesPerSec);
            // The codec's extra bytes must fill the rest of the block exactly, with no slack and
            // nothing cut off.
            EXPECT_EQ(mt.cbFormat, sizeof(WAVEFORMATEX) + wfx.cbSize);
        }

        // Pausing is enough here: the sink receives the whole stream up to its end without the
        // graph being run.
        ASSERT_EQ(S_OK, g.graph->Pause());
        ASSERT_TRUE(sink->WaitForEndOfStream(kDmxWait));
        const std::vector<SinkSample> samples = sink->Samples();
        // Equal counts are required before the loop, which indexes both vectors with the same i.
        ASSERT_EQ(expected.size(), samples.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(expected[i].start, samples[i].start) << "sample " << i;
            EXPECT_EQ(expected[i].size, samples[i].size) << "sample " << i;
            EXPECT_EQ(expected[i].key, samples[i].syncPoint) << "sample " << i;
            // Checked before hashing, because a digest says nothing about a sample whose bytes the
            // sink did not keep.
            ASSERT_TRUE(samples[i].bytesKept) << "sample " << i;
            EXPECT_EQ(expected[i].sha256, Sha256(samples[i].bytes)) << "sample " << i;
        }
        EXPECT_EQ(0u, g.graph->CountEvents(EC_ERRORABORT));
    }
    // Gives back the reference that Open returned; without this the reader would still count as
    // live in the next line.
    reader->Release();
    EXPECT_EQ(liveAtStart, DmxLiveObjectCount());
}

const GUID kOpus = FourccGuid(WAVE_FORMAT_OPUS);
const GUID kFlac = FourccGuid(WAVE_FORMAT_FLAC);
const GUID kMp3 = FourccGuid(WAVE_FORMAT_MPEGLAYER3);

// Test names allow only letters, digits and underscores and must be unique, so the stems must be
// too. The eac3 row expects WAVE_FORMAT_UNKNOWN, so there only the subtype identifies the codec.
INSTANTIATE_TEST_SUITE_P(
    Files, CraftedMedia,
    ::testing::Values(CraftedCase{"opus", L"Audio", kOpus, WAVE_FORMAT_OPUS, 2, 48000},
                      CraftedCase{"flac", L"Audio", kFlac, WAVE_FORMAT_FLAC, 2, 48000},
                      CraftedCase{"ac3", L"Audio", MEDIASUBTYPE_DOLBY_AC3, WAVE_FORMAT_DVM, 2, 48000},
                      CraftedCase{"eac3", L"Audio", MFAudioFormat_Dolby_DDPlus, WAVE_FORMAT_UNKNOWN, 6, 48000},
                      CraftedCase{"aac_fourcc", L"Audio", MEDIASUBTYPE_RAW_AAC1, WAVE_FORMAT_RAW_AAC1, 2, 48000},
                      CraftedCase{"mp3_fourcc", L"Audio", kMp3, WAVE_FORMAT_MPEGLAYER3, 1, 48000},
                      CraftedCase{"multitrack_audio", L"Audio", kOpus, WAVE_FORMAT_OPUS, 2, 48000},
                      CraftedCase{"modex_ac3", L"Audio", MEDIASUBTYPE_DOLBY_AC3, WAVE_FORMAT_DVM, 2, 44100},
                      CraftedCase{"multitrack_video", L"Video", MEDIASUBTYPE_AVC1, 0, 0, 0}),
    [](const ::testing::TestParamInfo<CraftedCase>& info) { return std::string(info.param.file); });

}  // namespace
