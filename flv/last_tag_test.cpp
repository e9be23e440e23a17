/*
 * Builds small FLV files in memory and checks the end time that FindLastTagEnd works out by
 * stepping over back-pointers from the end of each file. A table of cases pairs a function that
 * makes the bytes with the result and time expected, and one parameterized test runs them all.
 * Most files start from the same interleaved audio and video and then get tags added, bytes cut or
 * a back-pointer spoiled. A separate test covers a failing source and a null result pointer.
 */
#include "flv/last_tag.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/flv_writer.h"

namespace {

const Bytes kAudio = AudioPayload(AudioTagByte(3, 3, true, false), Bytes(32));
const Bytes kVideo = H263Frame(1, 3);

struct LastTagCase {
    // Used as the suffix of the test's name, so it has to be unique in the suite and hold only
    // letters, digits and underscores.
    std::string name;
    // Called in the test body, so registering the suite builds no files.
    std::function<Bytes()> file;
    HRESULT result;
    LONGLONG endMs;  // when S_OK
};

// Audio and video every 40 ms up to lastMs, audio first at each time.
CFlvWriter Interleaved(DWORD lastMs) {
    CFlvWriter flv;
    flv.AddScript(0, OnMetaData(1));
    // The last pair stands at lastMs only when that is a multiple of 40: 1000 is 25 steps, while
    // 1010 would still end at 1000.
    for (DWORD t = 0; t <= lastMs; t += 40) {
        flv.AddAudio(t, kAudio);
        flv.AddVideo(t, kVideo);
    }
    return flv;
}

class LastTagTest : public ::testing::TestWithParam<LastTagCase> {};

TEST_P(LastTagTest, FindsTheEndFromTheEndOfTheFile) {
    SourceRef source = MakeMemorySource(GetParam().file());
    CTagLinkTable links;
    CFlvReader reader;
    reader.Attach(source.get(), &links);
    // No success can give a negative time, so -7 still standing afterwards shows that a result
    // other than S_OK leaves *endMs untouched.
    LONGLONG endMs = -7;
    EXPECT_EQ(GetParam().result, FindLastTagEnd(reader, &endMs));
    EXPECT_EQ(GetParam().result == S_OK ? GetParam().endMs : -7, endMs);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LastTagTest,
    ::testing::Values(LastTagCase{"LastTagIsVideo", [] { return Interleaved(2000).Data(); }, S_OK,
                                  2000 + kFlvLastTagLengthMs},
                      LastTagCase{"AudioRunsOnAfterTheLastVideo",
                                  [] {
                                      CFlvWriter flv = Interleaved(1000);
                                      // These are 24 audio tags, more than the 16 the walk looks
                                      // at, so it stops before the video at 1000 and the audio
                                      // alone gives the end.
                                      for (DWORD t = 1040; t <= 1500; t += 20) flv.AddAudio(t, kAudio);
                                      return flv.Data();
                                  },
                                  S_OK, 1500 + kFlvLastTagLengthMs},
                      // A marker or script data at the end is no sample: the last audio and video
                      // tags before it count, the later of the two.
                      LastTagCase{"EndMarkersAndScriptDataAtTheEnd",
                                  [] {
                                      CFlvWriter flv = Interleaved(1000);
                                      flv.AddAudio(1030, kAudio);
                                      // The walk steps over the script tag, takes 1000 from this
                                      // video tag and 1030 from the audio tag before it, and keeps
                                      // the later.
                                      flv.AddVideo(1000, AvcPayload(1, 2, 0));  // end of sequence
                                      flv.AddScript(1000, OnMetaData(0.5));
                                      return flv.Data();
                                  },
                                  S_OK, 1030 + kFlvLastTagLengthMs},
                      LastTagCase{"TimesPastTwentyFourBits",
                                  [] {
                                      CFlvWriter flv;
                                      // The low 24 bits of this time are only 16, so a reader that
                                      // dropped the top byte would give an end near the start of
                                      // the file.
                                      flv.AddVideo(0x01000010, kVideo);
                                      return flv.Data();
                                  },
                                  S_OK, 0x01000010 + kFlvLastTagLengthMs},
                      LastTagCase{"NoTrailingBackPointer", [] { return Interleaved(400).Data(false); }, S_FALSE, 0},
                      LastTagCase{"CutInsideATag",
                                  [] {
                                      Bytes bytes = Interleaved(400).Data();
                                      // Takes off the four-byte back-pointer and 16 bytes of what
                                      // stands before it.
                                      bytes.resize(bytes.size() - 20);
                                      return bytes;
                                  },
                                  S_FALSE, 0},
                      LastTagCase{"TrailingBackPointerDoesNotFitItsTag",
                                  [] {
                                      Bytes bytes = Interleaved(400).Data();
                                      // The back-pointer is big-endian, so this changes the size
                                      // by one; the walk then looks for a header one byte away
                                      // from the real one.
                                      bytes.back() ^= 1;
                                      return bytes;
                                  },
                                  S_FALSE, 0},
                      LastTagCase{"TrailingBackPointerReachesBeforeTheDataOffset",
                                  [] {
                                      Bytes bytes = Interleaved(400).Data();
                                      const size_t n = bytes.size();
                                      // A size of 4294967295 is more than the bytes between the
                                      // data offset and the back-pointer, so the walk ends before
                                      // it reads a tag header.
                                      bytes[n - 4] = bytes[n - 3] = bytes[n - 2] = bytes[n - 1] = 0xFF;
                                      return bytes;
                                  },
                                  S_FALSE, 0},
                      LastTagCase{"OnlyScriptData",
                                  [] {
                                      CFlvWriter flv;
                                      flv.AddScript(0, OnMetaData(1));
                                      return flv.Data();
                                  },
                                  S_FALSE, 0},
                      LastTagCase{"MoreTagsOfOtherTypesThanItLooksAt",
                                  [] {
                                      CFlvWriter flv = Interleaved(400);
                                      // The script tags use up all 16 steps. With one fewer, the
                                      // last step would reach the video tag at 400 and the result
                                      // would be S_OK.
                                      for (int i = 0; i < kMaxTagsBack; ++i) flv.AddScript(400, OnMetaData(1));
                                      return flv.Data();
                                  },
                                  S_FALSE, 0},
                      LastTagCase{"OnlyTheFileHeader", [] { return CFlvWriter().Data(); }, S_FALSE, 0},
                      // A back-pointer chain that breaks after the last audio tag keeps what it found.
                      LastTagCase{"ChainBrokenBeforeTheVideo",
                                  [] {
                                      CFlvWriter flv;
                                      flv.AddVideo(500, kVideo);
                                      // A previous size of 3 is below the 11 bytes of a tag
                                      // header, so the walk stops after this audio tag. The video
                                      // at 500 would give a later end but is not reached, which is
                                      // why 40 is expected.
                                      flv.AddAudio(40, kAudio, 3);
                                      return flv.Data();
                                  },
                                  S_OK, 40 + kFlvLastTagLengthMs}),
    [](const auto& info) { return info.param.name; });

TEST(LastTagTest, AFailedReadIsPassedOn) {
    SourceRef source = MakeMemorySource(Interleaved(400).Data());
    // The range of 1048576 bytes covers the whole file, so the very first read, that of the
    // trailing back-pointer, fails.
    source->FailRange(0, 1 << 20, E_ABORT);
    CTagLinkTable links;
    CFlvReader reader;
    reader.Attach(source.get(), &links);
    LONGLONG endMs = 0;
    EXPECT_EQ(E_ABORT, FindLastTagEnd(reader, &endMs));
    // The pointer is checked before anything is read, so the failing source does not show here.
    EXPECT_EQ(E_POINTER, FindLastTagEnd(reader, nullptr));
}

}  // namespace
