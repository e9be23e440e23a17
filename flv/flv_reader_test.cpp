/*
 * Runs CFlvReader over small FLV streams held in memory and checks the results, positions and
 * header fields it hands back. CFlvWriter builds a stream and returns the position of an added
 * tag, which then serves as the expected answer; the memory source counts references, logs reads
 * and can fail a chosen byte range. Navigation is chained as in real use: a header read at one
 * position supplies the size or back-pointer for the next step, so header and position must belong
 * to the same tag. SeekToTime is called without a seek index throughout, so its answers come from
 * the plain tag-by-tag walk.
 */
#include "flv/flv_reader.h"

#include <gtest/gtest.h>

#include "tests/support/flv_writer.h"

namespace {

// A CFlvReader attached to a memory source over bytes, with its own link table.
struct AttachedReader {
    // The members are built before this body runs, so the source and the link table both exist
    // when the reader attaches to them.
    explicit AttachedReader(Bytes bytes) : source(MakeMemorySource(std::move(bytes))) {
        reader.Attach(source.get(), &links);
    }
    // The order of these members matters: they are destroyed in reverse, so the reader detaches
    // while the source and the link table it points to are still alive.
    SourceRef source;
    CTagLinkTable links;
    CFlvReader reader;
};

// Lays out the fields where ReadFileHeader looks for them: signature at 0, version at 3, flags at
// 4 and a big-endian data offset at 5. The values are not checked, so invalid headers can be built
// too.
Bytes FileHeader(const char* signature, BYTE version, BYTE flags, DWORD dataOffset) {
    Bytes out;
    PutText(out, signature);
    PutU8(out, version);
    PutU8(out, flags);
    PutU32(out, dataOffset);
    return out;
}

// Two references mean the test's own and the reader's. The total and available lengths are told
// apart by making only 60 of the 100 bytes available.
TEST(FlvReaderTest, AttachTakesAReferenceAndTheLengthsOnlyWhenExact) {
    SourceRef source = MakeMemorySource(Bytes(100));
    source->SetAvailable(60);
    CTagLinkTable links;
    {
        CFlvReader reader;
        reader.Attach(source.get(), &links);
        EXPECT_EQ(2, source->References());
        EXPECT_EQ(100, reader.TotalLength());
        EXPECT_EQ(60, reader.AvailableLength());
        reader.Detach();
        EXPECT_EQ(1, source->References());
        EXPECT_EQ(nullptr, reader.Reader());
        // Attached again so that the destructor has a reference to release; the count of 1 after
        // the scope proves that it did.
        reader.Attach(source.get(), &links);
    }  // the destructor detaches
    EXPECT_EQ(1, source->References());

    // VFW_S_ESTIMATED is a success code but not S_OK, so an estimated length is discarded just
    // like a failed one and both lengths stay 0.
    for (HRESULT lengthResult : {VFW_S_ESTIMATED, E_UNEXPECTED}) {
        source->SetLengthResult(lengthResult);
        CFlvReader reader;
        reader.Attach(source.get(), &links);
        EXPECT_EQ(0, reader.TotalLength());
        EXPECT_EQ(0, reader.AvailableLength());
    }
}

TEST(FlvReaderTest, EveryReadWithoutAReaderFailsWithEPointer) {
    CFlvReader reader;
    FlvFileHeader file;
    FlvTagHeader tag = {};
    // ReadPayload compares the offset with this size before it reads. With a size of 0 it would
    // return S_FALSE and the missing reader would go unnoticed.
    tag.dataSize = 10;
    tag.backPointer = 20;
    LONGLONG found = 0;
    BYTE buffer[4];
    DWORD count = 0;
    DWORD time = 0;
    LONGLONG pos = 9, counter = 0;
    EXPECT_EQ(E_POINTER, reader.ReadFileHeader(&file));
    EXPECT_EQ(E_POINTER, reader.ReadTagHeader(9, &tag));
    EXPECT_EQ(E_POINTER, reader.FindNextTag(9, kFlvTagVideo, &tag, &found, 0));
    // Position 100 and back-pointer 20 describe a step to 76, well above the first tag position,
    // so the result can come from the missing reader alone and not from the search reaching its
    // lower end.
    EXPECT_EQ(E_POINTER, reader.FindPrevTag(100, kFlvTagVideo, &tag, &found));
    EXPECT_EQ(E_POINTER, reader.ReadPayload(9, tag, buffer, 4, 0, &count));
    EXPECT_EQ(E_POINTER, reader.SeekToTime(kFlvTagVideo, &pos, &time, &tag, &counter));
}

// One stream and the result ReadFileHeader must give for it; the name becomes the suffix of the
// generated test's name.
struct FileHeaderCase {
    const char* name;
    Bytes bytes;
    HRESULT expected;
};

class FileHeaderTest : public ::testing::TestWithParam<FileHeaderCase> {};

TEST_P(FileHeaderTest, Validates) {
    AttachedReader r(GetParam().bytes);
    FlvFileHeader header = {};
    EXPECT_EQ(GetParam().expected, r.reader.ReadFileHeader(&header));
}

// The flags need the video bit (0x01) or the audio bit (0x04): 0xFC passes through its audio bit,
// while 0x02 has neither. The version is not tested, and the data offset has a lower bound of 9
// but no upper one. Streams that are too short give the S_FALSE of the short read instead of a
// format error: with six bytes the signature, version and flags are read, then the four-byte
// offset at 5 finds a single byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileHeaderTest,
    ::testing::Values(FileHeaderCase{"AudioAndVideo", FileHeader("FLV", 1, 0x05, 9), S_OK},
                      FileHeaderCase{"VideoOnly", FileHeader("FLV", 1, 0x01, 9), S_OK},
                      FileHeaderCase{"AudioOnlyOtherBitsSet", FileHeader("FLV", 1, 0xFC, 9), S_OK},
                      FileHeaderCase{"Version0", FileHeader("FLV", 0, 0x05, 9), S_OK},
                      FileHeaderCase{"Version10", FileHeader("FLV", 10, 0x05, 9), S_OK},
                      FileHeaderCase{"LargeDataOffset", FileHeader("FLV", 1, 0x05, 0xFFFFFFFF), S_OK},
                      FileHeaderCase{"NoStreamFlag", FileHeader("FLV", 1, 0x00, 9), VFW_E_INVALID_FILE_FORMAT},
                      FileHeaderCase{"OnlyFlag2", FileHeader("FLV", 1, 0x02, 9), VFW_E_INVALID_FILE_FORMAT},
                      FileHeaderCase{"DataOffset8", FileHeader("FLV", 1, 0x05, 8), VFW_E_INVALID_FILE_FORMAT},
                      FileHeaderCase{"LowerCase", FileHeader("flv", 1, 0x05, 9), VFW_E_INVALID_FILE_FORMAT},
                      FileHeaderCase{"TwoBytes", Bytes{'F', 'L'}, S_FALSE}, FileHeaderCase{"Empty", Bytes{}, S_FALSE},
                      FileHeaderCase{"NoDataOffset", Bytes{'F', 'L', 'V', 1, 5, 0}, S_FALSE}),
    [](const auto& info) { return info.param.name; });

