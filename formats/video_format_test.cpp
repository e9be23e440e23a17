/*
 * Checks how the descriptor turns the first video tag into a picture size, a media type, a sample
 * bound and per-tag delivery data, for H.263, VP6, AVC and screen video. ReadFormat stores the
 * codec id and size that drive the later calls, so a test reads a first tag before it asks for
 * anything that depends on the codec. Cut input comes in two forms: a payload that is itself
 * short, and a full dataSize with fewer bytes given, as at the end of a file. The format block of
 * a media type belongs to the test, which frees it with CoTaskMemFree.
 */
#include "formats/video_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/avc_packet.h"
#include "tests/support/flv_writer.h"
#include "tests/support/trace_capture.h"

namespace {

// dataSize is the size the tag claims; a test may set it above the bytes it hands over. The fields
// not set here stay zero.
FlvTagHeader VideoHeader(size_t dataSize) {
    FlvTagHeader header = {};
    header.tagType = kFlvTagVideo;
    header.dataSize = static_cast<DWORD>(dataSize);
    return header;
}

// Reads the format of payload as the first video tag of a file.
HRESULT ReadFormat(CFlvVideoFormat& video, const Bytes& payload) {
    // Claimed size and bytes given are equal here, so a short read comes from the payload itself.
    return video.ReadFormat(VideoHeader(payload.size()), payload.data(), payload.size(), 0);
}

// n must not exceed the size of bytes.
Bytes Prefix(const Bytes& bytes, size_t n) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

// width and height are what the descriptor holds after the read, also after a failed one, where 1
// means the field kept its initial value.
struct SizeCase {
    const char* name;
    Bytes payload;
    HRESULT result;
    WORD width;
    WORD height;
};

class VideoSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(VideoSizeTest, ReadsThePictureSize) {
    CFlvVideoFormat video;
    EXPECT_EQ(GetParam().result, ReadFormat(video, GetParam().payload));
    EXPECT_EQ(GetParam().width, video.Width());
    EXPECT_EQ(GetParam().height, video.Height());
}

// H.263 size codes 2 to 6 stand for fixed sizes, 0 and 1 are followed by a custom size in 8-bit or
// 16-bit fields, and 7 is refused. VP6 counts in blocks of 16 pixels, so 15 rows and 20 columns
// give 320 x 240; the rows come first, which is why the header cut after them leaves 1 x 240. The
// names become part of the gtest names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoSizeTest,
    ::testing::Values(
        SizeCase{"H263Cif", H263Frame(1, 2), S_OK, 352, 288}, SizeCase{"H263Qcif", H263Frame(1, 3), S_OK, 176, 144},
        SizeCase{"H263Sqcif", H263Frame(1, 4), S_OK, 128, 96}, SizeCase{"H263Qvga", H263Frame(1, 5), S_OK, 320, 240},
        SizeCase{"H263Qqvga", H263Frame(1, 6), S_OK, 160, 120},
        SizeCase{"H263Custom8", H263Frame(1, 0, 200, 100), S_OK, 200, 100},
        SizeCase{"H263Custom16WidthFirst", H263Frame(1, 1, 1000, 600), S_OK, 1000, 600},
        SizeCase{"H263InterFrameStillHasASize", H263Frame(2, 3), S_OK, 176, 144},
        SizeCase{"H263SizeCode7", H263Frame(1, 7), VFW_E_INVALID_FILE_FORMAT, 1, 1},
        SizeCase{"H263BadStartCode", VideoPayload(1, 2, H263PictureHeader(3, 0, 0, true, 3)), VFW_E_INVALID_FILE_FORMAT,
                 1, 1},
        // The width is stored before the cut.
        SizeCase{"H263CutInTheHeight", Prefix(H263Frame(1, 1, 1000, 600), 8), S_FORMAT_INCOMPLETE, 1000, 1},
        SizeCase{"H263TwoBytes", VideoPayload(1, 2, {0x00}), S_FORMAT_INCOMPLETE, 1, 1},
        SizeCase{"Vp6", Vp6Frame(true, 15, 20), S_OK, 320, 240},
        SizeCase{"Vp6InterFrame", Vp6Frame(false, 15, 20), S_FALSE, 1, 1},
        SizeCase{"Vp6Version47", VideoPayload(1, 4, Vp6FrameHeader(false, 15, 20, 0x47)), VFW_E_INVALID_FILE_FORMAT, 1,
                 1},
        SizeCase{"Vp6CutAfterRows", VideoPayload(1, 4, {0x00, 0x28, 0x46, 0x0F}), S_FORMAT_INCOMPLETE, 1, 240},
        SizeCase{"ScreenVideo", VideoPayload(1, 3), S_OK, 1, 1},
        SizeCase{"Codec5", VideoPayload(1, 5, Bytes(8)), VFW_E_UNSUPPORTED_VIDEO, 1, 1},
        SizeCase{"Empty", Bytes{}, S_FORMAT_INCOMPLETE, 1, 1}),
    [](const auto& info) { return info.param.name; });

