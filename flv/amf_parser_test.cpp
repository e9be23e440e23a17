#include "flv/amf_parser.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/flv_writer.h"
#include "tests/support/trace_capture.h"

namespace {

// One reported value, as the callback saw it.
struct Event {
    LONG type;
    std::string name;
    LONG valueLength;
    LONG dataLength;
};

HRESULT Record(LONG type, const BYTE* name, LONG nameLength, const BYTE*, LONG valueLength, const BYTE*,
               LONG dataLength, void* context) {
    auto* events = static_cast<std::vector<Event>*>(context);
    events->push_back(
        {type, name ? std::string(reinterpret_cast<const char*>(name), nameLength) : "<top>", valueLength, dataLength});
    return 0;
}

HRESULT ParseAll(const Bytes& bytes, std::vector<Event>* events) {
    CAmfParser parser(bytes.data(), static_cast<DWORD>(bytes.size()));
    return parser.Parse(Record, events);
}

// 0 when ParseDuration fails.
DWORD Duration(const Bytes& bytes, HRESULT expected = S_OK) {
    DWORD ms = 0;
    EXPECT_EQ(expected, ParseDuration(bytes.data(), static_cast<DWORD>(bytes.size()), &ms));
    return ms;
}

TEST(AmfParserTest, ReportsValuesWithNamesAndContainersAfterTheirContents) {
    const Bytes doc =
        Cat({AmfString("onMetaData"), AmfEcmaArray({{"width", AmfNumber(320)},
                                                    {"flags", AmfObject({{"stereo", AmfBoolean(true)}})},
                                                    {"list", AmfStrictArray({AmfString("ab"), AmfNumber(1)})}})});
    std::vector<Event> events;
    // The array's end bytes are the buffer's last three: left to the top level, which
    // fails on them after every value has been reported.
    EXPECT_EQ(STG_E_INVALIDHEADER, ParseAll(doc, &events));
    const std::vector<Event> expected = {
        {2, "<top>", 13, 10},  // string: marker, length, ten characters
        {0, "width", 9, 8},
        {1, "stereo", 2, 1},
        {9, "", 1, 0},  // the object's end member, under the empty name
        {3, "flags", 1 + 8 + 2 + 3, 8 + 2 + 3},
        {2, "list", 5, 2},  // strict array elements stand under the array's name
        {0, "list", 9, 8},
        {10, "list", 1 + 4 + 5 + 9, 4 + 5 + 9},
        {8, "<top>", static_cast<LONG>(doc.size() - 13 - 3), static_cast<LONG>(doc.size() - 14 - 3)},
    };
    ASSERT_EQ(expected.size(), events.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].type, events[i].type);
        EXPECT_EQ(expected[i].name, events[i].name);
        EXPECT_EQ(expected[i].valueLength, events[i].valueLength);
        EXPECT_EQ(expected[i].dataLength, events[i].dataLength);
    }
}

TEST(AmfParserTest, EmptyBufferParsesToZero) {
    std::vector<Event> events;
    EXPECT_EQ(S_OK, ParseAll({}, &events));
    EXPECT_TRUE(events.empty());
    Duration({}, E_FAIL);
}

TEST(AmfParserTest, TheDocumentedMetadataPayloadGives12500) {
    // 02 00 0A "onMetaData" 08 00 00 00 01 00 08 "duration" 00 40 29 00.. 00 00 09
    Bytes payload{0x02, 0x00, 0x0A};
    PutText(payload, "onMetaData");
    payload = Cat({payload, {0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08}});
    PutText(payload, "duration");
    payload = Cat({payload, {0x00, 0x40, 0x29, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x09}});
    EXPECT_EQ(12500u, Duration(payload));
    EXPECT_EQ(payload, OnMetaData(12.5));  // the writer builds the same bytes
}

struct DurationCase {
    const char* name;
    Bytes payload;
    HRESULT result;
    DWORD ms;
};

class DurationTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(DurationTest, Parses) { EXPECT_EQ(GetParam().ms, Duration(GetParam().payload, GetParam().result)); }

Bytes Meta(const std::vector<AmfMember>& members) { return Cat({AmfString("onMetaData"), AmfEcmaArray(members)}); }

INSTANTIATE_TEST_SUITE_P(
    Cases, DurationTest,
    ::testing::Values(
        DurationCase{"RoundsFractionsUp", OnMetaData(10.0005), S_OK, 10001},
        DurationCase{"ExactMilliseconds", OnMetaData(12.345), S_OK, 12345},
        DurationCase{"Zero", OnMetaData(0.0), S_OK, 0},
        DurationCase{"String", Meta({{"duration", AmfString("12.5")}}), S_OK, 12500},
        DurationCase{"StringWithJunk", Meta({{"duration", AmfString(" 7.25s")}}), S_OK, 7250},
        DurationCase{"StringNotANumber", Meta({{"duration", AmfString("abc")}}), S_OK, 0},
        DurationCase{"CapitalD", Meta({{"Duration", AmfNumber(5)}}), E_FAIL, 0},
        DurationCase{"Durations", Meta({{"durations", AmfNumber(5)}}), E_FAIL, 0},
        DurationCase{"AfterOtherMembers", Meta({{"width", AmfNumber(1)}, {"duration", AmfNumber(2)}}), S_OK, 2000},
        DurationCase{"NestedFirstWins",
                     Meta({{"info", AmfObject({{"duration", AmfNumber(3)}})}, {"duration", AmfNumber(9)}}), S_OK, 3000},
        DurationCase{"Boolean", Meta({{"duration", AmfBoolean(true)}}), E_FAIL, 0},
        DurationCase{"ObjectNamedDuration", Meta({{"duration", AmfObject({{"x", AmfBoolean(true)}})}}), E_FAIL, 0},
        DurationCase{"StrictArrayNamedDuration", Meta({{"duration", AmfStrictArray({AmfNumber(3.0)})}}), S_OK, 3000},
        DurationCase{"NullBefore", Meta({{"x", AmfNull()}, {"duration", AmfNumber(2)}}), S_OK, 2000},
        DurationCase{"UndefinedBefore", Meta({{"x", AmfUndefined()}, {"duration", AmfNumber(2)}}), S_OK, 2000},
        DurationCase{"DateBefore", Meta({{"metadatadate", AmfDate(1.6e12)}, {"duration", AmfNumber(2)}}), S_OK, 2000},
        DurationCase{"EveryTypeBefore", OnMetaData(2, AmfMembersOfEveryType()), S_OK, 2000},
        DurationCase{"EveryTypeAfter", Meta(AmfMembersOfEveryType()), E_FAIL, 0},
        DurationCase{"DateNamedDuration", Meta({{"duration", AmfDate(2000)}}), E_FAIL, 0},
        // The switch to AMF3 ends the parse: nothing after it is read.
        DurationCase{"Amf3Before", Cat({AmfString("onMetaData"), AmfAvmPlus({0x04, 0x01}), OnMetaData(2)}), E_FAIL, 0},
        DurationCase{"Amf3After", Cat({OnMetaData(2), AmfAvmPlus({0x0A})}), S_OK, 2000},
        DurationCase{"TopLevelNumberHasNoName", Cat({AmfNumber(4), AmfNumber(5)}), E_FAIL, 0},
        // Values a double can hold but a duration in 32-bit milliseconds cannot.
        DurationCase{"Negative", OnMetaData(-1.0), E_FAIL, 0},
        DurationCase{"TooLong", OnMetaData(4294967.3), E_FAIL, 0},
        DurationCase{"Largest", OnMetaData(4294967.29), S_OK, 4294967290u},
        DurationCase{"NotANumber", OnMetaData(std::numeric_limits<double>::quiet_NaN()), E_FAIL, 0},
        DurationCase{"Infinite", OnMetaData(std::numeric_limits<double>::infinity()), E_FAIL, 0}),
    [](const auto& info) { return info.param.name; });

