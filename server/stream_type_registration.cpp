/*
 * Registers the KFLV stream type under HKCR\Media Type with its source filter and check bytes, and
 * removes it again. RegisterFlvStreamType takes over the open key that RegisterStreamType returns
 * and passes it to AddCheckBytes. FindNumberedString serves that step twice over: it tells whether
 * the pattern is already there and, if not, which number to store it under.
 */
#include "server/stream_type_registration.h"

#include "formats/flv_guids.h"
#include "server/file_type_registration.h"
#include "server/key_tree_removal.h"
#include "server/registry_key.h"
#include "server/registry_text.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr size_t kPathRoom = 128;
constexpr size_t kNumberRoom = 16;

bool StreamTypePath(REFGUID major, REFGUID subtype, char* path, size_t room) {
    return FormatText(path, room, "Media Type\\%s\\%s", ToGuidText(major).text, ToGuidText(subtype).text);
}

// A missing, unreadable or wrongly sized count reads as 1, because the key already existing
// implies an earlier registration.
DWORD StoredUsageCount(HKEY key) {
    DWORD count = 0;
    DWORD size = sizeof count;
    LONG error = RegQueryValueExA(key, "Usage Count", nullptr, nullptr, reinterpret_cast<BYTE*>(&count), &size);
    return error == ERROR_SUCCESS && size == sizeof count ? count : 1;
}

// True when the value holds text with its terminating zero, byte for byte.
bool HoldsText(HKEY key, const char* name, const char* text, DWORD size, BYTE* buffer) {
    DWORD read = size;
    if (RegQueryValueExA(key, name, nullptr, nullptr, buffer, &read) != ERROR_SUCCESS) return false;
    return read == size && std::memcmp(buffer, text, size) == 0;
}

}  // namespace

[[nodiscard]] HRESULT RegisterStreamType(REFGUID major, REFGUID subtype, REFCLSID source, HKEY* key) {
    if (key == nullptr) return E_POINTER;
    *key = nullptr;
    char path[kPathRoom];
    if (!StreamTypePath(major, subtype, path, sizeof path)) return E_INVALIDARG;
    CRegistryKey typeKey;
    DWORD disposition = 0;
    char noClass[] = "";
    LONG error = RegCreateKeyExA(HKEY_CLASSES_ROOT, path, 0, noClass, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                 typeKey.Receive(), &disposition);
    if (error != ERROR_SUCCESS) return RegistryFailure(error);
    // A new key starts at 1; an existing one holding 3 goes to 4, and one without a usable count
    // goes to 2.
    DWORD count = disposition == REG_CREATED_NEW_KEY ? 1 : StoredUsageCount(typeKey.Get()) + 1;
    LONG countError = SetDwordValue(typeKey.Get(), "Usage Count", count);
    LONG sourceError = SetStringValue(typeKey.Get(), "Source Filter", ToGuidText(source).text);
    // Both values are attempted before either error is examined, and the count's error takes
    // precedence. On these returns typeKey closes the key and the caller's pointer stays null.
    if (countError != ERROR_SUCCESS) return RegistryFailure(countError);
    if (sourceError != ERROR_SUCCESS) return RegistryFailure(sourceError);
    *key = typeKey.Release();
    return S_OK;
}

BOOL FindNumberedString(HKEY key, const char* text, int* number) {
    const DWORD size = static_cast<DWORD>(std::strlen(text) + 1);
    // Without room to read a value into, no value compares equal and the search goes on.
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]);
    // Walks "0", "1", "2" and so on until the first gap or value that is not REG_SZ, leaving
    // number there. With "0" and "1" holding other texts, the result is FALSE and 2.
    for (int n = 0;; ++n) {
        *number = n;
        char name[kNumberRoom];
        FormatText(name, sizeof name, "%d", n);
        DWORD type = REG_NONE;
        DWORD stored = 0;
        if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &stored) != ERROR_SUCCESS || type != REG_SZ)
            return FALSE;
        // The stored size includes the zero, so comparing it first avoids reading values that
        // cannot match.
        if (stored == size && buffer && HoldsText(key, name, text, size, buffer.get())) return TRUE;
        // Stops before ++n could overflow.
        if (n == INT_MAX) return FALSE;
    }
}

[[nodiscard]] HRESULT AddCheckBytes(HKEY key, const char* text) {
    int number = 0;
    if (FindNumberedString(key, text, &number)) return S_OK;
    char name[kNumberRoom];
    FormatText(name, sizeof name, "%d", number);
    LONG error = SetStringValue(key, name, text);
    return error == ERROR_SUCCESS ? S_OK : RegistryFailure(error);
}

[[nodiscard]] HRESULT RegisterFlvStreamType() {
    HKEY key = nullptr;
    HRESULT hr = RegisterStreamType(MEDIATYPE_Stream, MEDIASUBTYPE_KFLV, CLSID_AsyncReader, &key);
    if (FAILED(hr)) return hr;
    // Takes ownership, so the key is closed whatever AddCheckBytes returns.
    CRegistryKey typeKey(key);
    char checkBytes[kNumberRoom];
    FormatText(checkBytes, sizeof checkBytes, "0,3,,%02x%02x%02x", 0x46, 0x4C, 0x56);  // "FLV"
    return AddCheckBytes(typeKey.Get(), checkBytes);
}

[[nodiscard]] HRESULT UnregisterStreamType() {
    char path[kPathRoom];
    if (StreamTypePath(MEDIATYPE_Stream, MEDIASUBTYPE_KFLV, path, sizeof path))
        static_cast<void>(RemoveKeyTree(HKEY_CLASSES_ROOT, path));
    // Runs even when the key tree could not be removed; neither outcome changes the S_OK result.
    for (int i = 0; i < FileTypeEntryCount(); ++i) RemoveFileTypeKeys(FileTypeEntries()[i]);
    return S_OK;
}