// The bytes FormatBytes asks for, one byte first and then as far as those tell, hold
// every header: what they give is what the whole payload gives.
TEST(VideoFormatTest, FormatBytesHoldTheHeader) {
    struct Case {
        const char* name;
        Bytes payload;
        std::vector<size_t> asks;  // after 1 byte, after the bytes of the ask before
        WORD width;
    };
    // One byte tells only the codec, so the first ask is one four-byte word, or AVC's five-byte
    // packet header. A custom 16-bit H.263 size runs past the eighth byte and needs a third word;
    // a fixed size stops at 8. A bad start code or a VP6 inter frame leaves the ask at 4. An AVC
    // sequence header asks for the largest record allowed, NAL units for nothing more.
    const Case cases[] = {
        {"H263Custom16", Cat({H263Frame(1, 1, 1000, 600), Bytes(20)}), {4, 8, 12, 12}, 1000},
        {"H263Qvga", Cat({H263Frame(1, 5), Bytes(20)}), {4, 8, 8}, 320},
        {"H263BadStartCode", Cat({VideoPayload(1, 2, H263PictureHeader(3, 0, 0, true, 3)), Bytes(20)}), {4, 4}, 1},
        {"Vp6", Cat({Vp6Frame(true, 15, 20), Bytes(20)}), {4, 8, 8}, 320},
        {"Vp6Inter", Cat({Vp6Frame(false, 15, 20), Bytes(20)}), {4, 4}, 1},
        {"Avc", AvcSequenceHeader(), {5, kAvcPacketHeaderBytes + kAvcMaxRecordBytes}, 320},
        {"AvcNalUnits", AvcNalUnits(1, 0, {{0x65, 0x88}}), {5, 5}, 1},
        {"Screen", VideoPayload(1, 3, Bytes(20)), {4, 4}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFlvVideoFormat whole;
        const HRESULT expected = ReadFormat(whole, c.payload);
        CFlvVideoFormat video;
        const FlvTagHeader header = VideoHeader(c.payload.size());
        size_t given = 1;
        // Each round hands over only what the ask before allowed; an ask that repeats shows that
        // the count has settled.
        for (size_t ask : c.asks) {
            ASSERT_EQ(ask, video.FormatBytes(header, c.payload.data(), given)) << given;
            // An ask may pass the end of the payload, as the AVC maximum does, so it is capped at
            // the bytes that exist.
            given = ask < c.payload.size() ? ask : c.payload.size();
        }
        EXPECT_EQ(expected, video.ReadFormat(header, c.payload.data(), given, 0));
        EXPECT_EQ(c.width, video.Width());
        EXPECT_EQ(whole.Height(), video.Height());
    }
    CFlvVideoFormat video;
    const Bytes custom = H263Frame(1, 1, 1000, 600);
    EXPECT_EQ(S_FALSE, video.ReadFormat(VideoHeader(100), custom.data(), 9, 0));  // the height is cut
    // The second word was complete, so the width was stored before the third one ran short.
    EXPECT_EQ(1000, video.Width());
    EXPECT_EQ(S_FALSE, video.ReadFormat(VideoHeader(100), custom.data(), 0, 0));
    // With nothing given the codec is unknown, and the ask is just the byte that names it.
    EXPECT_EQ(1u, video.FormatBytes(VideoHeader(100), custom.data(), 0));
    EXPECT_EQ(4u, video.FormatBytes(VideoHeader(100), VideoPayload(1, 5).data(), 1));
    // The headers are read in four-byte words: a QCIF header ends in the sixth byte,
    // but the end of the file inside the second word cuts it all the same.
    const Bytes qcif = Cat({H263Frame(1, 3), Bytes(20)});
    EXPECT_EQ(S_FALSE, video.ReadFormat(VideoHeader(qcif.size()), qcif.data(), 7, 0));
    EXPECT_EQ(S_OK, video.ReadFormat(VideoHeader(qcif.size()), qcif.data(), 8, 0));
    EXPECT_EQ(176, video.Width());
    EXPECT_EQ(S_FALSE, video.ReadFormat(VideoHeader(qcif.size()), qcif.data(), 3, 0));  // the codec id's word
}

// The id is stored before the header is judged, so it holds even where the read gives no size, as
// for a VP6 inter frame.
TEST(VideoFormatTest, CodecIdIsStoredWhateverItIs) {
    CFlvVideoFormat video;
    EXPECT_EQ(-1, video.CodecId());
    ReadFormat(video, VideoPayload(1, 7));
    EXPECT_EQ(7, video.CodecId());
    EXPECT_FALSE(video.IsVP6());
    ReadFormat(video, Vp6Frame(false, 1, 1));
    EXPECT_TRUE(video.IsVP6());
    EXPECT_EQ(E_POINTER, video.ReadFormat(VideoHeader(4), nullptr, 4, 0));
}

// ReadFormat does not clear what an earlier read stored: the 320 of the H.263 tag outlives the
// screen video tag. Reset is what brings back the initial values, so it has to run before the
// descriptor serves another file.
TEST(VideoFormatTest, ANewReadKeepsTheSizeWherePathsDoNotReachIt) {
    CFlvVideoFormat video;
    ASSERT_EQ(S_OK, ReadFormat(video, H263Frame(1, 5)));
    ASSERT_EQ(S_OK, ReadFormat(video, VideoPayload(1, 3)));  // screen video reads no size
    EXPECT_EQ(320, video.Width());
    video.Reset();
    EXPECT_EQ(1, video.Width());
    EXPECT_EQ(-1, video.CodecId());
    EXPECT_EQ(0, video.AvgTimePerFrame());
}

// The 88 bytes are the 48 of VIDEOINFOHEADER ahead of bmiHeader plus the 40 of the bitmap header,
// with no codec data behind them. A failed ASSERT leaves only this helper; the calling test goes
// on.
void ExpectMediaType(const AM_MEDIA_TYPE& mt, DWORD fourcc, LONG width, LONG height, REFERENCE_TIME frameTime) {
    EXPECT_TRUE(mt.majortype == MEDIATYPE_Video);
    EXPECT_TRUE(mt.subtype == FourccGuid(fourcc));
    EXPECT_TRUE(mt.formattype == FORMAT_VideoInfo);
    EXPECT_EQ(TRUE, mt.bFixedSizeSamples);
    EXPECT_EQ(TRUE, mt.bTemporalCompression);
    EXPECT_EQ(1u, mt.lSampleSize);
    EXPECT_EQ(nullptr, mt.pUnk);
    ASSERT_EQ(88u, mt.cbFormat);
    ASSERT_NE(nullptr, mt.pbFormat);
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    EXPECT_EQ(frameTime, vih->AvgTimePerFrame);
    EXPECT_EQ(40u, vih->bmiHeader.biSize);
    EXPECT_EQ(width, vih->bmiHeader.biWidth);
    EXPECT_EQ(height, vih->bmiHeader.biHeight);
    EXPECT_EQ(1, vih->bmiHeader.biPlanes);
    EXPECT_EQ(24, vih->bmiHeader.biBitCount);
    EXPECT_EQ(fourcc, vih->bmiHeader.biCompression);
    EXPECT_EQ(0u, vih->bmiHeader.biSizeImage);
    EXPECT_EQ(0, vih->rcSource.right);
    EXPECT_EQ(0u, vih->dwBitRate);
}

TEST(VideoFormatTest, MediaTypesOfH263AndVp6) {
    CFlvVideoFormat video;
    // 65535 sets all 16 bits of a field, so a sign extension on the way to the 32-bit biWidth or
    // biHeight would show as -1.
    ASSERT_EQ(S_OK, ReadFormat(video, H263Frame(1, 1, 65535, 65535)));
    video.SetAvgTimePerFrame(400000);
    AM_MEDIA_TYPE mt = {};
    ASSERT_EQ(S_OK, video.GetMediaType(0, &mt));
    // The code is stored low byte first: 0x33363253 is the bytes 53 32 36 33, which read S263.
    ExpectMediaType(mt, 0x33363253, 65535, 65535, 400000);  // positive, zero-extended
    CoTaskMemFree(mt.pbFormat);

    // The second read replaces codec and size but keeps the frame time set above.
    ASSERT_EQ(S_OK, ReadFormat(video, Vp6Frame(true, 15, 20)));
    ASSERT_EQ(S_OK, video.GetMediaType(0, &mt));
    ExpectMediaType(mt, 0x46365056, 320, 240, 400000);
    CoTaskMemFree(mt.pbFormat);
}

// The index is judged before the codec, so index 1 gives VFW_S_NO_MORE_ITEMS even when nothing was
// read. That is a success code: a caller that tests only for failure would take the untouched type
// for a filled one.
TEST(VideoFormatTest, NoMediaTypeForOtherIndexesOrCodecs) {
    CFlvVideoFormat video;
    AM_MEDIA_TYPE mt = {};
    mt.lSampleSize = 1234;
    EXPECT_EQ(VFW_E_UNSUPPORTED_VIDEO, video.GetMediaType(0, &mt));  // nothing read yet
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, video.GetMediaType(1, &mt));
    ReadFormat(video, VideoPayload(1, 3));
    EXPECT_EQ(VFW_E_UNSUPPORTED_VIDEO, video.GetMediaType(0, &mt));
    ReadFormat(video, H263Frame(1, 3));
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, video.GetMediaType(1, &mt));
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, video.GetMediaType(-1, &mt));
    EXPECT_EQ(1234u, mt.lSampleSize);  // untouched
}