TEST(AmfParserTest, TruncatedInputFailsWithInvalidHeaderAtEveryLength) {
    const Bytes doc = Cat({AmfString("onMetaData"), AmfEcmaArray({{"a", AmfObject({{"b", AmfBoolean(false)}})},
                                                                  {"c", AmfStrictArray({AmfString("xy")})},
                                                                  {"duration", AmfNumber(12.5)}})});
    for (size_t n = 1; n + 3 < doc.size(); ++n) {
        SCOPED_TRACE(n);
        const Bytes cut(doc.begin(), doc.begin() + static_cast<std::ptrdiff_t>(n));
        std::vector<Event> events;
        const HRESULT result = ParseAll(cut, &events);
        EXPECT_TRUE(result == STG_E_INVALIDHEADER || result == S_OK) << result;
        // Cut inside the duration number, or anywhere before it: no duration.
        Duration(cut, E_FAIL);
    }
    Duration(doc);
}

TEST(AmfParserTest, CutInsideTheDurationNumber) {
    Bytes doc = OnMetaData(12.5);
    doc.resize(doc.size() - 3 - 4);
    std::vector<Event> events;
    EXPECT_EQ(STG_E_INVALIDHEADER, ParseAll(doc, &events));
    Duration(doc, E_FAIL);
}

TEST(AmfParserTest, EcmaArrayCountRules) {
    // A count of 0 parses no member: the members are then read as top-level values,
    // so the name's length bytes 00 01 become a number marker and the start of a
    // number, and the last four zero bytes a number cut short.
    const Bytes zeroCount = Cat({{0x08, 0, 0, 0, 0}, AmfNamed("d", AmfNumber(1))});
    std::vector<Event> events;
    EXPECT_EQ(STG_E_INVALIDHEADER, ParseAll(zeroCount, &events));
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(8, events[0].type);
    EXPECT_EQ(4, events[0].dataLength);
    EXPECT_EQ(0, events[1].type);
    EXPECT_EQ("<top>", events[1].name);

    // A negative count is no member either (a value follows, so the end bytes are
    // consumed with the array).
    const Bytes negative = Cat({AmfEcmaArray({}, -5), AmfBoolean(true)});
    events.clear();
    EXPECT_EQ(S_OK, ParseAll(negative, &events));
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(8, events[0].type);

    // A count larger than the members: the object end stops the array.
    events.clear();
    EXPECT_EQ(S_OK, ParseAll(AmfEcmaArray({{"a", AmfNumber(1)}}, 0x7FFFFFFF), &events));
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ(9, events[1].type);
    EXPECT_EQ(8, events[2].type);

    // A hostile count with nothing behind it ends cleanly.
    events.clear();
    EXPECT_EQ(STG_E_INVALIDHEADER, ParseAll(AmfEcmaArray({{"a", AmfNumber(1)}}, 0x7FFFFFFF, false), &events));
}

TEST(AmfParserTest, EcmaArrayEndBytesAreConsumedOnlyWhenMoreFollows) {
    // Exact count, then 00 00 09 as the last three bytes: left unconsumed, so the top
    // level reads 00 as a number marker and finds the buffer truncated.
    std::vector<Event> events;
    EXPECT_EQ(STG_E_INVALIDHEADER, ParseAll(AmfEcmaArray({{"width", AmfNumber(1)}}), &events));
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(8, events[1].type);
    EXPECT_EQ(4 + 2 + 5 + 9, events[1].dataLength);
    // Followed by more values, the end bytes are consumed and the parse is whole.
    events.clear();
    EXPECT_EQ(S_OK, ParseAll(Cat({AmfEcmaArray({{"width", AmfNumber(1)}}), AmfBoolean(true)}), &events));
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ(4 + 2 + 5 + 9 + 3, events[1].dataLength);
    EXPECT_EQ(1, events[2].type);
}

