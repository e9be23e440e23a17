/*
 * Feeds made-up tag payloads to CExAudioTrack and checks both of its phases. Read drives the
 * describing phase, where the answers depend on the tags the same object saw before; Describe then
 * asks the settled object what a tag would deliver. Most objects are therefore made anew for each
 * scenario, and tests that reuse one do so to carry its state on.
 */
#include "formats/ex_audio_track.h"

#include <gtest/gtest.h>

#include "tests/support/ex_tag_writer.h"

namespace {

// All 19 bytes are needed: the malformed case below drops the last one and is refused.
const Bytes kOpusHead = {'O',  'p',  'u',  's',  'H',  'e',  'a',  'd',  0x01, 0x02,
                         0x38, 0x01, 0x80, 0xBB, 0x00, 0x00, 0x00, 0x00, 0x00};
// Accepted under the AC-3 FourCC and, further down, refused under the E-AC-3 one.
const Bytes kAc3Frame = {0x0B, 0x77, 0x38, 0x90, 0x0C, 0x40, 0x43, 0xE1, 0, 0, 0, 0};
// The track code does not look inside Opus packets, so only the length and the identity of these
// bytes matter.
const Bytes kPacket = {0xFC, 0x01, 0x02, 0x03};

// The track is taken by reference so that what one tag taught it is there for the next.
HRESULT Read(CExAudioTrack& t, const Bytes& payload) { return t.ReadTag(payload.data(), payload.size()); }

FlvTagSample Describe(const CExAudioTrack& t, const Bytes& payload) {
    FlvTagSample s;
    t.DescribeTag(payload.data(), payload.size(), &s);
    return s;
}

TEST(ExAudioTrack, ASequenceStartOrAFirstFrameDescribesTheTrack) {
    CExAudioTrack opus;
    EXPECT_EQ(S_OK, Read(opus, ExAudioPayload(kExAudioSequenceStart, kFlvFourccOpus, kOpusHead)));
    EXPECT_EQ(kFlvFourccOpus, opus.Fourcc());
    EXPECT_EQ(2u, opus.Type().channels);

    CExAudioTrack ac3;
    // AC-3 has no configuration record, so its SequenceStart settles nothing and the frame after
    // it does.
    EXPECT_EQ(S_FORMAT_INCOMPLETE, Read(ac3, ExAudioPayload(kExAudioSequenceStart, kFlvFourccAc3)));
    EXPECT_EQ(S_OK, Read(ac3, ExAudioPayload(kExAudioCodedFrames, kFlvFourccAc3, kAc3Frame)));
    EXPECT_EQ(MEDIASUBTYPE_DOLBY_AC3, ac3.Type().subtype);

    // Opus frames before any ID header: the default stream, mono when a
    // MultichannelConfig (unspecified order, 1 channel) said so.
    CExAudioTrack mono;
    // The second byte is the channel count. It is only remembered here, and used when the first
    // frame makes the header.
    EXPECT_EQ(S_FORMAT_INCOMPLETE, Read(mono, ExAudioPayload(kExAudioMultichannelConfig, kFlvFourccOpus, Bytes{0, 1})));
    EXPECT_EQ(S_OK, Read(mono, ExAudioPayload(kExAudioCodedFrames, kFlvFourccOpus, kPacket)));
    EXPECT_EQ(1u, mono.Type().channels);

    CExAudioTrack aac;
    EXPECT_EQ(S_OK, Read(aac, ExAudioPayload(kExAudioSequenceStart, kFlvFourccAac, Bytes{0x12, 0x10})));
    // One header byte and four of FourCC come before the body. The configuration is located, not
    // parsed.
    EXPECT_EQ(5u, aac.ConfigBody().offset);
    EXPECT_EQ(2u, aac.ConfigBody().size);
}

// Each payload must be refused with the reason and FourCC listed. In the reserved multitrack case
// 0x31 means multitrack type 3 with packet type 1; the type is refused before the FourCC is read,
// so 0 is reported although 'Opus' follows.
TEST(ExAudioTrack, WhatNoPinCanCarryIsNamed) {
    struct Case {
        const char* name;
        Bytes payload;
        FlvNoPinReason reason;
        DWORD fourcc;
    } cases[] = {
        {"unknown FourCC", ExAudioPayload(kExAudioSequenceStart, FlvFourcc('v', 'o', 'r', 'b'), Bytes(4)),
         FlvNoPinReason::kUnsupportedCodec, FlvFourcc('v', 'o', 'r', 'b')},
        {"reserved packet type 3", ExAudioPayload(3, kFlvFourccOpus, Bytes(4)), FlvNoPinReason::kUnknownPacketType,
         kFlvFourccOpus},
        {"reserved multitrack type", Bytes{0x95, 0x31, 'O', 'p', 'u', 's', 0, 0, 0, 1, 0xFC},
         FlvNoPinReason::kUnknownPacketType, 0},
        {"FLAC frames without STREAMINFO", ExAudioPayload(kExAudioCodedFrames, kFlvFourccFlac, Bytes{0xFF, 0xF8}),
         FlvNoPinReason::kNoCodecConfig, kFlvFourccFlac},
        {"malformed ID header",
         ExAudioPayload(kExAudioSequenceStart, kFlvFourccOpus, Bytes(kOpusHead.begin(), kOpusHead.end() - 1)),
         FlvNoPinReason::kNoCodecConfig, kFlvFourccOpus},
        {"E-AC-3 FourCC on an AC-3 frame", ExAudioPayload(kExAudioCodedFrames, kFlvFourccEac3, kAc3Frame),
         FlvNoPinReason::kNoCodecConfig, kFlvFourccEac3},
    };
    for (const Case& c : cases) {
        // A new object for each case, so no chosen track or gap carries over.
        CExAudioTrack t;
        EXPECT_EQ(VFW_E_UNSUPPORTED_AUDIO, Read(t, c.payload)) << c.name;
        EXPECT_EQ(c.reason, t.Gap().reason) << c.name;
        EXPECT_EQ(FlvCodecLabel::Kind::kFourcc, t.Gap().codec.kind) << c.name;
        EXPECT_EQ(c.fourcc, t.Gap().codec.value) << c.name;
    }
}

TEST(ExAudioTrack, CutOrEmptyTagsWaitForTheNext) {
    const Bytes full = ExAudioPayload(kExAudioSequenceStart, kFlvFourccOpus, kOpusHead);
    // Nothing at all, the header byte alone, and the header byte with three of the four FourCC
    // bytes.
    for (size_t size : {size_t{0}, size_t{1}, size_t{4}}) {
        CExAudioTrack t;
        EXPECT_EQ(S_FORMAT_INCOMPLETE, t.ReadTag(full.data(), size)) << size;
    }
    CExAudioTrack t;
    EXPECT_EQ(S_FORMAT_INCOMPLETE, Read(t, ExAudioPayload(kExAudioSequenceEnd, kFlvFourccOpus)));
    // An empty payload may come without bytes to point to.
    EXPECT_EQ(S_FORMAT_INCOMPLETE, t.ReadTag(nullptr, 0));
    // With a size other than 0 a null pointer is the caller's error, not a cut tag.
    EXPECT_EQ(E_POINTER, t.ReadTag(nullptr, 5));
}

TEST(ExAudioTrack, ThePinCarriesTrackZeroOrTheFirstTrackOfTheFirstTag) {
    CExAudioTrack t;
    ASSERT_EQ(S_OK, Read(t, ExAudioMultitrack(kExManyTracks, kExAudioSequenceStart, kFlvFourccOpus,
                                              {{2, 0, kOpusHead}, {0, 0, kOpusHead}})));
    // Track 0 wins although it comes second in the tag, while Tracks() keeps the tag's order.
    EXPECT_EQ(0, t.TrackId());
    ASSERT_EQ(2u, t.Tracks().size());
    EXPECT_EQ(2, t.Tracks()[0].trackId);

    CExAudioTrack first;
    // The shared FourCC is 0 because in this layout each track brings its own.
    ASSERT_EQ(S_OK, Read(first, ExAudioMultitrack(kExManyTracksManyCodecs, kExAudioSequenceStart, 0,
                                                  {{3, kFlvFourccOpus, kOpusHead}, {5, kFlvFourccAac, {0x12, 0x10}}})));
    // Neither id is 0, so the first in the tag is taken, not the one whose codec is preferred.
    EXPECT_EQ(3, first.TrackId());
    EXPECT_EQ(kFlvFourccOpus, first.Fourcc());
}

TEST(ExAudioTrack, DeliveryTakesTheTracksFramesWithTheirNanoseconds) {
    CExAudioTrack t;
    ASSERT_EQ(S_OK, Read(t, ExAudioPayload(kExAudioSequenceStart, kFlvFourccOpus, kOpusHead)));

    FlvTagSample s = Describe(t, ExAudioPayload(kExAudioCodedFrames, kFlvFourccOpus, kPacket));
    EXPECT_TRUE(s.deliver);
    // One header byte and four of FourCC are left out, and the four bytes of kPacket are the
    // sample.
    EXPECT_EQ(5, s.leftOut);
    EXPECT_EQ(4, s.length);
    EXPECT_EQ(0, s.timeOffset);

    // ModEx (TimestampOffsetNano 123456 ns), then a ManyTracks tag: track 1, track 0.
    const Bytes modex =
        ExAudioWithModEx({ExModExBlock(ExNanoOffsetData(123456), kExModExTimestampOffsetNano, kExAudioMultitrack)},
                         ExMultitrackBody(kExManyTracks, kExAudioCodedFrames, kFlvFourccOpus,
                                          {{1, 0, Bytes(7, 0xAA)}, {0, 0, kPacket}}));
    s = Describe(t, modex);
    EXPECT_TRUE(s.deliver);
    EXPECT_EQ(4, s.length);
    // Compared by content: track 1 with its seven bytes comes first, so a wrong walk would point
    // into the 0xAA bytes.
    EXPECT_EQ(kPacket, Bytes(modex.begin() + s.leftOut, modex.begin() + s.leftOut + s.length));
    // 123456 ns in units of 100 ns, the remainder dropped.
    EXPECT_EQ(1234, s.timeOffset);

    EXPECT_TRUE(Describe(t, ExAudioPayload(kExAudioSequenceStart, kFlvFourccOpus, kOpusHead)).describesFormat);
    EXPECT_FALSE(Describe(t, ExAudioPayload(kExAudioSequenceStart, kFlvFourccOpus, kOpusHead)).deliver);
    // Each fails at another step: the packet type, the FourCC, the track id (1, where 0 was
    // chosen), the empty body, and a FourCC cut after two bytes.
    for (const Bytes& p : {ExAudioPayload(kExAudioSequenceEnd, kFlvFourccOpus),
                           ExAudioPayload(kExAudioCodedFrames, kFlvFourccAac, kPacket),  // another codec
                           ExAudioMultitrack(kExOneTrack, kExAudioCodedFrames, kFlvFourccOpus, {{1, 0, kPacket}}),
                           ExAudioPayload(kExAudioCodedFrames, kFlvFourccOpus),  // no data
                           Bytes{0x91, 'O', 'p'}}) {
        EXPECT_FALSE(Describe(t, p).deliver);
    }
}

}  // namespace