// The fields come from one block read of the window, of what the stream holds.
TEST(FlvReaderTest, FileHeaderFieldsComeFromOneRead) {
    // 0x0102 is stored as 00 00 01 02, so a wrong byte order in decoding would show up in the
    // value.
    Bytes bytes = FileHeader("FLV", 1, 0x05, 0x0102);
    // The stream is made longer than the header so that the logged length tells a block read from
    // a read of just the nine header bytes.
    bytes.resize(64);
    AttachedReader r(bytes);
    FlvFileHeader header = {};
    ASSERT_EQ(S_OK, r.reader.ReadFileHeader(&header));
    EXPECT_EQ(1, header.version);
    EXPECT_EQ(0x05, header.flags);
    EXPECT_EQ(0x0102u, header.dataOffset);
    const auto reads = r.source->Reads();
    ASSERT_EQ(1u, reads.size());
    EXPECT_EQ(0, reads[0].position);
    EXPECT_EQ(64, reads[0].length);
}

// A fault fails the field that touches it, and only that one, although the window
// reads blocks.
TEST(FlvReaderTest, FileHeaderReadFailurePassesOnAndKeepsEarlierFields) {
    AttachedReader r(FileHeader("FLV", 7, 0x05, 9));
    // Byte 4 lies between the version at 3 and the data offset at 5. The version has been stored
    // by then, and ReadFileHeader returns before it stores the flags, which keep their initial 0.
    r.source->FailRange(4, 5, E_ABORT);  // the flags
    FlvFileHeader header = {};
    EXPECT_EQ(E_ABORT, r.reader.ReadFileHeader(&header));
    EXPECT_EQ(7, header.version);
    EXPECT_EQ(0, header.flags);
}

