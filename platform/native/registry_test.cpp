// The emulated registry follows the Win32 contracts the registration code relies on.
#include "platform/platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using NativeRegistry::Call;
using ::testing::ElementsAre;

class NativeRegistryTest : public ::testing::Test {
protected:
    // The registry is shared by the whole process, so each test starts by clearing what earlier
    // code may have left.
    void SetUp() override { NativeRegistry::Reset(); }
    void TearDown() override {
        // Must run before the reset, which would forget the handles and hide a key the test left
        // open.
        EXPECT_EQ(NativeRegistry::OpenHandleCount(), 0u);
        NativeRegistry::Reset();
    }
    // Stores the terminating zero too, as the sizes expected below assume: "one" takes 4 bytes.
    static LONG PutText(HKEY key, const char* name, const char* text) {
        return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                              static_cast<DWORD>(std::strlen(text) + 1));
    }
};

TEST_F(NativeRegistryTest, KeysAreCreatedAlongThePathAndNamesIgnoreCase) {
    HKEY key = nullptr;
    DWORD how = 0;
    // A writable array, because the class parameter is a non-const LPSTR.
    char noClass[] = "";
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "A\\B", 0, noClass, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &key, &how),
              ERROR_SUCCESS);
    EXPECT_EQ(how, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_EQ(PutText(key, "Name", "one"), ERROR_SUCCESS);
    EXPECT_EQ(PutText(key, "NAME", "two"), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "a\\b", 0, noClass, 0, KEY_ALL_ACCESS, nullptr, &key, &how),
              ERROR_SUCCESS);
    EXPECT_EQ(how, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(key);
    // The write to "NAME" replaced the value made as "Name", so one entry remains under its first
    // spelling.
    EXPECT_THAT(NativeRegistry::ValueNames("HKCR\\A\\B"), ElementsAre("Name"));
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "A", &key), ERROR_FILE_NOT_FOUND);
    // key still held the closed handle's number before the failed open, so this shows that failure
    // clears the result.
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "A\\\\B", &key), ERROR_BAD_PATHNAME);
}

TEST_F(NativeRegistryTest, QueriesAndEnumerationReportSizesAndRefuseSmallBuffers) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "K", &key), ERROR_SUCCESS);
    PutText(key, "1", "*.avi");
    PutText(key, "2", "a much longer text");
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "1", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // Five characters and the terminating zero.
    EXPECT_EQ(size, 6u);
    BYTE small[4];
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(key, "1", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    // The size went in as 4 and came back as the 6 bytes needed, although the call failed.
    EXPECT_EQ(size, 6u);

    // Just enough for a one-character name and its zero.
    char name[2];
    BYTE data[8];
    DWORD nameChars = sizeof name;
    size = sizeof data;
    EXPECT_EQ(RegEnumValueA(key, 0, name, &nameChars, nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_STREQ(name, "1");
    EXPECT_EQ(nameChars, 1u);
    EXPECT_EQ(size, 6u);
    // Both sizes are inputs and outputs, so they must be set again before each call; nameChars is
    // 1 by now.
    nameChars = sizeof name;
    size = sizeof data;
    // The name fits, but the text takes 18 characters plus a zero, 19 bytes against 8.
    EXPECT_EQ(RegEnumValueA(key, 1, name, &nameChars, nullptr, &type, data, &size), ERROR_MORE_DATA);
    nameChars = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 2, name, &nameChars, nullptr, &type, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

TEST_F(NativeRegistryTest, DeletionNeedsALeafAndLeavesOpenHandlesSafe) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "P\\C", &key), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "P"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "P\\C"), ERROR_SUCCESS);
    // The handle outlives its key: writes are refused, yet the first close works and only the
    // second finds no handle.
    EXPECT_EQ(PutText(key, "v", "x"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "P\\C"), ERROR_FILE_NOT_FOUND);
    EXPECT_THAT(NativeRegistry::SubkeyNames("HKCR\\P"), ElementsAre());
}

TEST_F(NativeRegistryTest, ValueDeletionIgnoresCaseAndKeepsTheOthersInOrder) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "K", &key), ERROR_SUCCESS);
    PutText(key, "a", "1");
    PutText(key, "b", "2");
    PutText(key, "c", "3");
    EXPECT_EQ(RegDeleteValueA(key, "B"), ERROR_SUCCESS);
    // The differently spelled name already removed the value, so nothing is left to find.
    EXPECT_EQ(RegDeleteValueA(key, "b"), ERROR_FILE_NOT_FOUND);
    EXPECT_THAT(NativeRegistry::ValueNames("HKCR\\K"), ElementsAre("a", "c"));
    RegCloseKey(key);
}

TEST_F(NativeRegistryTest, FaultsHitTheChosenCallOnly) {
    NativeRegistry::Fault f;
    f.call = Call::SetValue;
    // This fault has no path, so writes to either key count: "a" is the first, "b" the second and
    // fails, "c" the third.
    f.nth = 2;
    f.error = 1021;
    NativeRegistry::AddFault(f);
    // Starts again from the defaults, so nth is back to 0 and this fault hits every match.
    f = NativeRegistry::Fault();
    f.call = Call::SetValue;
    // The key is created as "other" below, so the fault must match paths without regard to case.
    f.path = "HKCR\\Other";
    f.anyValue = false;
    f.valueName = "";
    f.error = ERROR_ACCESS_DENIED;
    NativeRegistry::AddFault(f);

    HKEY key = nullptr, other = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "K", &key), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "other", &other), ERROR_SUCCESS);
    EXPECT_EQ(PutText(key, "a", "1"), ERROR_SUCCESS);
    EXPECT_EQ(PutText(key, "b", "2"), 1021);
    EXPECT_EQ(PutText(key, "c", "3"), ERROR_SUCCESS);
    EXPECT_EQ(PutText(other, "named", "4"), ERROR_SUCCESS);
    // A null name means the default value, which the second fault's empty valueName selects;
    // "named" passed it by.
    EXPECT_EQ(PutText(other, nullptr, "5"), ERROR_ACCESS_DENIED);
    // "b" is absent because an injected failure returns before anything is stored.
    EXPECT_THAT(NativeRegistry::ValueNames("HKCR\\K"), ElementsAre("a", "c"));
    RegCloseKey(key);
    RegCloseKey(other);
}

}  // namespace
