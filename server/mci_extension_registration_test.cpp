// The MCI extensions entry for .flv: written unless another device holds the extension,
// removed only while it still names the MPEG video driver.
#include "server/mci_extension_registration.h"
#include "server/registration_fixture.h"

#include <gmock/gmock.h>

#include <cstring>

namespace registration_test {
namespace {

using NativeRegistry::Call;
using ::testing::ElementsAre;

class MciExtensionTest : public RegistrationTest {};

TEST_F(MciExtensionTest, ExistingValueDecidesWhatRegistrationAndRemovalDo) {
    struct Case {
        const char* what;
        DWORD type;          // REG_NONE: no value before
        const char* before;  // data of the value before
        HRESULT registered;
        const char* afterRegister;  // StringAt the value afterwards
        const char* afterRemoval;
    };
    // The last row stores the right text under a binary type: the type alone makes it another
    // device's, so it survives both calls. MPEGVideo2 shows that a matching beginning is not
    // enough.
    const Case cases[] = {
        {"no value", REG_NONE, "", S_OK, "MPEGVideo", "<missing>"},
        {"ours already", REG_SZ, "MPEGVideo", S_OK, "MPEGVideo", "<missing>"},
        {"ours in other case", REG_SZ, "mpegvideo", S_OK, "MPEGVideo", "<missing>"},
        {"another device", REG_SZ, "avivideo", S_FALSE, "avivideo", "avivideo"},
        {"device name with more", REG_SZ, "MPEGVideo2", S_FALSE, "MPEGVideo2", "MPEGVideo2"},
        {"not a string", REG_BINARY, "MPEGVideo", S_FALSE, "<malformed>", "<malformed>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NativeRegistry::Reset();
        // A neighbour in the same key, checked at the end of each row to show that only flv is
        // touched.
        PutString(kMciExtensionsKey, "avi", "AVIVideo");
        if (c.type != REG_NONE) {
            // The + 1 takes the terminating zero along, so MPEGVideo is stored as 10 bytes.
            std::vector<BYTE> data(c.before, c.before + std::strlen(c.before) + 1);
            PutBytes(kMciExtensionsKey, "flv", c.type, data);
        }

        EXPECT_EQ(RegisterMciExtension(), c.registered);
        EXPECT_EQ(StringAt(kMciExtensionsKey, "flv"), c.afterRegister);
        // Runs after S_FALSE too, so the rows of other devices show that removal checks the holder
        // itself.
        RemoveMciExtension();
        EXPECT_EQ(StringAt(kMciExtensionsKey, "flv"), c.afterRemoval);
        EXPECT_EQ(StringAt(kMciExtensionsKey, "avi"), "AVIVideo");
        // Both functions must have closed the key, also on the early return with S_FALSE.
        EXPECT_EQ(NativeRegistry::OpenHandleCount(), 0u);
    }
}

TEST_F(MciExtensionTest, MissingKeyIsCreatedAndKeptOnRemoval) {
    EXPECT_EQ(RegisterMciExtension(), S_OK);
    EXPECT_THAT(NativeRegistry::ValueNames(kMciExtensionsKey), ElementsAre("flv"));
    RemoveMciExtension();
    // Other extensions have their values in this key, so it stays even when flv was the only one.
    EXPECT_TRUE(NativeRegistry::KeyExists(kMciExtensionsKey));
    EXPECT_THAT(NativeRegistry::ValueNames(kMciExtensionsKey), ElementsAre());
    // The key opens but the value is missing, so the holder is Nobody and no deletion is tried.
    RemoveMciExtension();  // nothing left to remove
}

TEST_F(MciExtensionTest, RegistryFailuresAreReturnedAsHresults) {
    NativeRegistry::AddFault(FailingCall(Call::CreateKey, kMciExtensionsKey, nullptr, ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegisterMciExtension(), MakeHr(0x80070005u));
    // Without this the key creation would fail again and the write would not be reached.
    NativeRegistry::ClearFaults();
    NativeRegistry::AddFault(FailingCall(Call::SetValue, kMciExtensionsKey, "flv", ERROR_OUTOFMEMORY));
    // ERROR_OUTOFMEMORY is 14, hence 0x8007000E.
    EXPECT_EQ(RegisterMciExtension(), MakeHr(0x8007000Eu));
    // The second failure came with the key already open, so this covers closing it on the error
    // path.
    EXPECT_EQ(NativeRegistry::OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace registration_test
