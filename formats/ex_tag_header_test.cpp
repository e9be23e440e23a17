/*
 * Builds Enhanced FLV payloads in memory, parses them, and checks the return codes, header fields,
 * and track offsets and sizes against values worked out by hand. A tag is read in two steps:
 * ReadExVideoHeader or ReadExAudioHeader fills an ExTagHeader, then a CExTrackReader or
 * FindExTrack walks the body with that header and the same bytes. The header must therefore have
 * come back with S_OK before tracks are listed, which is why that call is under ASSERT wherever
 * tracks follow. The cases go from well-formed tags through malformed ones to payloads of which
 * only the first bytes are at hand.
 */
#include "formats/ex_tag_header.h"

#include <gtest/gtest.h>

#include "formats/stream_format.h"
#include "tests/support/ex_tag_writer.h"

namespace {

// Calls Next until it returns something other than S_OK and hands that final code back through
// last: S_FALSE for a list that ended properly, S_FORMAT_INCOMPLETE for one that broke off. The
// tracks read before a break are still returned, so a test that cares about the difference must
// look at last as well as at the count. No payloadSize is passed, so payload has to be the whole
// tag.
std::vector<ExTrack> Tracks(const Bytes& payload, const ExTagHeader& header, HRESULT* last = nullptr) {
    std::vector<ExTrack> out;
    CExTrackReader reader(payload.data(), payload.size(), header);
    ExTrack track;
    HRESULT hr;
    while ((hr = reader.Next(&track)) == S_OK) out.push_back(track);
    if (last != nullptr) *last = hr;
    return out;
}

// One payload and what both parsing steps must make of it. dataOffset is 5 when the data follows
// the first byte and the FourCC directly (1 + 4), and 8 when an SI24 composition offset comes
// between (1 + 4 + 3).
struct SingleTrackCase {
    const char* name;
    Bytes payload;
    BYTE frameType;
    BYTE packetType;
    DWORD fourcc;
    LONG compositionMs;
    size_t dataOffset;  // where the track's data starts
};

TEST(ExTagHeaderTest, ReadsEverySingleTrackVideoPacketType) {
    // The first three bytes are zero, so a reader that wrongly took them for an SI24 would still
    // report a composition offset of 0. In the AV1, VP9 and CodedFramesX cases it is the data
    // offset (8 instead of 5) and the size (3 instead of 6) that would give it away.
    const Bytes frames = {0, 0, 0, 2, 0x26, 0x01};
    const SingleTrackCase cases[] = {
        {"hevc sequence start", ExVideoPayload(kFlvFrameKey, kExVideoSequenceStart, kFlvFourccHevc, {1, 2, 3}),
         kFlvFrameKey, kExVideoSequenceStart, kFlvFourccHevc, 0, 5},
        {"empty sequence start", ExVideoPayload(kFlvFrameKey, kExVideoSequenceStart, kFlvFourccAv1), kFlvFrameKey,
         kExVideoSequenceStart, kFlvFourccAv1, 0, 5},
        {"hevc coded frames, negative offset",
         ExVideoPayload(kFlvFrameInter, kExVideoCodedFrames, kFlvFourccHevc, Cat({ExCompositionOffset(-40), frames})),
         kFlvFrameInter, kExVideoCodedFrames, kFlvFourccHevc, -40, 8},
        {"avc1 coded frames",
         ExVideoPayload(kFlvFrameKey, kExVideoCodedFrames, kFlvFourccAvc, Cat({ExCompositionOffset(80), frames})),
         kFlvFrameKey, kExVideoCodedFrames, kFlvFourccAvc, 80, 8},
        {"vvc1 coded frames",
         ExVideoPayload(kFlvFrameKey, kExVideoCodedFrames, kFlvFourccVvc, Cat({ExCompositionOffset(0x7FFFFF), frames})),
         kFlvFrameKey, kExVideoCodedFrames, kFlvFourccVvc, 0x7FFFFF, 8},
        {"av1 coded frames: no offset", ExVideoPayload(kFlvFrameKey, kExVideoCodedFrames, kFlvFourccAv1, frames),
         kFlvFrameKey, kExVideoCodedFrames, kFlvFourccAv1, 0, 5},
        {"vp9 coded frames: no offset", ExVideoPayload(kFlvFrameInter, kExVideoCodedFrames, kFlvFourccVp9, frames),
         kFlvFrameInter, kExVideoCodedFrames, kFlvFourccVp9, 0, 5},
        {"hevc coded frames x", ExVideoPayload(kFlvFrameInter, kExVideoCodedFramesX, kFlvFourccHevc, frames),
         kFlvFrameInter, kExVideoCodedFramesX, kFlvFourccHevc, 0, 5},
        {"sequence end", ExVideoPayload(kFlvFrameKey, kExVideoSequenceEnd, kFlvFourccVp8), kFlvFrameKey,
         kExVideoSequenceEnd, kFlvFourccVp8, 0, 5},
        // As a real muxer writes it: first byte D4, FrameType 5 without a command.
        {"metadata", ExVideoPayload(kFlvFrameCommand, kExVideoMetadata, kFlvFourccHevc, {2, 0, 9}), kFlvFrameCommand,
         kExVideoMetadata, kFlvFourccHevc, 0, 5},
        {"mpeg2ts sequence start", ExVideoPayload(kFlvFrameKey, kExVideoMpeg2TsSequenceStart, kFlvFourccAv1, {0x80}),
         kFlvFrameKey, kExVideoMpeg2TsSequenceStart, kFlvFourccAv1, 0, 5},
        {"reserved packet type", ExVideoPayload(kFlvFrameKey, 9, kFlvFourccHevc, frames), kFlvFrameKey, 9,
         kFlvFourccHevc, 0, 5},
    };
    for (const SingleTrackCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExTagHeader header;
        ASSERT_EQ(S_OK, ReadExVideoHeader(c.payload.data(), c.payload.size(), &header));
        EXPECT_TRUE(header.video);
        EXPECT_EQ(c.frameType, header.frameType);
        EXPECT_EQ(c.packetType, header.packetType);
        EXPECT_EQ(c.fourcc, header.fourcc);
        // The metadata case is the one that matters here: its FrameType is 5, yet with the
        // Metadata packet type that must not make it a command frame.
        EXPECT_FALSE(header.command);
        EXPECT_FALSE(header.multitrack);
        // The body offset stays 5 even where an SI24 follows, because the composition offset
        // belongs to the track and is skipped by CExTrackReader, not by the header reader.
        EXPECT_EQ(5u, header.bodyOffset);
        HRESULT last = S_OK;
        const std::vector<ExTrack> tracks = Tracks(c.payload, header, &last);
        // A single-track tag gives its one track and then a clean end, even when the body is
        // empty: the AV1 sequence start without data still lists one track, of size 0.
        EXPECT_EQ(S_FALSE, last);
        ASSERT_EQ(1u, tracks.size());
        EXPECT_EQ(0, tracks[0].trackId);
        EXPECT_EQ(c.fourcc, tracks[0].fourcc);
        EXPECT_EQ(c.compositionMs, tracks[0].compositionMs);
        EXPECT_EQ(c.dataOffset, tracks[0].offset);
        // The data is the rest of the payload. For the HEVC case with offset -40 that is 1 + 4 + 3
        // + 6 = 14 bytes in all, less 8, so 6.
        EXPECT_EQ(c.payload.size() - c.dataOffset, tracks[0].size);
    }
    EXPECT_TRUE(IsKnownExVideoPacket(kExVideoMpeg2TsSequenceStart));
    // 6 and 7 are Multitrack and ModEx, which the header reader replaces with the packet type they
    // lead to, so they do not count as known body types; 8 and 15 are the two ends of the reserved
    // range. The cast to int makes a failure print a number instead of a character.
    for (BYTE reserved : {6, 7, 8, 15}) EXPECT_FALSE(IsKnownExVideoPacket(reserved)) << int(reserved);
}

TEST(ExTagHeaderTest, CommandFramesCarryOnlyTheirCommand) {
    // Metadata is left out on purpose: it is the packet type with which FrameType 5 is not a
    // command.
    for (BYTE packetType : {kExVideoCodedFrames, kExVideoSequenceStart, kExVideoCodedFramesX}) {
        const Bytes payload = ExVideoCommand(1, packetType);
        ExTagHeader header;
        ASSERT_EQ(S_OK, ReadExVideoHeader(payload.data(), payload.size(), &header));
        EXPECT_TRUE(header.command);
        EXPECT_EQ(1, header.videoCommand);
        EXPECT_EQ(0u, header.fourcc);
        EXPECT_TRUE(Tracks(payload, header).empty());
        // With only the first byte given, the command byte is missing, which is a cut header and
        // not a command of 0.
        EXPECT_EQ(S_FORMAT_INCOMPLETE, ReadExVideoHeader(payload.data(), 1, &header));
    }
}

TEST(ExTagHeaderTest, ReadsAudioPacketTypes) {
    const Bytes opusHead = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2};
    const struct {
        BYTE packetType;
        DWORD fourcc;
        Bytes body;
        // What IsKnownExAudioPacket must say. The header reader itself accepts the reserved types
        // 3 and 12 and lists their track, so a caller that wants only known bodies has to ask
        // separately.
        bool known;
    } cases[] = {
        {kExAudioSequenceStart, kFlvFourccOpus, opusHead, true},
        {kExAudioSequenceStart, kFlvFourccOpus, {}, true},
        {kExAudioCodedFrames, kFlvFourccFlac, {0xFF, 0xF8, 0x69}, true},
        {kExAudioSequenceEnd, kFlvFourccAc3, {}, true},
        {kExAudioMultichannelConfig, kFlvFourccEac3, {1, 2, 0, 0, 0, 3}, true},
        {kExAudioCodedFrames, kFlvFourccMp3, {0xFF, 0xFB}, true},
        {3, kFlvFourccAac, {1}, false},
        {12, kFlvFourccAac, {1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.packetType));
        const Bytes payload = ExAudioPayload(c.packetType, c.fourcc, c.body);
        ExTagHeader header;
        ASSERT_EQ(S_OK, ReadExAudioHeader(payload.data(), payload.size(), &header));
        EXPECT_FALSE(header.video);
        EXPECT_EQ(c.packetType, header.packetType);
        EXPECT_EQ(c.fourcc, header.fourcc);
        EXPECT_EQ(c.known, IsKnownExAudioPacket(header.packetType));
        const std::vector<ExTrack> tracks = Tracks(payload, header);
        ASSERT_EQ(1u, tracks.size());
        // The offset is 5 for audio CodedFrames too, since audio tracks carry no composition
        // offset.
        EXPECT_EQ(5u, tracks[0].offset);
        EXPECT_EQ(c.body.size(), tracks[0].size);
        EXPECT_EQ(0, tracks[0].compositionMs);
    }
}