// Each byte of a field differs in weight or value, so a shifted or reversed field would not match.
// The tag starts at 9, behind zero bytes that stand in for the file header.
TEST(FlvReaderTest, TagHeaderFields) {
    // back-pointer 0x11223344, type 9, data size 16, timestamp 1000, extended 1, id 0x0A0B0C
    Bytes bytes(9, 0);
    const Bytes tag{0x11, 0x22, 0x33, 0x44, 9, 0x00, 0x00, 0x10, 0x00, 0x03, 0xE8, 0x01, 0x0A, 0x0B, 0x0C};
    bytes.insert(bytes.end(), tag.begin(), tag.end());
    AttachedReader r(bytes);
    FlvTagHeader header = {};
    ASSERT_EQ(S_OK, r.reader.ReadTagHeader(9, &header));
    EXPECT_EQ(0x11223344u, header.backPointer);
    EXPECT_EQ(9, header.tagType);
    EXPECT_EQ(16u, header.dataSize);
    EXPECT_EQ(0x01000000u + 1000u, header.timestamp);  // the extended byte is bits 24..31
    EXPECT_EQ(0x010A0B0Cu, header.extended);
    // The payload starts 15 bytes into the tag, so 16 bytes of data put the next tag 31 bytes
    // further on, at 40.
    EXPECT_EQ(9 + 31, CFlvReader::NextTagPos(9, header));
    // The result is far below zero. PrevTagPos is plain arithmetic without a range check;
    // FindPrevTag is the one that compares the result with the first tag position.
    EXPECT_EQ(9 - 0x11223344LL - 4, CFlvReader::PrevTagPos(9, header));

    EXPECT_EQ(1u, r.source->Reads().size());
}

TEST(FlvReaderTest, TagHeaderReadFailureKeepsLaterFields) {
    CFlvWriter flv;
    flv.AddVideo(1000, Bytes(16));
    AttachedReader r(flv.Data());
    // The size occupies bytes 5 to 7 of the tag, so failing byte 5 makes the whole header
    // unavailable as one span and sends ReadTagHeader down its field-by-field path.
    r.source->FailRange(9 + 5, 9 + 6, E_UNEXPECTED);  // the data size
    FlvTagHeader header = {};
    // Marker values: finding 77 and 88 afterwards shows that neither the failed field nor the one
    // behind it was written.
    header.dataSize = 77;
    header.timestamp = 88;
    EXPECT_EQ(E_UNEXPECTED, r.reader.ReadTagHeader(9, &header));
    EXPECT_EQ(0u, header.backPointer);
    EXPECT_EQ(9, header.tagType);
    EXPECT_EQ(77u, header.dataSize);
    EXPECT_EQ(88u, header.timestamp);
}

// Script, audio 0, video 0, audio 20, video 40, audio 40, video 80.
struct Interleaved {
    // The video payloads differ in size, so the data size alone identifies a video tag. A tag
    // takes its payload plus 15 bytes: video0 with 7 bytes is followed by the next audio tag 22
    // bytes later, and video80 with 3 bytes ends 18 bytes after its start.
    Interleaved() {
        script = flv.AddScript(0, OnMetaData(1.0));
        audio0 = flv.AddAudio(0, Bytes(5));
        video0 = flv.AddVideo(0, Bytes(7));
        flv.AddAudio(20, Bytes(5));
        video40 = flv.AddVideo(40, Bytes(9));
        flv.AddAudio(40, Bytes(5));
        video80 = flv.AddVideo(80, Bytes(3));
    }
    CFlvWriter flv;
    LONGLONG script, audio0, video0, video40, video80;
};