TEST(AmfParserTest, StrictArrayHostileCountEndsCleanly) {
    std::vector<Event> events;
    EXPECT_EQ(STG_E_INVALIDHEADER, ParseAll(AmfStrictArray({AmfNumber(1)}, 0x7FFFFFFF), &events));
    events.clear();
    EXPECT_EQ(S_OK, ParseAll(AmfStrictArray({}, -1), &events));
    ASSERT_EQ(1u, events.size());
}

TEST(AmfParserTest, ObjectEndsAtTheEndOfTheBufferWithoutEndMarker) {
    Bytes object = AmfObject({{"a", AmfBoolean(true)}});
    object.resize(object.size() - 3);
    std::vector<Event> events;
    EXPECT_EQ(S_OK, ParseAll(object, &events));
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(3, events[1].type);
    // An object marker as the last byte has no member name to read.
    EXPECT_EQ(STG_E_INVALIDHEADER, ParseAll({0x03}, &events));
}

TEST(AmfParserTest, NestingDepthIsBounded) {
    auto nested = [](int levels) {
        Bytes inner = AmfNumber(1);
        for (int i = 0; i < levels; ++i) inner = AmfObject({{"o", inner}});
        return inner;
    };
    std::vector<Event> events;
    EXPECT_EQ(S_OK, ParseAll(nested(CAmfParser::kMaxDepth), &events));
    events.clear();
    EXPECT_EQ(STG_E_INVALIDHEADER, ParseAll(nested(CAmfParser::kMaxDepth + 1), &events));
    events.clear();
    // Deep strict arrays, and hostile nesting far past any stack.
    Bytes deep;
    for (int i = 0; i < 200000; ++i) deep.insert(deep.end(), {0x0A, 0, 0, 0, 1});
    EXPECT_EQ(STG_E_INVALIDHEADER, ParseAll(deep, &events));
    Duration(Cat({AmfString("onMetaData"),
                  {0x08, 0, 0, 0, 1, 0, 8},
                  Bytes{'d', 'u', 'r', 'a', 't', 'i', 'o', 'n'},
                  nested(CAmfParser::kMaxDepth + 5)}),
             E_FAIL);
}

// Each value type alone, then as an ECMA array member; data is what the callback's
// data and dataLength span.
struct TypedValue {
    const char* what;
    Bytes bytes;
    LONG type;
    Bytes data;
};

HRESULT RecordOne(LONG type, const BYTE* name, LONG nameLength, const BYTE* valueStart, LONG valueLength,
                  const BYTE* data, LONG dataLength, void* context) {
    auto* seen = static_cast<std::vector<TypedValue>*>(context);
    seen->push_back(
        {name ? "named" : "top", Bytes(valueStart, valueStart + valueLength), type, Bytes(data, data + dataLength)});
    (void)nameLength;
    return S_OK;
}