TEST(ExTagHeaderTest, LegacyTagsAreNotEnhanced) {
    // 0x17 has bit 7 clear, so it is no extended video byte.
    const Bytes avc = {0x17, 0, 0, 0, 0};
    // The upper four bits of 0xAF are 10, not the SoundFormat 9 that marks an extended audio tag.
    const Bytes aac = {0xAF, 0x00, 0x12, 0x10};
    ExTagHeader header;
    // A mark that differs from the default 0, so that the check below notices both an overwritten
    // and a reset header after S_FALSE.
    header.packetType = 9;
    EXPECT_EQ(S_FALSE, ReadExVideoHeader(avc.data(), avc.size(), &header));
    EXPECT_EQ(S_FALSE, ReadExAudioHeader(aac.data(), aac.size(), &header));
    EXPECT_EQ(9, header.packetType);
    // Without a first byte nothing tells a legacy tag from an extended one, so the answer is
    // S_FORMAT_INCOMPLETE and not S_FALSE.
    EXPECT_EQ(S_FORMAT_INCOMPLETE, ReadExVideoHeader(avc.data(), 0, &header));
    EXPECT_EQ(E_POINTER, ReadExVideoHeader(nullptr, 5, &header));
    EXPECT_EQ(E_POINTER, ReadExAudioHeader(aac.data(), aac.size(), nullptr));
}