TEST(FlvReaderTest, FindNextTagWalksOverOtherTypes) {
    Interleaved file;
    AttachedReader r(file.flv.Data());
    FlvTagHeader header;
    LONGLONG found = 0;
    // The search begins with the tag at the given position itself; here that is the script tag,
    // and both it and the first audio tag are stepped over.
    ASSERT_EQ(S_OK, r.reader.FindNextTag(9, kFlvTagVideo, &header, &found, 0));
    EXPECT_EQ(file.video0, found);
    EXPECT_EQ(7u, header.dataSize);
    // The start must be moved past the tag just found, or the same tag would be returned again.
    // Its position is computed from the old header before the call overwrites that header.
    ASSERT_EQ(S_OK, r.reader.FindNextTag(CFlvReader::NextTagPos(found, header), kFlvTagVideo, &header, &found, 0));
    EXPECT_EQ(file.video40, found);
    EXPECT_EQ(40u, header.timestamp);
    ASSERT_EQ(S_OK, r.reader.FindNextTag(9, kFlvTagScript, &header, &found, 0));
    EXPECT_EQ(file.script, found);
}

TEST(FlvReaderTest, FindNextTagEndsWithSFalseOnlyAtTheEnd) {
    Interleaved file;
    AttachedReader r(file.flv.Data());
    FlvTagHeader header;
    LONGLONG found = -1;
    EXPECT_EQ(S_FALSE, r.reader.FindNextTag(file.video80 + 18, kFlvTagVideo, &header, &found, 0));
    // This search has to walk every tag to the end before it can answer, and it leaves the output
    // position untouched.
    EXPECT_EQ(S_FALSE, r.reader.FindNextTag(9, 0x42, &header, &found, 0));  // a type that never occurs
    EXPECT_EQ(-1, found);

    // A failed read before the end of the stream is passed on (by a reader whose
    // window does not hold those bytes yet).
    AttachedReader failing(file.flv.Data());
    failing.source->FailRange(file.video40, file.video40 + 1, E_ABORT);
    // The walk starts at the 20 ms audio tag, reads it, and fails at the 40 ms video tag. That
    // position is below the total length, so the error is not taken for the end of the stream.
    EXPECT_EQ(E_ABORT, failing.reader.FindNextTag(file.video0 + 22, kFlvTagVideo, &header, &found, 0));
}

TEST(FlvReaderTest, FindNextTagAfterFailedLengthTreatsEveryFailedReadAsTheEnd) {
    Interleaved file;
    SourceRef source = MakeMemorySource(file.flv.Data());
    // With both lengths 0, every position counts as at or beyond the end. The E_ABORT that another
    // test sees passed on for the same range therefore becomes S_FALSE here.
    source->SetLengthResult(E_FAIL);
    source->FailRange(file.video40, file.video40 + 1, E_ABORT);
    CTagLinkTable links;
    CFlvReader reader;
    reader.Attach(source.get(), &links);
    FlvTagHeader header;
    LONGLONG found = 0;
    EXPECT_EQ(S_FALSE, reader.FindNextTag(file.video0 + 22, kFlvTagVideo, &header, &found, 0));
}