TEST(VideoFormatTest, MaxSampleSizeIsSixBytesAPixelWithinTheBound) {
    struct Case {
        Bytes payload;
        LONG expected;
    };
    // Six bytes a pixel: 352 x 288 x 6 = 608256. 1673 x 1672 would give 16783536 and is held at
    // the bound. The product for 65535 x 65535 does not fit in 32 bits, so it must be formed in a
    // wider type before it is compared.
    const Case cases[] = {
        {H263Frame(1, 2), 608256},
        {H263Frame(1, 5), 460800},
        {H263Frame(1, 1, 1920, 1080), 12441600},
        {H263Frame(1, 1, 1672, 1672), 16773504},             // just below the bound
        {H263Frame(1, 1, 1673, 1672), kFlvMaxSampleSize},    // just above it
        {H263Frame(1, 1, 65535, 65535), kFlvMaxSampleSize},  // past 32 bits
        {H263Frame(1, 1, 0, 480), 0},
    };
    for (const Case& c : cases) {
        CFlvVideoFormat video;
        ASSERT_EQ(S_OK, ReadFormat(video, c.payload));
        EXPECT_EQ(c.expected, video.MaxSampleSize()) << video.Width() << "x" << video.Height();
    }
    EXPECT_EQ(6, CFlvVideoFormat().MaxSampleSize());  // the initial 1 x 1
}