TEST(ExTagHeaderTest, ModExBlocksGiveTheNanosecondOffsetAndThePacketType) {
    const Bytes hevcFrames = Cat({ExCompositionOffset(33), {0, 0, 0, 1, 0x26}});
    const Bytes hevcRest = Cat({{0x68, 0x76, 0x63, 0x31}, hevcFrames});
    Bytes wide(300, 0xAB);  // 256 bytes and more take the 16-bit size
    // The first three bytes form the UI24 offset 0x000005, so 5 ns. The other 297 bytes of the
    // block are to be stepped over; if they were not, the FourCC would be read from the 0xAB
    // filling.
    wide[0] = 0;
    wide[1] = 0;
    wide[2] = 5;
    // Each block names the packet type that follows it, so in a chain all but the last say ModEx
    // and the last gives the real type. The 256-byte case is the boundary of the size field:
    // size-1 is then 255, the very 0xFF that announces the wide form, so the size has to follow as
    // a UI16 of 255. A reserved ModExType is skipped by its size and leaves the offset as it was.
    const struct {
        const char* name;
        std::vector<Bytes> blocks;
        DWORD nanos;
    } cases[] = {
        {"one block", {ExModExBlock(ExNanoOffsetData(250000), 0, kExVideoCodedFrames)}, 250000},
        {"the largest offset", {ExModExBlock(ExNanoOffsetData(999999), 0, kExVideoCodedFrames)}, 999999},
        {"longer data, 16-bit size", {ExModExBlock(wide, 0, kExVideoCodedFrames)}, 5},
        {"exactly 256 bytes", {ExModExBlock(Bytes(256, 0), 0, kExVideoCodedFrames)}, 0},
        {"reserved type skipped",
         {ExModExBlock({1, 2, 3, 4}, 3, kExVideoModEx), ExModExBlock(ExNanoOffsetData(7), 0, kExVideoCodedFrames)},
         7},
        {"the last offset counts",
         {ExModExBlock(ExNanoOffsetData(1), 0, kExVideoModEx),
          ExModExBlock(ExNanoOffsetData(2), 0, kExVideoCodedFrames)},
         2},
        {"reserved type alone", {ExModExBlock({9}, 15, kExVideoCodedFrames)}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes payload = ExVideoWithModEx(kFlvFrameInter, c.blocks, hevcRest);
        ExTagHeader header;
        ASSERT_EQ(S_OK, ReadExVideoHeader(payload.data(), payload.size(), &header));
        EXPECT_EQ(c.nanos, header.timestampNanos);
        // The type comes from the last block; the first byte holds only ModEx.
        EXPECT_EQ(kExVideoCodedFrames, header.packetType);
        EXPECT_EQ(kFlvFrameInter, header.frameType);
        EXPECT_EQ(kFlvFourccHevc, header.fourcc);
        const std::vector<ExTrack> tracks = Tracks(payload, header);
        ASSERT_EQ(1u, tracks.size());
        EXPECT_EQ(33, tracks[0].compositionMs);
        // Counted from the end, because the blocks differ in length: the five frame bytes after
        // the SI24 close the payload in each case.
        EXPECT_EQ(payload.size() - 5, tracks[0].offset);
        EXPECT_EQ(5u, tracks[0].size);
    }
    // Audio: the same blocks before the FourCC; then a command check does not apply.
    const Bytes audio = ExAudioWithModEx({ExModExBlock(ExNanoOffsetData(500), 0, kExAudioCodedFrames)},
                                         Cat({{'O', 'p', 'u', 's'}, {0xFC, 1}}));
    ExTagHeader header;
    ASSERT_EQ(S_OK, ReadExAudioHeader(audio.data(), audio.size(), &header));
    EXPECT_EQ(500u, header.timestampNanos);
    EXPECT_EQ(kFlvFourccOpus, header.fourcc);
    // The body is the two bytes after the FourCC, wherever the block before it ended.
    EXPECT_EQ(audio.size() - 2, header.bodyOffset);
    // ModEx before a command: the command follows the blocks.
    const Bytes command = ExVideoWithModEx(kFlvFrameCommand, {ExModExBlock(ExNanoOffsetData(9), 0, 1)}, {0});
    ASSERT_EQ(S_OK, ReadExVideoHeader(command.data(), command.size(), &header));
    EXPECT_TRUE(header.command);
    // A command frame keeps the time offset of its blocks. The 9 also replaces the 500 left in
    // header by the audio tag above.
    EXPECT_EQ(9u, header.timestampNanos);
}

TEST(ExTagHeaderTest, MalformedModExIsRefused) {
    // A complete FourCC, so that a refusal cannot be put down to missing bytes after the blocks.
    const Bytes rest = {'h', 'v', 'c', '1'};
    // The value 1000000 fits into a UI24 and is refused only for being one past
    // kExMaxTimestampNanos. In the third case the single byte of the reserved type 4 is fine, as
    // the 3-byte minimum holds for type 0 alone. Its second block announces another ModEx, for
    // which 'h' (0x68) would mean 105 bytes of data and end in S_FORMAT_INCOMPLETE, so the refusal
    // has to come before the next block is read.
    const std::vector<Bytes> cases[] = {
        {ExModExBlock({0, 1}, 0, kExVideoCodedFramesX)},                             // 2 bytes for a UI24
        {ExModExBlock(ExNanoOffsetData(1000000), 0, kExVideoCodedFramesX)},          // past 999999 ns
        {ExModExBlock({7}, 4, kExVideoModEx), ExModExBlock({0}, 0, kExVideoModEx)},  // the second too short
    };
    for (const std::vector<Bytes>& blocks : cases) {
        const Bytes payload = ExVideoWithModEx(kFlvFrameKey, blocks, rest);
        ExTagHeader header;
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ReadExVideoHeader(payload.data(), payload.size(), &header));
    }
}