TEST(FlvReaderTest, FindNextTagTestsBackPointersAgainstTheExpectation) {
    CFlvWriter flv;
    // A ten-byte payload makes the walk expect 10 + 11 = 21 in the next tag's back-pointer: the 11
    // header bytes after the back-pointer plus the data.
    const LONGLONG audio = flv.AddAudio(0, Bytes(10));
    const LONGLONG wrong = flv.AddVideo(0, Bytes(4), 99);  // should be 21
    const LONGLONG zero = flv.AddAudio(0, Bytes(4), 0);
    flv.AddVideo(0, Bytes(4));
    AttachedReader r(flv.Data());
    FlvTagHeader header;
    LONGLONG found = 0;

    // The first tag read is tested against the caller's expectation.
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, r.reader.FindNextTag(wrong, kFlvTagVideo, &header, &found, 21));
    // 99 agrees with what the tag stores, so the comparison passes although the number does not
    // match the tag in front of it.
    EXPECT_EQ(S_OK, r.reader.FindNextTag(wrong, kFlvTagVideo, &header, &found, 99));
    // Walking from the audio tag, the wrong back-pointer is met.
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, r.reader.FindNextTag(audio, kFlvTagVideo, &header, &found, 0));
    // A back-pointer of 0 is never tested.
    EXPECT_EQ(S_OK, r.reader.FindNextTag(zero, kFlvTagAudio, &header, &found, 12345));
    EXPECT_EQ(zero, found);
    // A link for the tag makes its back-pointer acceptable.
    ASSERT_EQ(S_OK, r.links.Insert(audio, wrong));
    EXPECT_EQ(S_OK, r.reader.FindNextTag(audio, kFlvTagVideo, &header, &found, 0));
    EXPECT_EQ(wrong, found);
}

TEST(FlvReaderTest, FindPrevTagStepsBackByBackPointers) {
    Interleaved file;
    AttachedReader r(file.flv.Data());
    FlvTagHeader header;
    LONGLONG found = 0;
    // FindPrevTag takes its first step from the back-pointer in the header passed in, so that
    // header must be read from the starting tag first.
    ASSERT_EQ(S_OK, r.reader.ReadTagHeader(file.video80, &header));
    ASSERT_EQ(S_OK, r.reader.FindPrevTag(file.video80, kFlvTagVideo, &header, &found));
    EXPECT_EQ(file.video40, found);
    ASSERT_EQ(S_OK, r.reader.FindPrevTag(found, kFlvTagVideo, &header, &found));
    EXPECT_EQ(file.video0, found);
    ASSERT_EQ(S_OK, r.reader.FindPrevTag(found, kFlvTagScript, &header, &found));
    EXPECT_EQ(file.script, found);

    // The first tag has back-pointer 0: no earlier tag, position unchanged.
    LONGLONG pos = file.script;
    // The header still holds the script tag from the search before, which is what the call needs
    // on entry.
    EXPECT_EQ(S_FALSE, r.reader.FindPrevTag(file.script, kFlvTagScript, &header, &pos));
    EXPECT_EQ(file.script, pos);
    // No earlier tag of the type: S_FALSE, the header is the last one read.
    ASSERT_EQ(S_OK, r.reader.ReadTagHeader(file.video40, &header));
    pos = file.video40;
    // The walk passes the 20 ms audio, the first video, the first audio and the script tag, whose
    // back-pointer of 0 ends it.
    EXPECT_EQ(S_FALSE, r.reader.FindPrevTag(file.video40, 0x42, &header, &pos));
    EXPECT_EQ(file.video40, pos);
    EXPECT_EQ(kFlvTagScript, header.tagType);
}

TEST(FlvReaderTest, FindPrevTagFollowsALinkUnlessTheBackPointerIsZero) {
    CFlvWriter flv;
    const LONGLONG first = flv.AddVideo(0, Bytes(20));
    flv.AddAudio(0, Bytes(20));
    // The tag lies at 79, so following 0xABCD would lead far below zero and end the search.
    // Reaching the first tag proves that the link was used.
    const LONGLONG linked = flv.AddAudio(10, Bytes(8), 0xABCD);  // a wrong back-pointer
    const LONGLONG zeroed = flv.AddAudio(20, Bytes(8), 0);       // a back-pointer of 0
    AttachedReader r(flv.Data());
    // The earlier tag comes first and the tag being linked second; a lookup of the second gives
    // the first.
    ASSERT_EQ(S_OK, r.links.Insert(first, linked));
    ASSERT_EQ(S_OK, r.links.Insert(linked, zeroed));
    FlvTagHeader header;
    LONGLONG found = 0;
    ASSERT_EQ(S_OK, r.reader.ReadTagHeader(linked, &header));
    ASSERT_EQ(S_OK, r.reader.FindPrevTag(linked, kFlvTagVideo, &header, &found));
    EXPECT_EQ(first, found);

    ASSERT_EQ(S_OK, r.reader.ReadTagHeader(zeroed, &header));
    found = -1;
    // The link to an audio tag is in the table, yet the zero in the header is tested before the
    // lookup and ends the search.
    EXPECT_EQ(S_FALSE, r.reader.FindPrevTag(zeroed, kFlvTagAudio, &header, &found));
    EXPECT_EQ(-1, found);
}