TEST(VideoFormatTest, TheStreamTagTypeIsVideo) {
    CFlvVideoFormat video;
    // 9 is the tag type of video in the FLV format.
    EXPECT_EQ(9, video.StreamTagType());
}

TEST(VideoFormatTest, AvcMediaTypeIsMpeg2VideoInfoWithTheParameterSets) {
    // 120 macroblocks of 16 pixels make 1920 columns. 68 units make 1088 rows, and a crop of 4
    // units of two rows each leaves 1080. A sarIdc of 255 means that the sample aspect ratio is
    // written out, here as 4:3.
    SpsFields f;
    f.profile = 100;
    f.level = 40;
    f.widthMbs = 120;
    f.heightUnits = 68;
    f.cropBottom = 4;
    f.vui = true;
    f.sarIdc = 255;
    f.sarWidth = 4;
    f.sarHeight = 3;
    const Bytes sps = AvcSpsNal(f);
    const Bytes pps = AvcPpsNal();
    CFlvVideoFormat video;
    // The last argument, 2, is the size of the NAL length field and comes back in dwFlags; the
    // default record further down gives 4.
    ASSERT_EQ(S_OK, ReadFormat(video, AvcPayload(1, 0, 0, AvcConfigRecordBytes({sps}, {pps}, 2))));
    ASSERT_EQ(S_OK, video.AvcStatus());
    EXPECT_TRUE(video.IsAvc());
    video.SetAvgTimePerFrame(417083);
    AM_MEDIA_TYPE mt = {};
    ASSERT_EQ(S_OK, video.GetMediaType(0, &mt));
    EXPECT_TRUE(mt.majortype == MEDIATYPE_Video);
    EXPECT_TRUE(mt.subtype == MEDIASUBTYPE_AVC1);
    EXPECT_TRUE(mt.subtype == FourccGuid(0x31435641));
    const GUID mpeg2Video = {0xE06D80E3, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
    EXPECT_TRUE(mt.formattype == mpeg2Video);
    EXPECT_TRUE(mt.formattype == FORMAT_MPEG2Video);
    EXPECT_EQ(TRUE, mt.bTemporalCompression);
    // Each parameter set follows a two-byte length, the SPS first. 132 is the offset of
    // dwSequenceHeader; sizeof(MPEG2VIDEOINFO) would count one DWORD of the sequence as well.
    const size_t sequenceBytes = 2 + sps.size() + 2 + pps.size();
    ASSERT_EQ(132u + sequenceBytes, mt.cbFormat);
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
    EXPECT_EQ(417083, info->hdr.AvgTimePerFrame);
    EXPECT_EQ(1920, info->hdr.bmiHeader.biWidth);
    EXPECT_EQ(1080, info->hdr.bmiHeader.biHeight);
    EXPECT_EQ(0x31435641u, info->hdr.bmiHeader.biCompression);
    EXPECT_EQ(0u, info->hdr.bmiHeader.biClrUsed);
    // 1920 x 4 : 1080 x 3 = 64:27.
    EXPECT_EQ(64u, info->hdr.dwPictAspectRatioX);
    EXPECT_EQ(27u, info->hdr.dwPictAspectRatioY);
    EXPECT_EQ(0u, info->dwStartTimeCode);
    EXPECT_EQ(100u, info->dwProfile);
    EXPECT_EQ(40u, info->dwLevel);
    EXPECT_EQ(2u, info->dwFlags);
    EXPECT_EQ(sequenceBytes, info->cbSequenceHeader);
    Bytes expected;
    PutU16(expected, static_cast<DWORD>(sps.size()));
    expected.insert(expected.end(), sps.begin(), sps.end());
    PutU16(expected, static_cast<DWORD>(pps.size()));
    expected.insert(expected.end(), pps.begin(), pps.end());
    const BYTE* header = reinterpret_cast<const BYTE*>(info->dwSequenceHeader);
    EXPECT_EQ(expected, Bytes(header, header + sequenceBytes));
    CoTaskMemFree(mt.pbFormat);

    // Without a VUI aspect ratio the picture's own: 320 x 240 is 4:3.
    ASSERT_EQ(S_OK, ReadFormat(video, AvcSequenceHeader()));
    ASSERT_EQ(S_OK, video.GetMediaType(0, &mt));
    // The old pointer went with the block freed above, so it is taken again from the new one.
    info = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
    EXPECT_EQ(4u, info->hdr.dwPictAspectRatioX);
    EXPECT_EQ(3u, info->hdr.dwPictAspectRatioY);
    EXPECT_EQ(4u, info->dwFlags);
    CoTaskMemFree(mt.pbFormat);
}

// ReadFormat returns S_OK although the header is unusable; AvcStatus and GetMediaType carry the
// error.
TEST(VideoFormatTest, AvcWithoutAUsableSequenceHeaderHasNoMediaType) {
    SpsFields overCropped;
    // 160 crop units of two columns remove all 320 columns of the default picture.
    overCropped.cropRight = 160;
    struct Case {
        Bytes payload;
        const char* trace;
    };
    // The first two payloads are NAL units and an end of sequence, the others sequence headers
    // that cannot be read. The last has only three bytes, but its packet type 0 already marks it
    // as a sequence header.
    const Case cases[] = {
        {AvcNalUnits(1, 0, {{0x65, 0x88}}), "no AVC sequence header"},
        {AvcPayload(1, 2, 0), "no AVC sequence header"},
        {AvcPayload(1, 0, 0), "does not parse"},
        {AvcPayload(1, 0, 0, Bytes(8)), "does not parse"},
        {AvcSequenceHeader(overCropped), "does not parse"},
        {VideoPayload(1, 7, {0x00, 0x00}), "does not parse"},
    };
    for (const Case& c : cases) {
        CFlvVideoFormat video;
        CTraceCapture trace;
        EXPECT_EQ(S_OK, ReadFormat(video, c.payload));  // the scan goes on
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, video.AvcStatus());
        AM_MEDIA_TYPE mt = {};
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, video.GetMediaType(0, &mt));
        std::string texts;
        for (const std::string& t : trace.Texts()) texts += t;
        EXPECT_NE(std::string::npos, texts.find(c.trace)) << texts;
    }
    // The end of the file cuts the packet header (no sequence header seen) or the
    // record (none that parses): the stream gets no media type either.
    const Bytes header = AvcSequenceHeader();
    // Four bytes end inside the five-byte packet header; size - 1 loses the last byte of the
    // record.
    for (size_t given : {size_t{4}, header.size() - 1}) {
        CFlvVideoFormat video;
        EXPECT_EQ(S_OK, video.ReadFormat(VideoHeader(header.size()), header.data(), given, 0));
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, video.AvcStatus());
    }
    // Cut inside the word of the codec id: a short read, as for every codec.
    CFlvVideoFormat video;
    EXPECT_EQ(S_FALSE, video.ReadFormat(VideoHeader(header.size()), header.data(), 3, 0));
}