TEST(AmfParserTest, ReadsEveryAmf0TypeWithItsData) {
    const Bytes point = AmfTypedObject("P", {{"x", AmfBoolean(true)}});
    const Bytes number = AmfNumber(1.5);
    const std::vector<TypedValue> cases = {
        {"number", number, 0, Bytes(number.begin() + 1, number.end())},
        {"boolean", AmfBoolean(true), 1, {1}},
        {"string", AmfString("ab"), 2, {'a', 'b'}},
        {"null", AmfNull(), 5, {}},
        {"undefined", AmfUndefined(), 6, {}},
        {"reference", AmfReference(0x0102), 7, {1, 2}},
        {"date", AmfDate(0, 0xFF88), 11, Cat({Bytes(8, 0), {0xFF, 0x88}})},
        {"long string", AmfLongString("xyz"), 12, {'x', 'y', 'z'}},
        {"unsupported", AmfUnsupported(), 13, {}},
        {"xml document", AmfXmlDocument("<a/>"), 15, {'<', 'a', '/', '>'}},
        {"typed object", point, 16, Bytes(point.begin() + 1, point.end())},
    };
    for (const TypedValue& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TypedValue> seen;
        CAmfParser alone(c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
        EXPECT_EQ(S_OK, alone.Parse(RecordOne, &seen));
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(c.type, seen.back().type);
        EXPECT_EQ(c.bytes, seen.back().bytes);
        EXPECT_EQ(c.data, seen.back().data);

        // As a member, followed by another: the parse goes on past it.
        const Bytes doc = Cat({AmfEcmaArray({{"v", c.bytes}, {"after", AmfNumber(2)}}), AmfNumber(3)});
        seen.clear();
        CAmfParser member(doc.data(), static_cast<DWORD>(doc.size()));
        EXPECT_EQ(S_OK, member.Parse(RecordOne, &seen));
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(8, seen[seen.size() - 2].type);
        EXPECT_EQ(AmfNumber(3), seen.back().bytes);

        // A value that does not fit its buffer is an error at every cut.
        for (size_t n = 1; n < c.bytes.size(); ++n) {
            const Bytes cut(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(n));
            CAmfParser cutParser(cut.data(), static_cast<DWORD>(cut.size()));
            const HRESULT hr = cutParser.Parse(RecordOne, &seen);
            // A typed object ends, as an object does, where the buffer ends between members.
            EXPECT_TRUE(hr == STG_E_INVALIDHEADER || (c.type == 16 && hr == S_OK)) << n << " " << hr;
        }
    }
}

TEST(AmfParserTest, LongStringLengthPastTheBufferFails) {
    std::vector<Event> events;
    EXPECT_EQ(STG_E_INVALIDHEADER, ParseAll({0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, &events));
    EXPECT_EQ(STG_E_INVALIDHEADER, ParseAll({0x0F, 0x00, 0x00, 0x00, 0x02, 'a'}, &events));
    EXPECT_TRUE(events.empty());
}

TEST(AmfParserTest, TheSwitchToAmf3EndsTheParseCleanly) {
    CTraceCapture trace;
    // Inside open containers: what came before is reported, the containers are not.
    const Bytes doc =
        Cat({AmfString("onMetaData"), AmfEcmaArray({{"width", AmfNumber(1)},
                                                    {"o", AmfObject({{"amf3", AmfAvmPlus({0x06, 0x05})}})},
                                                    {"duration", AmfNumber(2)}})});
    std::vector<Event> events;
    EXPECT_EQ(S_OK, ParseAll(doc, &events));
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ("width", events[1].name);
    EXPECT_EQ(std::vector<std::string>{"AMF3 values follow - parsing ends"}, trace.Texts());
    // The parser starts afresh on the next Parse.
    CAmfParser parser(doc.data(), static_cast<DWORD>(doc.size()));
    events.clear();
    EXPECT_EQ(S_OK, parser.Parse(Record, &events));
    EXPECT_EQ(S_OK, parser.Parse(Record, &events));
    EXPECT_EQ(4u, events.size());
}

TEST(AmfParserTest, ReservedAndUnknownMarkersStopWithNotImplementedAndATrace) {
    CTraceCapture trace;
    for (BYTE marker : {4, 14, 18, 255}) {
        std::vector<Event> events;
        EXPECT_EQ(E_NOTIMPL, ParseAll({marker, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, &events)) << int(marker);
        EXPECT_TRUE(events.empty());
    }
    const std::vector<std::string> texts = trace.Texts();
    ASSERT_EQ(4u, texts.size());
    EXPECT_EQ("Unknown tag (4) - Aborting parsing", texts[0]);
    EXPECT_EQ("Unknown tag (14) - Aborting parsing", texts[1]);
    EXPECT_EQ("Unknown tag (255) - Aborting parsing", texts[3]);
}

TEST(AmfParserTest, CallbackResultStopsTheParse) {
    auto stopAtSecond = [](LONG, const BYTE*, LONG, const BYTE*, LONG, const BYTE*, LONG, void* context) -> HRESULT {
        return ++*static_cast<int*>(context) == 2 ? E_ABORT : S_OK;
    };
    const Bytes doc = Cat({AmfNumber(1), AmfNumber(2), AmfNumber(3)});
    int calls = 0;
    CAmfParser parser(doc.data(), static_cast<DWORD>(doc.size()));
    EXPECT_EQ(E_ABORT, parser.Parse(stopAtSecond, &calls));
    EXPECT_EQ(2, calls);
}

TEST(AmfParserTest, ValueToDouble) {
    double value = 0;
    const Bytes number = AmfNumber(-2.75);
    EXPECT_EQ(S_OK, ValueToDouble(0, number.data() + 1, 8, &value));
    EXPECT_EQ(-2.75, value);
    const char text[] = "3.5e2xyz";
    EXPECT_EQ(S_OK, ValueToDouble(2, reinterpret_cast<const BYTE*>(text), 5, &value));
    EXPECT_EQ(350.0, value);
    EXPECT_EQ(S_OK, ValueToDouble(2, reinterpret_cast<const BYTE*>(text), 0, &value));
    EXPECT_EQ(0.0, value);
    EXPECT_EQ(E_INVALIDARG, ValueToDouble(1, number.data(), 1, &value));
    EXPECT_EQ(E_INVALIDARG, ValueToDouble(8, number.data(), 4, &value));
}

// Sets the first of the decimal-comma locales the machine has, and restores the
// previous locale when it goes; Active() is false when the machine has none.
class CCommaLocale {
public:
    CCommaLocale() {
        const char* current = std::setlocale(LC_ALL, nullptr);
        previous_ = current != nullptr ? current : "C";
        for (const char* name :
             {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "German_Germany.1252", "German"}) {
            if (std::setlocale(LC_ALL, name) != nullptr && std::localeconv()->decimal_point[0] == ',') {
                name_ = name;
                return;
            }
        }
        std::setlocale(LC_ALL, previous_.c_str());
    }
    ~CCommaLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    bool Active() const { return !name_.empty(); }
    const std::string& Name() const { return name_; }

private:
    std::string previous_;
    std::string name_;
};

// Text converts by the C locale's rules, and the same with a decimal-comma locale in
// force (where "12.5" would read as 12 by the process locale's rules).
void ExpectTextNumbersInCRules() {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string text;
        double expected;
    };
    const Case cases[] = {
        {"12.5", 12.5},
        {" \t\n-3.25e1x", -32.5},
        {"+7", 7.0},
        {"12,5", 12.0},
        {"1.5\0"
         "9",
         1.5},  // the conversion ends at a zero byte
        {"", 0.0},
        {"abc", 0.0},
        {"--5", 0.0},
        {"0x1.8p3", 12.0},
        {"0x", 0.0},
        {"1e400", inf},
        {"-1e400", -inf},
        {"0.0001e-400", 0.0},
        {"10000e-310", 1e-306},
        {"INF", inf},
    };
    for (const Case& c : cases) {
        double value = -1;
        EXPECT_EQ(S_OK, ValueToDouble(2, reinterpret_cast<const BYTE*>(c.text.data()), static_cast<LONG>(c.text.size()),
                                      &value))
            << c.text;
        EXPECT_EQ(c.expected, value) << c.text;
    }
    double value = 0;
    const char nan[] = "nan";
    EXPECT_EQ(S_OK, ValueToDouble(2, reinterpret_cast<const BYTE*>(nan), 3, &value));
    EXPECT_TRUE(std::isnan(value));
    EXPECT_EQ(12500u, Duration(Cat({AmfString("onMetaData"), AmfEcmaArray({{"duration", AmfString("12.5")}})})));
}

TEST(AmfParserTest, TextNumbersFollowTheCLocale) { ExpectTextNumbersInCRules(); }

TEST(AmfParserTest, TextNumbersFollowTheCLocaleUnderADecimalCommaLocale) {
    CCommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << "no decimal-comma locale on this machine";
    SCOPED_TRACE(comma.Name());
    ExpectTextNumbersInCRules();
}

}  // namespace