TEST(FlvReaderTest, FindPrevTagStopsAtPositionZeroOrBelowAndPassesReadFailuresOn) {
    CFlvWriter flv;
    flv.AddVideo(0, Bytes(4));
    // This tag lies at 28, so its back-pointer leads to 28 - 100 - 4 = -76, below the first tag
    // position; the search ends before any read is tried there.
    const LONGLONG tag = flv.AddVideo(0, Bytes(4), 100);  // points before the file
    AttachedReader r(flv.Data());
    FlvTagHeader header;
    LONGLONG found = 0;
    ASSERT_EQ(S_OK, r.reader.ReadTagHeader(tag, &header));
    EXPECT_EQ(S_FALSE, r.reader.FindPrevTag(tag, kFlvTagVideo, &header, &found));

    CFlvWriter good;
    const LONGLONG a = good.AddVideo(0, Bytes(4));
    const LONGLONG b = good.AddVideo(0, Bytes(4));
    AttachedReader g(good.Data());
    // The second tag is at 28 and its back-pointer of 15 leads exactly to 9, a valid position, so
    // the step is taken and the read error there is returned instead of S_FALSE.
    g.source->FailRange(a, a + 1, E_ABORT);
    ASSERT_EQ(S_OK, g.reader.ReadTagHeader(b, &header));
    EXPECT_EQ(E_ABORT, g.reader.FindPrevTag(b, kFlvTagVideo, &header, &found));
}

// A first tag whose back-pointer is not 0 points into the file header (or the
// padding after it), where bytes can pass for a video tag: byte 8, the low byte of a
// data offset of 9, reads as tag type 9 from position 4. The walk back ends at the
// first tag whether the reader read the header, was told the offset, or neither
// (the smallest offset), and the counter stays at 0.
TEST(FlvReaderTest, WalkBackStopsAtTheFirstTagWhateverItsBackPointer) {
    enum class Learns { ReadsHeader, IsTold, Neither };
    struct Case {
        const char* name;
        DWORD dataOffset;
        DWORD firstBackPointer;
        LONGLONG fakeTypeAt;  // a padding byte set to 9, or -1
        Learns learns;
    };
    // Behind padding, the first tag at 20 with back-pointer 4 leads to 12, whose type byte is at
    // 16. Since 12 is above the default limit of 9, only a reader that knows the offset is 20
    // stops there, which is why the padded cases always read the header or are told.
    const Case cases[] = {
        {"right after the header", 9, 1, -1, Learns::Neither},
        {"right after the header, header read", 9, 1, -1, Learns::ReadsHeader},
        {"behind padding, header read", 20, 4, 16, Learns::ReadsHeader},
        {"behind padding, offset told", 20, 4, 16, Learns::IsTold},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFlvWriter flv(kFlvFlagVideo, c.dataOffset);
        const LONGLONG first = flv.AddVideo(33, H263Frame(2, 3), c.firstBackPointer);
        const LONGLONG second = flv.AddVideo(66, H263Frame(2, 3));
        Bytes bytes = flv.Data();
        if (c.fakeTypeAt >= 0) bytes[static_cast<size_t>(c.fakeTypeAt)] = kFlvTagVideo;
        AttachedReader r(bytes);
        if (c.learns == Learns::ReadsHeader) {
            FlvFileHeader file;
            ASSERT_EQ(S_OK, r.reader.ReadFileHeader(&file));
        } else if (c.learns == Learns::IsTold) {
            r.reader.SetDataOffset(c.dataOffset);
        }
        EXPECT_EQ(static_cast<LONGLONG>(c.dataOffset), r.reader.DataOffset());

        FlvTagHeader header;
        LONGLONG found = -1;
        ASSERT_EQ(S_OK, r.reader.ReadTagHeader(second, &header));
        ASSERT_EQ(S_OK, r.reader.FindPrevTag(second, kFlvTagVideo, &header, &found));
        EXPECT_EQ(first, found);
        EXPECT_EQ(S_FALSE, r.reader.FindPrevTag(first, kFlvTagVideo, &header, &found));
        EXPECT_EQ(first, found);

        // Positioned before the first tag: back up from it, and no further.
        LONGLONG pos = c.dataOffset, counter = 0;
        // The first tag's time of 33 is already past 0, which selects the branch of SeekToTime
        // that walks backwards.
        DWORD time = 0;
        ASSERT_EQ(S_OK, r.reader.SeekToTime(kFlvTagVideo, &pos, &time, &header, &counter));
        EXPECT_EQ(first, pos);
        EXPECT_EQ(33u, time);
        EXPECT_EQ(0, counter);
    }
}

