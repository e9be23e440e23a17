// DllRegisterServer and DllUnregisterServer against the emulated registry and mapper:
// the keys and mapper entry they leave, and what each failure stops.
#include "formats/flv_guids.h"
#include "server/entry_points.h"
#include "server/registration_fixture.h"

#include <gmock/gmock.h>

#include <iterator>
#include <string>
#include <vector>

namespace registration_test {
namespace {

using NativeRegistry::Call;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAre;

class DllRegistrationTest : public RegistrationTest {};

// The output pins' types, in registration order: video S263, VP6F, AVC1, HEVC, AV01,
// VP90 and VP80, audio PCM, MPEG audio (Layers I and II), MP3, raw AAC, Opus, FLAC,
// AC-3 and E-AC-3.
const std::pair<GUID, GUID> kOutputTypes[] = {
    {MEDIATYPE_Video, {0x33363253, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}},
    {MEDIATYPE_Video, {0x46365056, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}},
    {MEDIATYPE_Video, {0x31435641, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}},
    {MEDIATYPE_Video, {0x43564548, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}},
    {MEDIATYPE_Video, {0x31305641, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}},
    {MEDIATYPE_Video, {0x30395056, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}},
    {MEDIATYPE_Video, {0x30385056, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}},
    {MEDIATYPE_Audio, MEDIASUBTYPE_PCM},
    {MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload},
    {MEDIATYPE_Audio, {0x00000055, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}},
    {MEDIATYPE_Audio, {0x000000FF, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}},
    {MEDIATYPE_Audio, {0x0000704F, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}},
    {MEDIATYPE_Audio, {0x0000F1AC, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}},
    {MEDIATYPE_Audio, {0xE06D802C, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}}},
    {MEDIATYPE_Audio, {0xA7FB87AF, 0x2D02, 0x42FB, {0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD}}},
};

// One run on a clean registry has to leave the class, the stream type, the file extension and the
// MCI entry.
TEST_F(DllRegistrationTest, FirstRegistrationWritesClassMapperAndStreamType) {
    ASSERT_EQ(DllRegisterServer(), S_OK);

    EXPECT_EQ(StringAt(kClassKey, ""), "Korvath FLV Demultiplexer");
    std::string server = std::string(kClassKey) + "\\InprocServer32";
    EXPECT_EQ(StringAt(server, ""), kModuleName);
    EXPECT_EQ(StringAt(server, "ThreadingModel"), "Both");

    // The whole list is compared, so a stray extra value fails too. The check bytes sit under 0,
    // the first number on a new key.
    EXPECT_THAT(NativeRegistry::ValueNames(kStreamTypeKey), ElementsAre("Usage Count", "Source Filter", "0"));
    // A key that did not exist before starts at one use.
    EXPECT_EQ(DwordAt(kStreamTypeKey, "Usage Count"), 1u);
    EXPECT_EQ(StringAt(kStreamTypeKey, "Source Filter"), kAsyncReader);
    EXPECT_EQ(StringAt(kStreamTypeKey, "0"), kCheckBytes);
    EXPECT_TRUE(NativeRegistry::KeyExists(kExtensionKey));
    EXPECT_EQ(StringAt(kMciExtensionsKey, "flv"), "MPEGVideo");
}

TEST_F(DllRegistrationTest, FilterMapperGetsTheSetupRecordsInTheLegacyCategory) {
    ASSERT_EQ(DllRegisterServer(), S_OK);

    // The filter is unregistered before it is registered, even on a first run when there is
    // nothing to remove.
    EXPECT_THAT(NativeFilterMapper::Calls(),
                ElementsAre("IFilterMapper2::UnregisterFilter", "IFilterMapper2::RegisterFilter"));
    auto filters = NativeFilterMapper::Filters();
    // An assertion, not an expectation, because the next lines read the first element.
    ASSERT_EQ(filters.size(), 1u);
    const auto& f = filters[0];
    EXPECT_EQ(f.clsid, CLSID_FlvDmx);
    EXPECT_EQ(f.name, L"Korvath FLV Demultiplexer");
    EXPECT_EQ(f.merit, 0x00600000u);
    EXPECT_TRUE(f.hasCategory);
    EXPECT_EQ(f.category, CLSID_LegacyAmFilterCategory);
    EXPECT_FALSE(f.hasInstance);
    ASSERT_EQ(f.pins.size(), 2u);
    const auto& in = f.pins[0];
    EXPECT_EQ(in.name, L"Input");
    // The order is rendered, output, zero, many. All four are 0 for the input: exactly one pin,
    // and not an output.
    EXPECT_EQ((std::vector<BOOL>{in.rendered, in.output, in.zero, in.many}), (std::vector<BOOL>{0, 0, 0, 0}));
    EXPECT_EQ(in.connectsToFilter, CLSID_NULL);
    EXPECT_EQ(in.connectsToPin, L"");
    ASSERT_EQ(in.mediaTypes.size(), 1u);
    EXPECT_EQ(in.mediaTypes[0].first, MEDIATYPE_Stream);
    EXPECT_EQ(in.mediaTypes[0].second, MEDIASUBTYPE_KFLV);
    const auto& out = f.pins[1];
    EXPECT_EQ(out.name, L"Output");
    // Differs from the input in two flags: it is an output, and there may be many of it, since one
    // file can carry several streams.
    EXPECT_EQ((std::vector<BOOL>{out.rendered, out.output, out.zero, out.many}), (std::vector<BOOL>{0, 1, 0, 1}));
    // Compares the 15 pairs one by one, so a changed order fails like a missing type.
    EXPECT_THAT(out.mediaTypes, ElementsAreArray(kOutputTypes));
}

TEST_F(DllRegistrationTest, OlderMapperIsUsedWhenTheNewOneCannotBeHad) {
    // The newer mapper can no longer be created, which must lead to the older interface instead of
    // a failure.
    NativeFilterMapper::Withdraw(CLSID_FilterMapper2);
    ASSERT_EQ(DllRegisterServer(), S_OK);

    // The input pin with its one type, then the output pin with one call per type.
    std::vector<std::string> calls = {"IFilterMapper::UnregisterFilter", "IFilterMapper::RegisterFilter",
                                      "IFilterMapper::RegisterPin", "IFilterMapper::RegisterPinType",
                                      "IFilterMapper::RegisterPin"};
    // The older interface takes one type per call: 5 calls so far and 15 more for the output types
    // make 20.
    calls.insert(calls.end(), std::size(kOutputTypes), "IFilterMapper::RegisterPinType");
    EXPECT_THAT(NativeFilterMapper::Calls(), ElementsAreArray(calls));
    auto filters = NativeFilterMapper::Filters();
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_TRUE(filters[0].viaOldMapper);
    // Merit, pins and types must come out the same as through the newer mapper, or the filter
    // would be chosen differently depending on the route.
    EXPECT_EQ(filters[0].merit, 0x00600000u);
    ASSERT_EQ(filters[0].pins.size(), 2u);
    EXPECT_EQ(filters[0].pins[0].mediaTypes.size(), 1u);
    EXPECT_TRUE(filters[0].pins[1].output);
    EXPECT_THAT(filters[0].pins[1].mediaTypes, ElementsAreArray(kOutputTypes));

    // The newer mapper is still withdrawn, so the removal has to fall back as well.
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_TRUE(NativeFilterMapper::Filters().empty());
    EXPECT_FALSE(NativeRegistry::KeyExists(kClassKey));
}

TEST_F(DllRegistrationTest, RepeatedRegistrationCountsUsesAndAddsNoSecondPattern) {
    ASSERT_EQ(DllRegisterServer(), S_OK);
    ASSERT_EQ(DllRegisterServer(), S_OK);

    // Each run adds one use, so the second takes the count from 1 to 2.
    EXPECT_EQ(DwordAt(kStreamTypeKey, "Usage Count"), 2u);
    // The second run finds the check bytes under 0 and does not store them again under 1.
    EXPECT_THAT(NativeRegistry::ValueNames(kStreamTypeKey), ElementsAre("Usage Count", "Source Filter", "0"));
    // The mapper also ends with one entry, not one for each run.
    EXPECT_EQ(NativeFilterMapper::Filters().size(), 1u);
}

TEST_F(DllRegistrationTest, UsageCountOfAnExistingKey) {
    struct Case {
        const char* what;
        std::vector<BYTE> stored;  // empty: no "Usage Count" value
        DWORD expected;
    };
    // A stored count is used only when it is exactly four bytes long: 5, 0, 0, 0 reads as 5 and
    // becomes 6. With a missing or odd-sized count the existing key is taken as one earlier use,
    // which gives 2.
    const Case cases[] = {
        {"no count", {}, 2},
        {"count 5", {5, 0, 0, 0}, 6},
        {"two bytes long", {5, 0}, 2},
        {"eight bytes long", {5, 0, 0, 0, 0, 0, 0, 0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NativeRegistry::Reset();
        // The key has to exist even without a count; on a missing key the result would be 1, not
        // 2.
        if (c.stored.empty())
            RegCloseKey(CreateKeyAt(kStreamTypeKey));
        else
            PutBytes(kStreamTypeKey, "Usage Count", REG_DWORD, c.stored);
        ASSERT_EQ(DllRegisterServer(), S_OK);
        EXPECT_EQ(DwordAt(kStreamTypeKey, "Usage Count"), c.expected);
    }
}

TEST_F(DllRegistrationTest, CheckBytesGoUnderTheFirstFreeNumberUnlessPresent) {
    const std::string other = "0,4,,464c5601";
    // One less than sizeof leaves out the terminating zero, so the text is the same but the stored
    // data is a byte shorter.
    std::vector<BYTE> unterminated(kCheckBytes, kCheckBytes + sizeof kCheckBytes - 1);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::vector<BYTE>>> existing;  // REG_SZ unless 4 bytes: REG_DWORD
        const char* expectedName;                                         // where the pattern then is
        size_t expectedValues;                                            // numbered values afterwards
    };
    // Turns a text into registry string data, with the terminating zero that the unterminated case
    // lacks.
    auto sz = [](const std::string& s) {
        std::vector<BYTE> d(s.begin(), s.end());
        d.push_back(0);
        return d;
    };
    // The rows fit a search from 0 up that ends at the first number which is missing, holds no
    // string, or holds exactly the pattern. So with 0 missing and the pattern under 1, it is
    // written again under 0 and two values remain. A string that differs only in case or lacks its
    // zero counts as another pattern and is kept, while a value that is no string is replaced in
    // place.
    const Case cases[] = {
        {"clean key", {}, "0", 1},
        {"0 holds another pattern", {{"0", sz(other)}}, "1", 2},
        {"0 and 1 hold other patterns", {{"0", sz(other)}, {"1", sz("0,1,,46")}}, "2", 3},
        {"0 missing, 1 holds the pattern", {{"1", sz(kCheckBytes)}}, "0", 2},
        {"0 holds the pattern", {{"0", sz(kCheckBytes)}}, "0", 1},
        {"1 holds the pattern behind another", {{"0", sz(other)}, {"1", sz(kCheckBytes)}}, "1", 2},
        {"pattern differs in case only", {{"0", sz("0,3,,464C56")}}, "1", 2},
        {"pattern stored without its zero", {{"0", unterminated}}, "1", 2},
        {"0 is no string", {{"0", {1, 2, 3, 4}}}, "0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NativeRegistry::Reset();
        // Creates the key first, so that the clean row also runs against an existing key.
        RegCloseKey(CreateKeyAt(kStreamTypeKey));
        for (const auto& v : c.existing)
            PutBytes(kStreamTypeKey, v.first, v.second.size() == 4 ? REG_DWORD : REG_SZ, v.second);
        ASSERT_EQ(DllRegisterServer(), S_OK);
        EXPECT_EQ(StringAt(kStreamTypeKey, c.expectedName), kCheckBytes);
        // The 2 stands for Usage Count and Source Filter, which are in the key besides the
        // numbered values.
        EXPECT_EQ(NativeRegistry::ValueNames(kStreamTypeKey).size(), c.expectedValues + 2);
    }
}

TEST_F(DllRegistrationTest, UnregistrationRemovesTheLibrarysOwnEntriesAndIsRepeatable) {
    // A value in the extension's own key that the library did not write; removing the subkeys
    // below must not take it.
    PutString("HKCR\\.flv", "Content Type", "video/x-flv");
    PutString(kTypesKey, "1", "*.avi");
    PutString(kDescriptionsKey, "1", "AVI");
    PutString(kMuiDescriptionsKey, "1", "AVI");
    // Without this key the registration would write no player extension values, and the check of
    // Runtime at the end would have nothing to find.
    RegCloseKey(CreateKeyAt(kPlayerExtensionsKey));
    // Three registrations against a single unregistration: the count of 3 does not hold the
    // removal back, and the key goes at once.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(DllRegisterServer(), S_OK);
    ASSERT_EQ(DwordAt(kStreamTypeKey, "Usage Count"), 3u);

    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_FALSE(NativeRegistry::KeyExists(kStreamTypeKey));
    EXPECT_FALSE(NativeRegistry::KeyExists(kExtensionKey));
    EXPECT_FALSE(NativeRegistry::KeyExists(kThumbnailKey));
    EXPECT_FALSE(NativeRegistry::KeyExists(kClassKey));
    EXPECT_TRUE(NativeFilterMapper::Filters().empty());
    EXPECT_EQ(StringAt(kMciExtensionsKey, "flv"), "<missing>");
    // What is not the library's alone stays.
    EXPECT_TRUE(NativeRegistry::KeyExists("HKCR\\Media Type\\" + std::string(kStreamType)));
    EXPECT_EQ(StringAt("HKCR\\.flv", "Content Type"), "video/x-flv");
    // The player's list entries outlive the library; 2 is the number after the *.avi entry made
    // above.
    EXPECT_EQ(StringAt(kTypesKey, "2"), "*.flv");
    EXPECT_EQ(StringAt(kDescriptionsKey, "2"), "Flash Video (*.flv)");
    EXPECT_EQ(DwordAt(std::string(kPlayerExtensionsKey) + "\\.flv", "Runtime"), 7u);

    // Running it again finds its keys gone already, which must count as success.
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_FALSE(NativeRegistry::KeyExists(kStreamTypeKey));
}

TEST_F(DllRegistrationTest, UnregistrationKeepsTheClassWhileTheMapperStillHoldsTheFilter) {
    ASSERT_EQ(DllRegisterServer(), S_OK);
    // The mapper keeps its entry, which names the filter by its class.
    NativeFilterMapper::FailMethod("UnregisterFilter", E_FAIL);

    EXPECT_EQ(DllUnregisterServer(), S_OK);
    // The class key has to stay with it, or the mapper would offer a filter that cannot be
    // created. The stream type is removed regardless, as the steps do not depend on each other.
    EXPECT_TRUE(NativeRegistry::KeyExists(kClassKey));
    EXPECT_FALSE(NativeRegistry::KeyExists(kStreamTypeKey));
}

TEST_F(DllRegistrationTest, UnregistrationFailuresAreNotReported) {
    ASSERT_EQ(DllRegisterServer(), S_OK);
    NativeRegistry::AddFault(FailingCall(Call::DeleteKey, "", nullptr, ERROR_ACCESS_DENIED));

    // The deletion was refused and the key is still there, yet the result is S_OK, so a caller
    // cannot tell from it whether the removal was complete.
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_TRUE(NativeRegistry::KeyExists(kStreamTypeKey));
}

// What a failure returns and how far the registration got.
TEST_F(DllRegistrationTest, FailuresStopTheRegistrationWhereTheyHappen) {
    const std::string server = std::string(kClassKey) + "\\InprocServer32";
    struct Case {
        const char* what;
        NativeRegistry::Fault fault;
        HRESULT mapperFailure;  // of RegisterFilter, S_OK: none
        DWORD moduleFailure;    // of GetModuleFileNameA, 0: none
        HRESULT expected;
        // In the order the steps run: whether the class key, the mapper's entry, the stream type
        // key and the extension key are there afterwards.
        bool classKey, mapperEntry, streamType, extension;
    };
    // A flag can be true for the step that failed, because a key is created before its values are
    // written: a failed Usage Count leaves the stream type key behind. Two rows go on to S_OK: the
    // mapper's 0x80070002 is tolerated although no filter entry results, and a failed extension
    // key fails no registration. Error codes come back in the low half, such as 1450, which is
    // 0x5AA, as 0x800705AA.
    const Case cases[] = {
        {"file name unknown", {}, S_OK, ERROR_FILE_NOT_FOUND, MakeHr(0x80070002u), false, false, false, false},
        {"class key", FailingCall(Call::CreateKey, kClassKey, nullptr, ERROR_ACCESS_DENIED), S_OK, 0,
         MakeHr(0x80070005u), false, false, false, false},
        {"class name", FailingCall(Call::SetValue, kClassKey, "", 1450), S_OK, 0, MakeHr(0x800705AAu), true, false,
         false, false},
        {"threading model", FailingCall(Call::SetValue, server, "ThreadingModel", ERROR_ACCESS_DENIED), S_OK, 0,
         MakeHr(0x80070005u), true, false, false, false},
        {"mapper refuses", {}, E_FAIL, 0, E_FAIL, true, false, false, false},
        {"mapper finds nothing", {}, MakeHr(0x80070002u), 0, S_OK, true, false, true, true},
        {"stream type key", FailingCall(Call::CreateKey, kStreamTypeKey, nullptr, ERROR_ACCESS_DENIED), S_OK, 0,
         MakeHr(0x80070005u), true, true, false, false},
        {"usage count", FailingCall(Call::SetValue, kStreamTypeKey, "Usage Count", ERROR_ACCESS_DENIED), S_OK, 0,
         MakeHr(0x80070005u), true, true, true, false},
        {"source filter", FailingCall(Call::SetValue, kStreamTypeKey, "Source Filter", 1021), S_OK, 0,
         MakeHr(0x800703FDu), true, true, true, false},
        {"check bytes", FailingCall(Call::SetValue, kStreamTypeKey, "0", ERROR_OUTOFMEMORY), S_OK, 0,
         MakeHr(0x8007000Eu), true, true, true, false},
        {"extension key", FailingCall(Call::CreateKey, kExtensionKey, nullptr, ERROR_ACCESS_DENIED), S_OK, 0, S_OK,
         true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NativeRegistry::Reset();
        NativeFilterMapper::Reset();
        // Rows with an empty fault have their failure in the mapper or the module name, so there
        // is none to add to the registry.
        if (c.fault.path.size() != 0) NativeRegistry::AddFault(c.fault);
        NativeFilterMapper::FailMethod("RegisterFilter", c.mapperFailure);
        NativeModule::FailFileName(c.moduleFailure);

        EXPECT_EQ(DllRegisterServer(), c.expected);
        // The resets at the top of the loop are for the registry and the mapper; the module's
        // failure is cleared here so that it does not outlast the last row.
        NativeModule::FailFileName(0);
        EXPECT_EQ(NativeRegistry::KeyExists(kClassKey), c.classKey);
        EXPECT_EQ(NativeFilterMapper::Filters().size(), c.mapperEntry ? 1u : 0u);
        EXPECT_EQ(NativeRegistry::KeyExists(kStreamTypeKey), c.streamType);
        EXPECT_EQ(NativeRegistry::KeyExists(kExtensionKey), c.extension);
        // Wherever the registration stopped, the keys opened until then must be closed.
        EXPECT_EQ(NativeRegistry::OpenHandleCount(), 0u);
    }
}

TEST_F(DllRegistrationTest, FileNameThatDoesNotFitIsNotRegisteredCutShort) {
    // The path is 2013 characters long: 3 for the drive, 2000 for the directory and 10 for the
    // file name. The system cuts a name that does not fit its buffer, and a cut path in the
    // registry would point to no library.
    NativeModule::SetFileName("C:\\" + std::string(2000, 'd') + "\\flvdmx.ax");
    // 0x7A is 122, ERROR_INSUFFICIENT_BUFFER. The name is fetched before the first write, so not
    // even the class key exists.
    EXPECT_EQ(DllRegisterServer(), MakeHr(0x8007007Au));
    EXPECT_FALSE(NativeRegistry::KeyExists(kClassKey));
}

TEST_F(DllRegistrationTest, NoMapperAtAllFailsAfterTheClassKeys) {
    // With both mappers withdrawn there is nothing left to fall back to.
    NativeFilterMapper::Withdraw(CLSID_FilterMapper2);
    NativeFilterMapper::Withdraw(CLSID_FilterMapper);

    // The error of the failed creation is passed on unchanged. The class keys were written before
    // the mapper was asked and are not rolled back, and the stream type step is not reached.
    EXPECT_EQ(DllRegisterServer(), REGDB_E_CLASSNOTREG);
    EXPECT_TRUE(NativeRegistry::KeyExists(kClassKey));
    EXPECT_FALSE(NativeRegistry::KeyExists(kStreamTypeKey));
}

}  // namespace
}  // namespace registration_test
