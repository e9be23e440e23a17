/*
 * Compares the formatted lines with literal strings, character for character, in both the JSON and
 * the text form. Samples are built by MakeSample and formatted through Line; the event test
 * formats into one shared buffer and reads it back through a small lambda. Both helpers also check
 * that the returned length equals that of the stored text. The remaining tests cover a buffer too
 * short for its line, the extremes of time formatting, and JSON escaping.
 */
#include "tools/common/output_lines.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tools/common/time_text.h"

namespace {

const char kHash[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

SampleLine MakeSample(LONGLONG n, bool hasTime, REFERENCE_TIME start, REFERENCE_TIME stop, LONG size, bool sync,
                      bool disc, bool preroll) {
    SampleLine s;
    s.n = n;
    s.hasTime = hasTime;
    s.start = start;
    s.stop = stop;
    s.size = size;
    s.sync = sync;
    s.discontinuity = disc;
    s.preroll = preroll;
    return s;
}

// Takes the formatter as a pointer, so its signature has to match that of FormatSampleLine
// exactly.
std::string Line(int (*format)(bool, const PinLabel&, const SampleLine&, const char*, char*, size_t), bool json,
                 const SampleLine& s, const char* hash) {
    char buf[kOutputLineSize];
    const int n = format(json, MakePinLabel("Video"), s, hash, buf, sizeof buf);
    // The two lengths agree only when nothing was cut, so this also checks that kOutputLineSize is
    // large enough for the line.
    EXPECT_EQ(static_cast<size_t>(n), std::string(buf).size());
    return buf;
}

// The columns both tools print; flvgraph.exe's lines are compared with flvdmx's text
// for text, so a column moved by one space is a failure there.
TEST(OutputLinesTest, SampleLinesInBothForms) {
    // The cases cover a positive, a negative and a missing time, and flags with and without a
    // hash. A time of 261224 ticks must read 0.0261224, and -400000 must read -0.0400000. With a
    // hash but no flags, the 17 blank flag columns and a space on each side make 19 spaces before
    // the hash.
    struct Case {
        SampleLine sample;
        const char* hash;
        bool json;
        const char* want;
    } cases[] = {
        {MakeSample(12, true, 261224, 522448, 417, true, false, false), nullptr, false,
         "Video        12       0.0261224       0.0522448       417 sync\n"},
        {MakeSample(0, true, -400000, 0, 3, false, true, false), nullptr, false,
         "Video         0      -0.0400000       0.0000000         3      disc\n"},
        {MakeSample(1, false, 0, 0, 9, false, false, false), nullptr, false,
         "Video         1               -               -         9\n"},
        {MakeSample(2, true, 0, 1, 5, false, false, false), kHash, false,
         "Video         2       0.0000000       0.0000001         5                   "
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"},
        {MakeSample(3, true, 0, 1, 5, true, true, true), kHash, false,
         "Video         3       0.0000000       0.0000001         5 sync disc preroll "
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"},
        {MakeSample(0, true, -400000, 0, 3, true, true, true), kHash, true,
         "{\"pin\": \"Video\", \"n\": 0, \"start\": -400000, \"stop\": 0, \"size\": 3, \"sync\": true, "
         "\"discontinuity\": true, \"preroll\": true, "
         "\"sha256\": \"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\"}\n"},
        {MakeSample(4, false, 0, 0, 0, false, false, false), nullptr, true,
         "{\"pin\": \"Video\", \"n\": 4, \"start\": null, \"stop\": null, \"size\": 0, \"sync\": false, "
         "\"discontinuity\": false, \"preroll\": false}\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Line(FormatSampleLine, c.json, c.sample, c.hash), c.want);
}

TEST(OutputLinesTest, EventLinesInBothForms) {
    const PinLabel audio = MakePinLabel("Audio");
    char buf[kOutputLineSize];
    // The formatter call is the argument, so it has filled buf before this body reads it.
    // Returning a copy lets the next call reuse the buffer.
    auto text = [&](int n) {
        EXPECT_EQ(static_cast<size_t>(n), std::string(buf).size());
        return std::string(buf);
    };
    // 125000000 ticks of 100 ns are 12.5 seconds; the text form shows the seconds and the JSON
    // form below keeps the ticks.
    EXPECT_EQ(text(FormatNewSegmentLine(false, audio, 0, 125000000, 1.0, buf, sizeof buf)),
              "Audio  new segment  start 0.0000000  stop 12.5000000  rate 1.0\n");
    EXPECT_EQ(text(FormatNewSegmentLine(true, audio, 0, 125000000, 0.5, buf, sizeof buf)),
              "{\"pin\": \"Audio\", \"event\": \"new_segment\", \"start\": 0, \"stop\": 125000000, \"rate\": 0.5}\n");
    EXPECT_EQ(text(FormatEndOfStreamLine(false, audio, buf, sizeof buf)), "Audio  end of stream\n");
    EXPECT_EQ(text(FormatEndOfStreamLine(true, audio, buf, sizeof buf)),
              "{\"pin\": \"Audio\", \"event\": \"end_of_stream\"}\n");
    EXPECT_EQ(text(FormatFlushLine(false, audio, true, buf, sizeof buf)), "Audio  begin flush\n");
    EXPECT_EQ(text(FormatFlushLine(true, audio, false, buf, sizeof buf)),
              "{\"pin\": \"Audio\", \"event\": \"end_flush\"}\n");
    // The HRESULT has its top bit set, so this also checks that it prints as eight unsigned hex
    // digits.
    EXPECT_EQ(text(FormatErrorAbortLine(false, VFW_E_INVALID_FILE_FORMAT, buf, sizeof buf)),
              "error abort 0x8004022F\n");
    EXPECT_EQ(text(FormatErrorAbortLine(true, VFW_E_INVALID_FILE_FORMAT, buf, sizeof buf)),
              "{\"event\": \"error_abort\", \"hr\": \"0x8004022F\"}\n");
    EXPECT_EQ(text(FormatRunLine(false, 2, buf, sizeof buf)), "run 2\n");
    EXPECT_EQ(text(FormatRunLine(true, 2, buf, sizeof buf)), "{\"event\": \"run\", \"n\": 2}\n");
}

// As snprintf: a short buffer keeps what fits, terminated, and the result is the length
// the whole line needs.
TEST(OutputLinesTest, ShortBufferKeepsWhatFitsAndTellsTheFullLength) {
    const SampleLine s = MakeSample(12, true, 261224, 522448, 417, true, false, false);
    char full[kOutputLineSize];
    const int want = FormatSampleLine(false, MakePinLabel("Video"), s, kHash, full, sizeof full);
    // Room for nine characters and the terminator. The cut falls inside the blanks that pad the
    // sample number, so the padding is tested on a full buffer too.
    char buf[10];
    EXPECT_EQ(FormatSampleLine(false, MakePinLabel("Video"), s, kHash, buf, sizeof buf), want);
    // The first nine characters are "Video" and four blanks.
    EXPECT_EQ(std::string(buf), std::string(full, 9));
}

TEST(OutputLinesTest, TimesAndStringsAsTheLinesShowThem) {
    char buf[32];
    // A sign, 12 digits, the point and 7 decimals make 21. Negating this value as a signed number
    // would overflow, so it tests the unsigned magnitude.
    EXPECT_EQ(FormatSeconds(LLONG_MIN, buf, sizeof buf), 21);
    EXPECT_STREQ(buf, "-922337203685.4775808");
    // The whole part is zero here, so the sign cannot come from it and has to be written
    // separately.
    EXPECT_EQ(SecondsText(-1), "-0.0000001");
    EXPECT_EQ(SecondsText(125000000), "12.5000000");
    EXPECT_EQ(JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
    EXPECT_EQ(MakePinLabel("Vid\"eo").json, "\"Vid\\\"eo\"");
}

}  // namespace