// Started from a later tag with a counter smaller than the tags walked back, the
// counter ends at 0 instead of below it.
TEST(FlvReaderTest, SeekToTimeKeepsTheCounterAtZeroOrAbove) {
    Interleaved file;
    AttachedReader r(file.flv.Data());
    // Two video tags lie before this one but the counter starts at 1: the step to 40 ms brings it
    // to 0, and the step to 0 ms leaves it there.
    LONGLONG pos = file.video80, counter = 1;
    DWORD time = 10;
    FlvTagHeader header;
    ASSERT_EQ(S_OK, r.reader.SeekToTime(kFlvTagVideo, &pos, &time, &header, &counter));
    EXPECT_EQ(file.video0, pos);
    EXPECT_EQ(0, counter);
}

TEST(FlvReaderTest, ReadPayloadReadsAtMostTheRest) {
    CFlvWriter flv;
    const LONGLONG tag = flv.AddVideo(0, Bytes{1, 2, 3, 4, 5, 6});
    AttachedReader r(flv.Data());
    FlvTagHeader header;
    ASSERT_EQ(S_OK, r.reader.ReadTagHeader(tag, &header));
    BYTE buffer[16] = {};
    DWORD count = 99;
    // An offset equal to the data size leaves nothing to read, and the count is not written.
    EXPECT_EQ(S_FALSE, r.reader.ReadPayload(tag, header, buffer, 16, 6, &count));
    EXPECT_EQ(99u, count);
    // The offset is compared before the subtraction; in 32 bits 6 - 0xFFFFFFFF would wrap to 7 and
    // look like a valid remainder.
    EXPECT_EQ(S_FALSE, r.reader.ReadPayload(tag, header, buffer, 16, 0xFFFFFFFF, &count));
    // Four bytes remain behind offset 2, so 16 is cut to 4 and the fifth buffer byte keeps its 0.
    EXPECT_EQ(S_OK, r.reader.ReadPayload(tag, header, buffer, 16, 2, &count));
    EXPECT_EQ(4u, count);
    EXPECT_EQ(3, buffer[0]);
    EXPECT_EQ(6, buffer[3]);
    EXPECT_EQ(0, buffer[4]);
    EXPECT_EQ(S_OK, r.reader.ReadPayload(tag, header, buffer, 2, 1, &count));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(2, buffer[0]);
}

TEST(FlvReaderTest, ReadPayloadReportsTheCountWhateverTheReadReturned) {
    CFlvWriter flv;
    const LONGLONG tag = flv.AddVideo(0, Bytes(10));
    Bytes bytes = flv.Data(false);
    bytes.resize(bytes.size() - 4);  // the payload runs past the end
    AttachedReader r(bytes);
    FlvTagHeader header;
    // The cut removes only payload bytes, so the header can still be read and states the full size
    // of 10.
    ASSERT_EQ(S_OK, r.reader.ReadTagHeader(tag, &header));
    BYTE buffer[10];
    DWORD count = 0;
    EXPECT_EQ(S_FALSE, r.reader.ReadPayload(tag, header, buffer, 10, 0, &count));
    // The count is the length asked for, not the bytes that arrived, so a caller must look at the
    // result before relying on it.
    EXPECT_EQ(10u, count);
}