TEST(ExTagHeaderTest, MultitrackTagsListEveryTrack) {
    const Bytes a = Cat({ExCompositionOffset(-20), {0, 0, 0, 1, 0x02}});
    const Bytes b = Cat({ExCompositionOffset(40), {0, 0, 0, 2, 0x02, 0x01}});
    // OneTrack: a FourCC, a track id, the rest is its data.
    Bytes payload = ExVideoMultitrack(kFlvFrameKey, kExOneTrack, kExVideoCodedFrames, kFlvFourccHevc, {{3, 0, a}});
    ExTagHeader header;
    ASSERT_EQ(S_OK, ReadExVideoHeader(payload.data(), payload.size(), &header));
    EXPECT_TRUE(header.multitrack);
    EXPECT_EQ(kExOneTrack, header.multitrackType);
    EXPECT_EQ(kExVideoCodedFrames, header.packetType);
    // The first byte, the multitrack byte and the shared FourCC: 1 + 1 + 4.
    EXPECT_EQ(6u, header.bodyOffset);
    std::vector<ExTrack> tracks = Tracks(payload, header);
    ASSERT_EQ(1u, tracks.size());
    EXPECT_EQ(3, tracks[0].trackId);
    EXPECT_EQ(-20, tracks[0].compositionMs);
    // Body offset 6, one byte of track id and the SI24: 6 + 1 + 3. OneTrack has no size field, so
    // the data runs to the end.
    EXPECT_EQ(10u, tracks[0].offset);
    EXPECT_EQ(5u, tracks[0].size);

    // ManyTracks: one FourCC, per track an id and a 24-bit size.
    payload = ExVideoMultitrack(kFlvFrameInter, kExManyTracks, kExVideoCodedFrames, kFlvFourccHevc,
                                {{0, 0, a}, {1, 0, b}, {2, 0, ExCompositionOffset(0)}});
    ASSERT_EQ(S_OK, ReadExVideoHeader(payload.data(), payload.size(), &header));
    tracks = Tracks(payload, header);
    ASSERT_EQ(3u, tracks.size());
    EXPECT_EQ(1, tracks[1].trackId);
    EXPECT_EQ(40, tracks[1].compositionMs);
    // Track 0 takes 4 bytes of fields and 8 of data from offset 6, so track 1 starts at 18 and its
    // frames at 18 + 4 + 3 = 25. Comparing the bytes themselves shows that the SI24 was taken off
    // both the offset and the size.
    EXPECT_EQ(Bytes(b.begin() + 3, b.end()),
              Bytes(payload.begin() + static_cast<std::ptrdiff_t>(tracks[1].offset),
                    payload.begin() + static_cast<std::ptrdiff_t>(tracks[1].offset + tracks[1].size)));
    // The stored size of 3 is used up by the SI24. An empty remainder is a valid track, not an
    // incomplete one.
    EXPECT_EQ(0u, tracks[2].size);
    ExTrack found;
    ASSERT_EQ(S_OK, FindExTrack(payload.data(), payload.size(), header, 1, &found));
    EXPECT_EQ(tracks[1].offset, found.offset);
    // An id the tag lacks gives S_FALSE once the list has ended properly; a broken list would give
    // its own error instead.
    EXPECT_EQ(S_FALSE, FindExTrack(payload.data(), payload.size(), header, 7, &found));

    // ManyTracksManyCodecs: a FourCC per track, none after the multitrack byte.
    const Bytes opus = {0xFC, 0x01};
    const Bytes flac = {0xFF, 0xF8, 0x69, 0x08};
    payload = ExAudioMultitrack(kExManyTracksManyCodecs, kExAudioCodedFrames, 0,
                                {{0, kFlvFourccOpus, opus}, {1, kFlvFourccFlac, flac}});
    ASSERT_EQ(S_OK, ReadExAudioHeader(payload.data(), payload.size(), &header));
    EXPECT_EQ(0u, header.fourcc);
    EXPECT_EQ(2u, header.bodyOffset);
    tracks = Tracks(payload, header);
    ASSERT_EQ(2u, tracks.size());
    EXPECT_EQ(kFlvFourccOpus, tracks[0].fourcc);
    EXPECT_EQ(kFlvFourccFlac, tracks[1].fourcc);
    // Body offset 2, the track's own FourCC, its id and its UI24 size, which makes 10.
    EXPECT_EQ(2u + 4 + 1 + 3, tracks[0].offset);
    EXPECT_EQ(flac.size(), tracks[1].size);

    // ManyTracks with an empty body: no track at all.
    payload = ExVideoMultitrack(kFlvFrameKey, kExManyTracks, kExVideoSequenceStart, kFlvFourccAv1, {});
    ASSERT_EQ(S_OK, ReadExVideoHeader(payload.data(), payload.size(), &header));
    // The list ends when the body is used up, so an empty body means zero tracks here, while a
    // single-track tag with an empty body still has one.
    EXPECT_TRUE(Tracks(payload, header).empty());
}

