/*
 * Writes or deletes the flv value only after asking whose it is, so that neither registration nor
 * removal touches another device's entry.
 */
#include "server/mci_extension_registration.h"

#include "server/registry_key.h"

#include <cctype>

namespace {

const char kMciExtensionsKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\MCI Extensions";
const char kExtension[] = "flv";
const char kMpegVideoDevice[] = "MPEGVideo";

bool SameDeviceName(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    // Equal only if both names end together: MPEGVideo against MPEGVideo2 stops at the 2 and
    // differs.
    return *a == *b;
}

enum class Holder { Nobody, MpegVideo, Another };

// Who the extension's value names. Device names compare without regard to case, as MCI
// compares them; a value that is no string, or too long to be a device name, is another's.
Holder ExtensionHolder(HKEY key) {
    char data[64] = {};
    DWORD type = REG_NONE;
    // One byte is held back, so data stored without a terminating zero still ends in the zero from
    // the initializer.
    DWORD size = sizeof data - 1;
    LONG error = RegQueryValueExA(key, kExtension, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    if (error == ERROR_FILE_NOT_FOUND) return Holder::Nobody;
    // Any read error except a missing value counts as another's, so an unreadable value is not
    // overwritten.
    if (error != ERROR_SUCCESS || type != REG_SZ) return Holder::Another;
    return SameDeviceName(data, kMpegVideoDevice) ? Holder::MpegVideo : Holder::Another;
}

}  // namespace

[[nodiscard]] HRESULT RegisterMciExtension() {
    CRegistryKey key;
    LONG error = RegCreateKeyA(HKEY_LOCAL_MACHINE, kMciExtensionsKey, key.Receive());
    if (error != ERROR_SUCCESS) return RegistryFailure(error);
    if (ExtensionHolder(key.Get()) == Holder::Another) return S_FALSE;
    // Also reached for mpegvideo in other case, which is then rewritten as MPEGVideo.
    error = SetStringValue(key.Get(), kExtension, kMpegVideoDevice);
    return error == ERROR_SUCCESS ? S_OK : RegistryFailure(error);
}

void RemoveMciExtension() {
    CRegistryKey key;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kMciExtensionsKey, key.Receive()) != ERROR_SUCCESS) return;
    if (ExtensionHolder(key.Get()) == Holder::MpegVideo) RegDeleteValueA(key.Get(), kExtension);
}
