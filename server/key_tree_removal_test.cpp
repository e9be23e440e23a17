/*
 * Checks recursive key removal against the emulated registry: what goes, what stays, and how
 * failures come back.
 */
#include "server/key_tree_removal.h"
#include "server/registration_fixture.h"

#include <gmock/gmock.h>

namespace registration_test {
namespace {

using ::testing::ElementsAre;

class KeyTreeRemovalTest : public RegistrationTest {};

TEST_F(KeyTreeRemovalTest, RemovesTheKeyWithEverythingBelowItAndNothingElse) {
    PutString("HKCR\\A\\B", "v", "1");
    PutString("HKCR\\A\\B\\C\\D", "v", "2");
    PutString("HKCR\\A\\B\\E", "", "3");
    // Begins with the same text as A\B but is its sibling, so a match by prefix would wrongly take
    // it.
    PutString("HKCR\\A\\Bx", "v", "4");

    EXPECT_EQ(RemoveKeyTree(HKEY_CLASSES_ROOT, "A\\B"), S_OK);
    EXPECT_THAT(NativeRegistry::SubkeyNames("HKCR\\A"), ElementsAre("Bx"));
    EXPECT_EQ(StringAt("HKCR\\A\\Bx", "v"), "4");
}

TEST_F(KeyTreeRemovalTest, MissingKeyIsNoFailureAndAnEmptyNameIsRefused) {
    EXPECT_EQ(RemoveKeyTree(HKEY_CLASSES_ROOT, "Not\\There"), S_OK);
    PutString("HKCR\\A", "v", "1");
    EXPECT_EQ(RemoveKeyTree(HKEY_CLASSES_ROOT, ""), E_FAIL);
    EXPECT_EQ(RemoveKeyTree(HKEY_CLASSES_ROOT, nullptr), E_FAIL);
    EXPECT_TRUE(NativeRegistry::KeyExists("HKCR\\A"));
}

TEST_F(KeyTreeRemovalTest, RegistryFailureIsReportedAndStopsTheRemoval) {
    PutString("HKCR\\A\\B\\C", "v", "1");
    PutString("HKCR\\A\\D", "v", "2");
    // B itself cannot be deleted, but its child C goes before it, so the failure leaves B without
    // its subkey.
    NativeRegistry::AddFault(FailingCall(NativeRegistry::Call::DeleteKey, "HKCR\\A\\B", nullptr, 1021));

    // 1021 is 0x3FD, hence 0x800703FD.
    EXPECT_EQ(RemoveKeyTree(HKEY_CLASSES_ROOT, "A"), MakeHr(0x800703FDu));
    EXPECT_TRUE(NativeRegistry::KeyExists("HKCR\\A\\B"));
    EXPECT_FALSE(NativeRegistry::KeyExists("HKCR\\A\\B\\C"));

    NativeRegistry::ClearFaults();
    // Only a key that is not found passes as success; a refused open is reported.
    NativeRegistry::AddFault(FailingCall(NativeRegistry::Call::OpenKey, "HKCR\\A", nullptr, ERROR_ACCESS_DENIED));
    EXPECT_EQ(RemoveKeyTree(HKEY_CLASSES_ROOT, "A"), MakeHr(0x80070005u));
    // D outlived both runs: the first stopped at B, the second at opening A.
    EXPECT_TRUE(NativeRegistry::KeyExists("HKCR\\A\\D"));
}

}  // namespace
}  // namespace registration_test