TEST(ExTagHeaderTest, MalformedMultitrackIsRefused) {
    // A multitrack packet type inside the multitrack byte.
    Bytes payload = {ExVideoByte(kFlvFrameKey, kExVideoMultitrack), (kExManyTracks << 4) | kExVideoMultitrack};
    ExTagHeader header;
    // The payload stops after the multitrack byte, so the nested type must be refused before a
    // FourCC is looked for; otherwise the result would be S_FORMAT_INCOMPLETE.
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ReadExVideoHeader(payload.data(), payload.size(), &header));
    payload = {ExAudioByte(kExAudioMultitrack), (kExOneTrack << 4) | kExAudioMultitrack, 'O', 'p', 'u', 's'};
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ReadExAudioHeader(payload.data(), payload.size(), &header));
    // Reserved multitrack types: the layout after them is unknown.
    payload = ExVideoMultitrack(kFlvFrameKey, 3, kExVideoCodedFrames, kFlvFourccHevc, {});
    // 3 and 15 are the two ends of the reserved range. The code differs between video and audio
    // although the cause is the same.
    EXPECT_EQ(VFW_E_UNSUPPORTED_VIDEO, ReadExVideoHeader(payload.data(), payload.size(), &header));
    payload = ExAudioMultitrack(15, kExAudioCodedFrames, kFlvFourccOpus, {});
    EXPECT_EQ(VFW_E_UNSUPPORTED_AUDIO, ReadExAudioHeader(payload.data(), payload.size(), &header));

    // A track whose size runs past the body, and one too short for its SI24: the
    // tracks before it are listed, then the reader stops.
    const Bytes a = Cat({ExCompositionOffset(0), {1, 2}});
    payload = ExVideoMultitrack(kFlvFrameKey, kExManyTracks, kExVideoCodedFrames, kFlvFourccHevc, {{0, 0, a}});
    // Track 1 claims 9 bytes and only 2 follow.
    const Bytes overlong = Cat({payload, {1, 0, 0, 9, 1, 2}});
    ASSERT_EQ(S_OK, ReadExVideoHeader(overlong.data(), overlong.size(), &header));
    HRESULT last = S_OK;
    EXPECT_EQ(1u, Tracks(overlong, header, &last).size());
    EXPECT_EQ(S_FORMAT_INCOMPLETE, last);
    // Four bytes follow, enough for an SI24, but the track owns just 2 of them. The offset must be
    // measured against the track's size, not the end of the payload, or it would be read from
    // bytes outside the track. The header read from overlong still fits, since both begin with the
    // same payload.
    const Bytes shortOffset = Cat({payload, {1, 0, 0, 2, 0, 0, 0, 0}});  // size 2, then bytes of nothing
    EXPECT_EQ(1u, Tracks(shortOffset, header, &last).size());
    EXPECT_EQ(S_FORMAT_INCOMPLETE, last);
}