struct SeekCase {
    DWORD time;
    DWORD expectedTime;
    // The number of video tags stepped over from the first one, which is also the index of the
    // expected tag among the video tags.
    LONGLONG expectedCounter;
};

class SeekToTimeTest : public ::testing::TestWithParam<SeekCase> {};

TEST_P(SeekToTimeTest, FindsTheLastTagNotAfterTheTime) {
    Interleaved file;
    AttachedReader r(file.flv.Data());
    LONGLONG pos = 9;
    DWORD time = GetParam().time;
    LONGLONG counter = 0;
    FlvTagHeader header;
    ASSERT_EQ(S_OK, r.reader.SeekToTime(kFlvTagVideo, &pos, &time, &header, &counter));
    EXPECT_EQ(GetParam().expectedTime, time);
    EXPECT_EQ(GetParam().expectedTime, header.timestamp);
    EXPECT_EQ(kFlvTagVideo, header.tagType);
    EXPECT_EQ(GetParam().expectedCounter, counter);
    const LONGLONG positions[] = {file.video0, file.video40, file.video80};
    EXPECT_EQ(positions[counter], pos);
}

// The times lie on a tag and one millisecond before the next. For 79 the walk accepts the tag at
// 40, meets the one at 80 and stops with counter 1. For 1000 no later tag exists, so the last one
// is the answer.
INSTANTIATE_TEST_SUITE_P(Times, SeekToTimeTest,
                         ::testing::Values(SeekCase{0, 0, 0}, SeekCase{39, 0, 0}, SeekCase{40, 40, 1},
                                           SeekCase{79, 40, 1}, SeekCase{80, 80, 2}, SeekCase{1000, 80, 2}));

TEST(FlvReaderTest, SeekToTimeBeforeTheFirstTagTakesTheFirstTag) {
    CFlvWriter flv;
    flv.AddAudio(0, Bytes(3));
    const LONGLONG first = flv.AddVideo(33, Bytes(3));
    flv.AddVideo(66, Bytes(3));
    AttachedReader r(flv.Data());
    LONGLONG pos = 9, counter = 0;
    DWORD time = 0;
    FlvTagHeader header;
    // Having found the tag at 33 ms, the walk back meets only the audio tag, whose back-pointer is
    // 0. The found tag stays the answer although it is later than the time asked for.
    ASSERT_EQ(S_OK, r.reader.SeekToTime(kFlvTagVideo, &pos, &time, &header, &counter));
    EXPECT_EQ(first, pos);
    EXPECT_EQ(33u, time);
    EXPECT_EQ(0, counter);
}

TEST(FlvReaderTest, SeekToTimeFromALaterTagBacksUpToTheFirstOfTheType) {
    Interleaved file;
    AttachedReader r(file.flv.Data());
    // Two steps back, to 40 ms and then to 0 ms, take the counter from 5 to 3. The backward walk
    // does not compare times: it goes on to the earliest video tag, so a time of 50 would also end
    // at 0 ms.
    LONGLONG pos = file.video80, counter = 5;
    DWORD time = 10;
    FlvTagHeader header;
    ASSERT_EQ(S_OK, r.reader.SeekToTime(kFlvTagVideo, &pos, &time, &header, &counter));
    EXPECT_EQ(file.video0, pos);
    EXPECT_EQ(0u, time);
    EXPECT_EQ(7u, header.dataSize);  // the header of the tag returned, not of the last walk
    EXPECT_EQ(3, counter);
}

TEST(FlvReaderTest, SeekToTimeWithoutATagOfTheTypeLeavesEverything) {
    CFlvWriter flv;
    flv.AddAudio(0, Bytes(3));
    AttachedReader r(flv.Data());
    LONGLONG pos = 9, counter = 4;
    DWORD time = 500;
    FlvTagHeader header;
    // The search for a first video tag fails before the position, time or counter is written, so a
    // caller can keep using its old values.
    EXPECT_EQ(S_FALSE, r.reader.SeekToTime(kFlvTagVideo, &pos, &time, &header, &counter));
    EXPECT_EQ(9, pos);
    EXPECT_EQ(500u, time);
    EXPECT_EQ(4, counter);
}

}  // namespace
