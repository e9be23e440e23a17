// The .flv file type entries: extension key, media player lists and extension key,
// thumbnail handler, and their removal.
#include "server/file_type_registration.h"
#include "formats/flv_guids.h"
#include "server/registration_fixture.h"
#include "server/stream_type_registration.h"

#include <gmock/gmock.h>

namespace registration_test {
namespace {

using NativeRegistry::Call;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The tests register through this fixture with the same five arguments that DllRegisterServer
// passes, so what they see is what a real registration writes.
class FileTypeTest : public RegistrationTest {
protected:
    HRESULT Register() {
        return RegisterFileTypes(FileTypeEntries(), FileTypeEntryCount(), MEDIATYPE_Stream, MEDIASUBTYPE_KFLV,
                                 CLSID_AsyncReader);
    }
    // The three media player lists, each holding the given numbered values.
    void MakePlayerLists(const std::vector<std::pair<std::string, std::string>>& types) {
        // Each key is created and its handle closed at once, because only the key's existence
        // matters here. An empty list therefore still gives three existing keys, and existence is
        // what lets the registration write into them.
        RegCloseKey(CreateKeyAt(kTypesKey));
        RegCloseKey(CreateKeyAt(kDescriptionsKey));
        RegCloseKey(CreateKeyAt(kMuiDescriptionsKey));
        for (const auto& t : types) {
            PutString(kTypesKey, t.first, t.second);
            PutString(kDescriptionsKey, t.first, "description of " + t.second);
            PutString(kMuiDescriptionsKey, t.first, "format of " + t.second);
        }
    }
};

// With no media player keys in place, the registration must still succeed and write the entries
// under HKCR.
TEST_F(FileTypeTest, WritesExtensionKeyAndThumbnailHandlerWithoutThePlayersKeys) {
    EXPECT_EQ(Register(), S_OK);

    // ElementsAre compares the whole list, so a fourth value or another order would fail as well.
    EXPECT_THAT(NativeRegistry::ValueNames(kExtensionKey), ElementsAre("Source Filter", "Media Type", "Subtype"));
    EXPECT_EQ(StringAt(kExtensionKey, "Source Filter"), kAsyncReader);
    EXPECT_EQ(StringAt(kExtensionKey, "Media Type"), kStreamType);
    EXPECT_EQ(StringAt(kExtensionKey, "Subtype"), kFlvSubtype);
    EXPECT_EQ(StringAt(kThumbnailKey, ""), "{c5a40261-cd64-4ccf-84cb-c394da41d590}");
    // The media player's keys are only used when they are there.
    EXPECT_FALSE(NativeRegistry::KeyExists(kTypesKey));
    EXPECT_FALSE(NativeRegistry::KeyExists(kPlayerExtensionsKey));
    // Nothing at all may appear under HKLM: the player's keys have to be opened, not created, or a
    // machine without the player would get empty ones.
    EXPECT_THAT(NativeRegistry::SubkeyNames("HKLM"), ElementsAre());
}

TEST_F(FileTypeTest, PlayerListsGetOneEntryUnlessTheExtensionIsListed) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> types;
        const char* expectedNumber;  // null: nothing added
    };
    // Where an entry is added, the expected number is the lowest from 1 up that no value holds: 1,
    // 3 and 2 give 4, while 7 and x leave 1 free and so give 1, not 8. The search is for the plain
    // text .flv, so *.flvx counts as listed and *.FLV does not.
    const Case cases[] = {
        {"two other types", {{"1", "*.avi"}, {"2", "*.mpg"}}, "3"},
        {"listed already", {{"1", "*.avi"}, {"2", "*.flv"}}, nullptr},
        {"listed among several wildcards", {{"1", "*.avi;*.flv;*.mp4"}}, nullptr},
        {"extension followed by more", {{"1", "*.flvx"}}, nullptr},
        {"upper case does not count", {{"1", "*.FLV"}}, "2"},
        {"empty list", {}, "1"},
        {"enumerated out of order", {{"1", "*.avi"}, {"3", "*.mkv"}, {"2", "*.mpg"}}, "4"},
        {"names that are no numbers", {{"7", "*.avi"}, {"x", "*.mpg"}}, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one emulated registry; without the reset, the numbers taken in one row
        // would shift those of the next.
        NativeRegistry::Reset();
        MakePlayerLists(c.types);
        // Taken before the registration, so that the null rows can show the same names in the same
        // order afterwards.
        auto typesBefore = NativeRegistry::ValueNames(kTypesKey);

        EXPECT_EQ(Register(), S_OK);
        if (c.expectedNumber == nullptr) {
            EXPECT_THAT(NativeRegistry::ValueNames(kTypesKey), ElementsAreArray(typesBefore));
            // An extension that is listed already must leave the two description lists alone too,
            // or they would hold a text without a type.
            EXPECT_EQ(NativeRegistry::ValueNames(kDescriptionsKey).size(), c.types.size());
            EXPECT_EQ(NativeRegistry::ValueNames(kMuiDescriptionsKey).size(), c.types.size());
        } else {
            EXPECT_EQ(NativeRegistry::ValueNames(kTypesKey).size(), c.types.size() + 1);
            EXPECT_EQ(StringAt(kTypesKey, c.expectedNumber), "*.flv");
            EXPECT_EQ(StringAt(kDescriptionsKey, c.expectedNumber), "Flash Video (*.flv)");
            EXPECT_EQ(StringAt(kMuiDescriptionsKey, c.expectedNumber), "Flash Video Format");
        }
        // Holds for both outcomes: the values that were there keep their data.
        for (const auto& t : c.types) EXPECT_EQ(StringAt(kTypesKey, t.first), t.second);
    }
}

TEST_F(FileTypeTest, NewListNumberNeverReplacesAnotherTypesEntry) {
    // Descriptions holds an entry under the number after the last type.
    MakePlayerLists({{"1", "*.avi"}});
    // Number 2 is free in Types but taken in this list. The three lists are tied together by the
    // number, so the new entry has to move to 3 in each of them instead of overwriting this text.
    PutString(kMuiDescriptionsKey, "2", "left behind");

    EXPECT_EQ(Register(), S_OK);
    EXPECT_EQ(StringAt(kMuiDescriptionsKey, "2"), "left behind");
    EXPECT_EQ(StringAt(kTypesKey, "3"), "*.flv");
    EXPECT_EQ(StringAt(kMuiDescriptionsKey, "3"), "Flash Video Format");
}

TEST_F(FileTypeTest, TypesDataIsSearchedOnlyAsFarAsItWasRead) {
    // 256 bytes without a terminating zero fill the buffer exactly; ".flv" stored
    // behind a value too long to be read is not seen, and the scan stops there.
    std::vector<BYTE> full(256, 'a');
    std::vector<BYTE> tooLong(300, 'b');
    const char flv[] = ".flv";
    // Copies the four characters without their zero to offsets 290 to 293, beyond the 256 bytes
    // that can be read.
    std::copy(flv, flv + 4, tooLong.begin() + 290);
    MakePlayerLists({{"1", "*.avi"}});
    PutBytes(kTypesKey, "2", REG_SZ, full);
    PutBytes(kTypesKey, "3", REG_SZ, tooLong);
    PutString(kTypesKey, "4", "*.mpg");

    EXPECT_EQ(Register(), S_OK);
    // The scan read 1 and 2; 3 and 4 are taken, so the entry goes under 5.
    EXPECT_EQ(StringAt(kTypesKey, "5"), "*.flv");
    EXPECT_EQ(StringAt(kDescriptionsKey, "5"), "Flash Video (*.flv)");

    // The counterpart: the extension fills the last four of 256 bytes, offsets 252 to 255, with no
    // zero after it.
    std::vector<BYTE> endsWithFlv(256, 'c');
    std::copy(flv, flv + 4, endsWithFlv.end() - 4);
    NativeRegistry::Reset();
    MakePlayerLists({});
    PutBytes(kTypesKey, "1", REG_SZ, endsWithFlv);
    EXPECT_EQ(Register(), S_OK);
    // No second value means the extension was found at the very end of the data, so the search
    // must cover the last byte read and may not count on a terminator.
    EXPECT_THAT(NativeRegistry::ValueNames(kTypesKey), ElementsAre("1"));
}

TEST_F(FileTypeTest, ListsThatAreMissingAreNotWritten) {
    // Only Types exists. It gets its entry all the same, and the two missing lists must not come
    // into being through the write.
    RegCloseKey(CreateKeyAt(kTypesKey));
    EXPECT_EQ(Register(), S_OK);
    EXPECT_EQ(StringAt(kTypesKey, "1"), "*.flv");
    EXPECT_FALSE(NativeRegistry::KeyExists(kDescriptionsKey));
    EXPECT_FALSE(NativeRegistry::KeyExists(kMuiDescriptionsKey));
}

TEST_F(FileTypeTest, RegisteringTwiceLeavesOneEntryAndThePlayerExtensionValues) {
    MakePlayerLists({{"1", "*.avi"}});
    const std::string playerKey = std::string(kPlayerExtensionsKey) + "\\.flv";
    // Writing this value also creates the player's extension key, with a Runtime that differs from
    // the one the registration sets.
    PutDword(playerKey, "Runtime", 1);

    EXPECT_EQ(Register(), S_OK);
    EXPECT_EQ(Register(), S_OK);
    // The first run adds *.flv under 2; the second finds it there and adds nothing.
    EXPECT_THAT(NativeRegistry::ValueNames(kTypesKey), ElementsAre("1", "2"));
    EXPECT_THAT(NativeRegistry::ValueNames(kDescriptionsKey), ElementsAre("1", "2"));
    // Unlike the list entries, these two values are written over whatever was stored: 1 has become
    // 7.
    EXPECT_EQ(DwordAt(playerKey, "Runtime"), 7u);
    EXPECT_EQ(DwordAt(playerKey, "Permissions"), 15u);
}

TEST_F(FileTypeTest, ExtensionKeyFailureSkipsTheEntryAndReturnsTheBareCode) {
    struct Case {
        const char* what;
        NativeRegistry::Fault fault;
        HRESULT expected;
        bool restWritten;
    };
    // The key, Source Filter and Media Type are required, and a failure there skips the rest of
    // the entry. The codes come back bare, 1021 and not 0x800703FD; being positive, they would
    // pass a FAILED check. Failures of Subtype and the thumbnail key change neither the result nor
    // the later steps.
    const Case cases[] = {
        {"key", FailingCall(Call::CreateKey, kExtensionKey, nullptr, ERROR_ACCESS_DENIED), ERROR_ACCESS_DENIED, false},
        {"source filter", FailingCall(Call::SetValue, kExtensionKey, "Source Filter", 1021), 1021, false},
        {"media type", FailingCall(Call::SetValue, kExtensionKey, "Media Type", ERROR_ACCESS_DENIED),
         ERROR_ACCESS_DENIED, false},
        {"subtype is ignored", FailingCall(Call::SetValue, kExtensionKey, "Subtype", ERROR_ACCESS_DENIED), S_OK, true},
        {"thumbnail key is ignored", FailingCall(Call::CreateKey, kThumbnailKey, nullptr, ERROR_ACCESS_DENIED), S_OK,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NativeRegistry::Reset();
        MakePlayerLists({});
        // The parent key must exist, or a missing .flv key below it would not prove that the step
        // was skipped.
        RegCloseKey(CreateKeyAt(kPlayerExtensionsKey));
        NativeRegistry::AddFault(c.fault);

        EXPECT_EQ(Register(), c.expected);
        // The list starts empty, so one value is the new entry and none means the player's lists
        // were not reached.
        EXPECT_EQ(NativeRegistry::ValueNames(kTypesKey).size(), c.restWritten ? 1u : 0u);
        EXPECT_EQ(NativeRegistry::KeyExists(std::string(kPlayerExtensionsKey) + "\\.flv"), c.restWritten);
    }
}

// A count of zero gives S_OK although there is no last entry to take a result from, and leaves
// HKCR empty.
TEST_F(FileTypeTest, NothingIsDoneForNoEntries) {
    EXPECT_EQ(RegisterFileTypes(FileTypeEntries(), 0, MEDIATYPE_Stream, MEDIASUBTYPE_KFLV, CLSID_AsyncReader), S_OK);
    EXPECT_THAT(NativeRegistry::SubkeyNames("HKCR"), ElementsAre());
}

TEST_F(FileTypeTest, RemovalTakesTheExtensionAndThumbnailKeysOnly) {
    MakePlayerLists({});
    RegCloseKey(CreateKeyAt(kPlayerExtensionsKey));
    PutString("HKCR\\.flv", "", "FlashVideoFile");
    // Another handler beside the thumbnail one under the same ShellEx key; removal may take its
    // own subkey but not the parent.
    PutString("HKCR\\.flv\\ShellEx\\{8895b1c6-b41f-4c1c-a562-0d564250836f}", "", "{previewer}");
    ASSERT_EQ(Register(), S_OK);
    // Makes sure the key was there, since its absence after removal would otherwise prove nothing.
    ASSERT_TRUE(NativeRegistry::KeyExists(kThumbnailKey));

    // Removal is driven through the stream type's unregistration, which takes the file type keys
    // along.
    EXPECT_EQ(UnregisterStreamType(), S_OK);
    EXPECT_FALSE(NativeRegistry::KeyExists(kExtensionKey));
    EXPECT_FALSE(NativeRegistry::KeyExists(kThumbnailKey));
    EXPECT_EQ(StringAt("HKCR\\.flv", ""), "FlashVideoFile");
    EXPECT_TRUE(NativeRegistry::KeyExists("HKCR\\.flv\\ShellEx\\{8895b1c6-b41f-4c1c-a562-0d564250836f}"));
    EXPECT_EQ(StringAt(kTypesKey, "1"), "*.flv");
    EXPECT_EQ(DwordAt(std::string(kPlayerExtensionsKey) + "\\.flv", "Permissions"), 15u);
}

}  // namespace
}  // namespace registration_test