// The delivery reads only a tag's first bytes: a track's fields must lie within them,
// its data may run on to the payload's end.
TEST(ExTagHeaderTest, TracksOfAPayloadReadInPart) {
    const Bytes big(3000, 0x5A);
    const Bytes payload = ExVideoMultitrack(kFlvFrameKey, kExManyTracks, kExVideoCodedFramesX, kFlvFourccAv1,
                                            {{0, 0, big}, {1, 0, {1, 2, 3}}});
    // Enough for the 6 header bytes, the 4 field bytes of track 0 and the first 54 bytes of its
    // data, while the fields of track 1 begin only at 10 + 3000 = 3010.
    const size_t held = 64;
    ExTagHeader header;
    ASSERT_EQ(S_OK, ReadExVideoHeader(payload.data(), held, &header));
    ExTrack track;
    // The last argument is what lets track 0 pass: measured against the 64 bytes held, its size of
    // 3000 would run past the end.
    ASSERT_EQ(S_OK, FindExTrack(payload.data(), held, header, 0, &track, payload.size()));
    EXPECT_EQ(10u, track.offset);
    // The full stored size, not the part at hand, so a caller must fetch the rest before using it.
    EXPECT_EQ(big.size(), track.size);
    // Track 1's fields lie past the bytes at hand.
    EXPECT_EQ(S_FORMAT_INCOMPLETE, FindExTrack(payload.data(), held, header, 1, &track, payload.size()));
    // A single-track tag's data runs to the payload's end.
    const Bytes single = ExVideoPayload(kFlvFrameInter, kExVideoCodedFramesX, kFlvFourccVp9, big);
    ASSERT_EQ(S_OK, ReadExVideoHeader(single.data(), held, &header));
    ASSERT_EQ(S_OK, FindExTrack(single.data(), held, header, 0, &track, single.size()));
    EXPECT_EQ(5u, track.offset);
    EXPECT_EQ(big.size(), track.size);
}

