// Scans every sample file of tests/media through the file byte source and compares
// what the scan and the format descriptors make of it with ffprobe's answers stored
// beside the file (tests/media/NAME.ffprobe.json, made by make_media.sh).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "flv/file_scan.h"
#include "formats/ex_video_config.h"
#include "runtime/file_byte_source.h"

namespace {

using nlohmann::json;

// Each name becomes one test case and picks both the recording and its stored ffprobe answers.
// ScanFile fills one Scanned, and the probe's stream entries then set the expectations: whether an
// entry exists must match the header flags, and its codec_name selects a branch in ExpectVideo or
// ExpectAudio. Those helpers ask the descriptors for media type 0, so they run only after the scan
// has filled them. The format block GetMediaType hands out belongs to the caller, which is why the
// branches end with CoTaskMemFree.
const char* const kFiles[] = {"h263_mp3",     "screen_pcm",     "h263_nellymoser", "mp3_11025", "audio_first",
                              "h264_aac",     "h264_nobframes", "h264_1080p",      "h264_mp3",  "h263_aac",
                              "aac_48k_mono", "aac_44k_stereo", "h264_5h",         "hevc_aac",  "hevc_nobframes",
                              "hevc_resize",  "hevc_hdr10",     "av1_aom",         "av1_svt",   "vp9"};

std::string MediaPath(const std::string& name) { return std::string(FLVDMX_MEDIA_DIR) + "/" + name; }

// Parses with exceptions off, so a missing or malformed file yields a discarded value instead of a
// throw. The caller has to check is_discarded() before it indexes the result.
json Probe(const std::string& name) {
    std::ifstream in(MediaPath(name + ".ffprobe.json"));
    return json::parse(in, nullptr, false);
}

// Returns the first match as a pointer into `probe`, which must therefore outlive it, or null when
// the file has no such stream.
const json* StreamOfType(const json& probe, const char* type) {
    for (const json& stream : probe["streams"]) {
        if (stream["codec_type"] == type) return &stream;
    }
    return nullptr;
}

// Takes ffprobe's fraction, which must contain the slash: "30000/1001" gives about 29.97. A zero
// denominator, as in "0/0", gives 0 instead of a division by zero, and ExpectVideo then rejects
// that rate.
double FrameRate(const std::string& ratio) {
    const auto slash = ratio.find('/');
    const double den = std::stod(ratio.substr(slash + 1));
    return den == 0 ? 0 : std::stod(ratio.substr(0, slash)) / den;
}

// The four targets one scan writes to; they are passed by address, so the object has to live
// through the scan and the checks after it.
struct Scanned {
    CTagLinkTable links;
    FlvFileInfo info = {};
    CFlvVideoFormat video;
    CFlvAudioFormat audio;
};

class MediaFormatsTest : public ::testing::TestWithParam<const char*> {};

// A failed ASSERT leaves only this helper, so the test still goes on to the audio and duration
// checks.
void ExpectVideo(const json& stream, Scanned& s) {
    AM_MEDIA_TYPE mt = {};
    const std::string codec = stream["codec_name"];
    // Handled before the frame rate is read, since no media type is expected here; the codec id
    // must still be known although the format is refused.
    if (codec == "flashsv") {
        EXPECT_EQ(3, s.video.CodecId());
        EXPECT_EQ(VFW_E_UNSUPPORTED_VIDEO, s.video.GetMediaType(0, &mt));
        return;
    }
    const double fps = FrameRate(stream["avg_frame_rate"]);
    ASSERT_GT(fps, 0);
    if (codec == "h264") {
        ASSERT_EQ(S_OK, s.video.GetMediaType(0, &mt));
        EXPECT_TRUE(mt.subtype == MEDIASUBTYPE_AVC1);
        // Fatal, because the cast below is valid only for this format type.
        ASSERT_TRUE(mt.formattype == FORMAT_MPEG2Video);
        const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
        EXPECT_EQ(stream["width"].get<LONG>(), info->hdr.bmiHeader.biWidth);
        EXPECT_EQ(stream["height"].get<LONG>(), info->hdr.bmiHeader.biHeight);
        // AvgTimePerFrame counts units of 100 ns: 25 fps gives 400000, with 1% or 4000 allowed
        // either way.
        EXPECT_NEAR(1e7 / fps, static_cast<double>(info->hdr.AvgTimePerFrame), 1e7 / fps * 0.01);
        EXPECT_EQ(4u, info->dwFlags);  // ffmpeg's NAL length size
        CoTaskMemFree(mt.pbFormat);
        return;
    }
    if (codec == "hevc") {
        ASSERT_EQ(S_OK, s.video.GetMediaType(0, &mt));
        EXPECT_TRUE(mt.subtype == FourccGuid(kSubtypeFourccHevc));
        ASSERT_TRUE(mt.formattype == FORMAT_MPEG2Video);
        const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
        EXPECT_EQ(stream["width"].get<LONG>(), info->hdr.bmiHeader.biWidth);
        EXPECT_EQ(stream["height"].get<LONG>(), info->hdr.bmiHeader.biHeight);
        EXPECT_NEAR(1e7 / fps, static_cast<double>(info->hdr.AvgTimePerFrame), 1e7 / fps * 0.01);
        EXPECT_EQ(4u, info->dwFlags);
        CoTaskMemFree(mt.pbFormat);
        return;
    }
    if (codec == "av1" || codec == "vp9") {
        ASSERT_EQ(S_OK, s.video.GetMediaType(0, &mt));
        EXPECT_TRUE(mt.subtype == FourccGuid(codec == "av1" ? kSubtypeFourccAv1 : kSubtypeFourccVp9));
        ASSERT_TRUE(mt.formattype == FORMAT_VideoInfo2);
        // Strictly greater: the block must carry further bytes behind the fixed header.
        ASSERT_GT(mt.cbFormat, sizeof(VIDEOINFOHEADER2));
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
        EXPECT_EQ(stream["width"].get<LONG>(), vih->bmiHeader.biWidth);
        EXPECT_EQ(stream["height"].get<LONG>(), vih->bmiHeader.biHeight);
        EXPECT_NEAR(1e7 / fps, static_cast<double>(vih->AvgTimePerFrame), 1e7 / fps * 0.01);
        CoTaskMemFree(mt.pbFormat);
        return;
    }
    // The last codec accepted; a sample with any other one fails here until it gets a branch
    // above.
    ASSERT_EQ("flv1", codec);
    ASSERT_EQ(S_OK, s.video.GetMediaType(0, &mt));
    EXPECT_TRUE(mt.subtype == FourccGuid(0x33363253));  // "S263"
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    EXPECT_EQ(stream["width"].get<LONG>(), vih->bmiHeader.biWidth);
    EXPECT_EQ(stream["height"].get<LONG>(), vih->bmiHeader.biHeight);
    EXPECT_NEAR(1e7 / fps, static_cast<double>(vih->AvgTimePerFrame), 1e7 / fps * 0.01);
    CoTaskMemFree(mt.pbFormat);
}

void ExpectAudio(const json& stream, Scanned& s) {
    AM_MEDIA_TYPE mt = {};
    const std::string codec = stream["codec_name"];
    if (codec == "aac") {
        ASSERT_EQ(S_OK, s.audio.GetMediaType(0, &mt));
        EXPECT_TRUE(mt.subtype == MEDIASUBTYPE_RAW_AAC1);
        const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
        EXPECT_EQ(WAVE_FORMAT_RAW_AAC1, wfx->wFormatTag);
        // ffprobe writes the sample rate as a JSON string but the channel count as a number, hence
        // the two conversions.
        EXPECT_EQ(std::stoul(stream["sample_rate"].get<std::string>()), wfx->nSamplesPerSec);
        EXPECT_EQ(stream["channels"].get<WORD>(), wfx->nChannels);
        // The block is exactly the header and its extra bytes: with cbSize 2, 18 + 2 = 20.
        EXPECT_EQ(mt.cbFormat, sizeof(WAVEFORMATEX) + wfx->cbSize);
        CoTaskMemFree(mt.pbFormat);
        return;
    }
    if (codec != "mp3" && codec != "pcm_s16le") {
        EXPECT_EQ(VFW_E_UNSUPPORTED_AUDIO, s.audio.GetMediaType(0, &mt)) << codec;
        return;
    }
    ASSERT_EQ(S_OK, s.audio.GetMediaType(0, &mt));
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    EXPECT_EQ(std::stoul(stream["sample_rate"].get<std::string>()), wfx->nSamplesPerSec);
    EXPECT_EQ(stream["channels"].get<WORD>(), wfx->nChannels);
    if (codec == "mp3") {
        EXPECT_TRUE(mt.subtype == FourccGuid(WAVE_FORMAT_MPEGLAYER3));
        EXPECT_EQ(WAVE_FORMAT_MPEGLAYER3, wfx->wFormatTag);
        // Measured from the first audio tag, which is one frame here.
        const double bytesPerSecond = std::stod(stream["bit_rate"].get<std::string>()) / 8;
        // ffprobe gives bits per second: 64000 becomes 8000 bytes, with 2% or 160 allowed either
        // way.
        EXPECT_NEAR(bytesPerSecond, wfx->nAvgBytesPerSec, bytesPerSecond * 0.02);
    } else {
        EXPECT_TRUE(mt.subtype == MEDIASUBTYPE_PCM);
        EXPECT_EQ(16, wfx->wBitsPerSample);
        // Two bytes per 16-bit sample: 44100 Hz in stereo gives 176400.
        EXPECT_EQ(wfx->nSamplesPerSec * wfx->nChannels * 2, wfx->nAvgBytesPerSec);
    }
    CoTaskMemFree(mt.pbFormat);
}

TEST_P(MediaFormatsTest, ScanAgreesWithFfprobe) {
    const std::string name = GetParam();
    const json probe = Probe(name);
    ASSERT_FALSE(probe.is_discarded()) << name;
    CFileByteSource* source = nullptr;
    ASSERT_EQ(S_OK, CFileByteSource::Open(MediaPath(name + ".flv").c_str(), &source));
    Scanned s;
    ASSERT_EQ(S_OK, ScanFile(source, {&s.links, &s.info, &s.video, &s.audio}));
    // A link is recorded for a tag whose back-pointer is 0, so none may appear for these files.
    EXPECT_EQ(0, s.links.Count());

    const json* video = StreamOfType(probe, "video");
    const json* audio = StreamOfType(probe, "audio");
    // Compared both ways: a flag without a stream fails just as a stream without its flag does.
    EXPECT_EQ(video != nullptr, (s.info.streamFlags & kFlvFlagVideo) != 0);
    EXPECT_EQ(audio != nullptr, (s.info.streamFlags & kFlvFlagAudio) != 0);
    if (video != nullptr) ExpectVideo(*video, s);
    if (audio != nullptr) ExpectAudio(*audio, s);
    // ffmpeg writes the duration into the metadata, which both read; the scan's is
    // never short of it (tests/media_packets_test.cpp checks the whole rule against
    // the packets).
    const double probed = std::stod(probe["format"]["duration"].get<std::string>()) * 1000;
    // One-sided, with 1 ms of slack: for a probed 10033 ms the scan may report 10032 or anything
    // longer.
    EXPECT_LE(probed - 1, static_cast<double>(s.info.durationMs)) << name;
    EXPECT_EQ(0u, source->Release());  // the scan gave back every reference it took
}

// The names become test name suffixes, so entries of kFiles must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, MediaFormatsTest, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