TEST(VideoFormatTest, EachTagSaysWhetherAndHowItIsDelivered) {
    // leftOut counts the leading bytes that are not part of the sample: the codec byte for H.263,
    // the adjustment byte too for VP6, five header bytes for AVC.
    struct Case {
        const char* name;
        Bytes first;  // the tag the format is read from
        Bytes tag;
        bool deliver;
        bool describesFormat;
        LONG leftOut;
        LONG compositionMs;
    };
    // The composition offset is a signed 24-bit field: -40 needs its sign extended, and 0x7FFFFF
    // is the largest positive value. A sequence header is flagged as describing the format instead
    // of being delivered. The short tag has four bytes, one less than the packet header, and is
    // held back without an error.
    const Case cases[] = {
        {"H263", H263Frame(1, 3), H263Frame(2, 3), true, false, 1, 0},
        {"Vp6", Vp6Frame(true, 15, 20), Vp6Frame(false, 15, 20), true, false, 2, 0},
        {"AvcNalUnits", AvcSequenceHeader(), AvcNalUnits(2, 80, {{0x41, 0x9A}}), true, false, 5, 80},
        {"AvcNegativeOffset", AvcSequenceHeader(), AvcNalUnits(2, -40, {{0x41, 0x9A}}), true, false, 5, -40},
        {"AvcLargestOffset", AvcSequenceHeader(), AvcNalUnits(2, 0x7FFFFF, {{0x41}}), true, false, 5, 0x7FFFFF},
        {"AvcSequenceHeader", AvcSequenceHeader(), AvcSequenceHeader(), false, true, 5, 0},
        {"AvcEndOfSequence", AvcSequenceHeader(), AvcPayload(1, 2, 0), false, false, 5, 0},
        {"AvcOtherPacketType", AvcSequenceHeader(), AvcPayload(1, 3, 0, {1, 2}), false, false, 5, 0},
        {"AvcShortTag", AvcSequenceHeader(), VideoPayload(2, 7, {1, 0, 0}), false, false, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFlvVideoFormat video;
        ReadFormat(video, c.first);
        // Only the bytes TagBytes asks for are handed over, none at all for H.263 and VP6, so the
        // description must do without the rest.
        const size_t given = video.TagBytes() < c.tag.size() ? video.TagBytes() : c.tag.size();
        EXPECT_EQ(video.IsAvc() ? 5u : 0u, video.TagBytes());
        FlvTagSample sample;
        ASSERT_EQ(S_OK, video.DescribeTag(VideoHeader(c.tag.size()), c.tag.data(), given, &sample));
        EXPECT_EQ(c.deliver, sample.deliver);
        EXPECT_EQ(c.describesFormat, sample.describesFormat);
        EXPECT_EQ(c.leftOut, sample.leftOut);
        EXPECT_EQ(c.compositionMs, sample.compositionMs);
    }
}

// MediaTypeOfTag answers from the tag it is given and leaves the stored size alone. Here 40 x 30
// macroblocks give 640 x 480 while the descriptor stays at 320.
TEST(VideoFormatTest, ALaterSequenceHeaderGivesItsOwnMediaType) {
    CFlvVideoFormat video;
    ASSERT_EQ(S_OK, ReadFormat(video, AvcSequenceHeader()));
    SpsFields larger;
    larger.widthMbs = 40;
    larger.heightUnits = 30;
    const Bytes later = AvcSequenceHeader(larger);
    const Bytes bad = AvcPayload(1, 0, 0, {1, 2, 3});
    const Bytes nal = AvcNalUnits(1, 0, {{0x65}});
    AM_MEDIA_TYPE mt = {};
    ASSERT_EQ(S_OK, video.MediaTypeOfTag(VideoHeader(later.size()), later.data(), later.size(), &mt));
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
    EXPECT_EQ(640, info->hdr.bmiHeader.biWidth);
    EXPECT_EQ(480, info->hdr.bmiHeader.biHeight);
    CoTaskMemFree(mt.pbFormat);
    EXPECT_EQ(320, video.Width());  // the descriptor's own type is the first header's
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, video.MediaTypeOfTag(VideoHeader(8), bad.data(), bad.size(), &mt));
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, video.MediaTypeOfTag(VideoHeader(10), nal.data(), nal.size(), &mt));
    // Cut by the end of the file.
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT,
              video.MediaTypeOfTag(VideoHeader(later.size()), later.data(), later.size() - 1, &mt));
    // After an H.263 first tag the call is refused, even for bytes that hold a valid AVC sequence
    // header.
    CFlvVideoFormat h263;
    ReadFormat(h263, H263Frame(1, 3));
    EXPECT_EQ(E_NOTIMPL, h263.MediaTypeOfTag(VideoHeader(later.size()), later.data(), later.size(), &mt));
}

}  // namespace