// Every prefix of every shape, each as a copy of exactly its bytes: the header either
// parses or says the bytes ended, and no track reaches past the end.
TEST(ExTagHeaderTest, EveryCutStaysInsideTheBytes) {
    const Bytes frames = Cat({ExCompositionOffset(5), {0, 0, 0, 1, 9}});
    // The flag picks the reader, true for video. The second payload joins the 16-bit ModEx size
    // with a multitrack header behind it, so cuts fall inside both.
    const std::pair<bool, Bytes> payloads[] = {
        {true, ExVideoPayload(kFlvFrameKey, kExVideoCodedFrames, kFlvFourccHevc, frames)},
        {true, ExVideoWithModEx(kFlvFrameKey, {ExModExBlock(Bytes(300, 0), 0, kExVideoMultitrack)},
                                ExMultitrackBody(kExManyTracks, kExVideoCodedFrames, kFlvFourccAvc,
                                                 {{0, 0, frames}, {1, 0, frames}}))},
        {true, ExVideoCommand(0)},
        {false, ExAudioMultitrack(kExManyTracksManyCodecs, kExAudioSequenceStart, 0,
                                  {{0, kFlvFourccOpus, {1, 2, 3}}, {2, kFlvFourccAac, {0x12, 0x10}}})},
        {false, ExAudioWithModEx({ExModExBlock(ExNanoOffsetData(3), 0, kExAudioCodedFrames)},
                                 Cat({{'f', 'L', 'a', 'C'}, {0xFF, 0xF8}}))},
    };
    for (const auto& [video, whole] : payloads) {
        for (size_t n = 0; n <= whole.size(); ++n) {
            // The copy ends exactly at n, so a read beyond it leaves the buffer, where a memory
            // checker can see it, instead of landing quietly in the rest of whole.
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            ExTagHeader header;
            const HRESULT hr = video ? ReadExVideoHeader(cut.data(), cut.size(), &header)
                                     : ReadExAudioHeader(cut.data(), cut.size(), &header);
            // S_FALSE is not allowed, because any cut of at least one byte keeps the ExHeader
            // signal. At n = 0 an empty payload must give S_FORMAT_INCOMPLETE, even though data()
            // of an empty copy may be null.
            ASSERT_TRUE(hr == S_OK || hr == S_FORMAT_INCOMPLETE) << n << " " << std::hex << hr;
            if (hr != S_OK) continue;
            EXPECT_LE(header.bodyOffset, n);
            // How the list ended is not checked, since a cut may fall inside it. A ManyTracks
            // track is listed only when its whole size is there, while a single-track tag gives
            // whatever is left.
            for (const ExTrack& track : Tracks(cut, header)) EXPECT_LE(track.offset + track.size, n) << n;
        }
    }
}

}  // namespace
