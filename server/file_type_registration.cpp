#include "server/file_type_registration.h"

#include "server/key_tree_removal.h"
#include "server/registry_key.h"
#include "server/registry_text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

const FileTypeEntry kFileTypes[] = {
    {"Flash Video (*.flv)", "Flash Video Format", "*.flv", ".flv"},
};

const char kTypesKey[] = "SOFTWARE\\Microsoft\\MediaPlayer\\Player\\Extensions\\Types";
const char kDescriptionsKey[] = "SOFTWARE\\Microsoft\\MediaPlayer\\Player\\Extensions\\Descriptions";
const char kMuiDescriptionsKey[] = "SOFTWARE\\Microsoft\\MediaPlayer\\Player\\Extensions\\MUIDescriptions";
const char kPlayerExtensionsKey[] = "SOFTWARE\\Microsoft\\Multimedia\\WMPlayer\\Extensions";
// The shell's IExtractImage interface, and the system's video thumbnail extractor.
const char kThumbnailHandlerFormat[] = "%s\\ShellEx\\{BB2E617C-0920-11d1-9A0B-00C04FC2D6C1}";
const char kVideoThumbnailExtractor[] = "{c5a40261-cd64-4ccf-84cb-c394da41d590}";

constexpr size_t kPathRoom = 512;
constexpr size_t kNumberRoom = 16;
constexpr DWORD kPlayerRuntime = 7;
constexpr DWORD kPlayerPermissions = 15;

struct StreamTypeText {
    GuidText major;
    GuidText subtype;
    GuidText source;
};

// Whether text occurs within the size bytes at data. The bytes come from the registry
// as they were stored and need not end in a zero.
bool ContainsText(const BYTE* data, size_t size, const char* text) {
    size_t length = std::strlen(text);
    if (length == 0 || length > size) return length == 0;
    for (size_t at = 0; at + length <= size; ++at)
        if (std::memcmp(data + at, text, length) == 0) return true;
    return false;
}

// The number after a list value's name, read as a decimal number: 1 after a name that
// is not a number in 0 .. INT_MAX - 1.
int NumberAfter(const char* name) {
    errno = 0;
    long n = std::strtol(name, nullptr, 10);
    if (errno != 0 || n < 0 || n >= INT_MAX) return 1;
    return static_cast<int>(n) + 1;
}

struct TypesScan {
    bool listed = false;  // a value contains the extension
    int next = 1;         // the number after the last value read
};

// Reads the Types list in registry order up to the first value that does not fit the
// buffers; stops early when a value contains the extension.
TypesScan ScanTypes(HKEY types, const char* extension) {
    TypesScan scan;
    char name[256];
    BYTE data[256];
    for (DWORD index = 0;; ++index) {
        DWORD nameChars = sizeof name;
        DWORD size = sizeof data;
        if (RegEnumValueA(types, index, name, &nameChars, nullptr, nullptr, data, &size) != ERROR_SUCCESS) break;
        if (ContainsText(data, size < sizeof data ? size : sizeof data, extension)) {
            scan.listed = true;
            break;
        }
        scan.next = NumberAfter(name);
    }
    return scan;
}

bool HasValue(HKEY key, const char* name) {
    return key != nullptr && RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// The first number from first on that names no value in any of the three lists, so
// that a new entry never replaces one of another file type, whatever order the
// registry enumerates the values in. 0 when there is none.
int FreeListNumber(int first, HKEY types, HKEY descriptions, HKEY muiDescriptions) {
    for (int n = first; n > 0 && n < INT_MAX; ++n) {
        char name[kNumberRoom];
        FormatText(name, sizeof name, "%d", n);
        if (!HasValue(types, name) && !HasValue(descriptions, name) && !HasValue(muiDescriptions, name)) return n;
    }
    return 0;
}

void AddPlayerListEntry(const FileTypeEntry& entry) {
    CRegistryKey types;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kTypesKey, types.Receive()) != ERROR_SUCCESS) return;
    TypesScan scan = ScanTypes(types.Get(), entry.extension);
    if (scan.listed) return;
    CRegistryKey descriptions;
    CRegistryKey muiDescriptions;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kDescriptionsKey, descriptions.Receive()) != ERROR_SUCCESS)
        descriptions.Close();
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kMuiDescriptionsKey, muiDescriptions.Receive()) != ERROR_SUCCESS)
        muiDescriptions.Close();
    int number = FreeListNumber(scan.next, types.Get(), descriptions.Get(), muiDescriptions.Get());
    if (number == 0) return;
    char name[kNumberRoom];
    FormatText(name, sizeof name, "%d", number);
    SetStringValue(types.Get(), name, entry.wildcard);
    if (descriptions.Get() != nullptr) SetStringValue(descriptions.Get(), name, entry.description);
    if (muiDescriptions.Get() != nullptr) SetStringValue(muiDescriptions.Get(), name, entry.formatDescription);
}

void WritePlayerExtension(const FileTypeEntry& entry) {
    CRegistryKey extensions;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kPlayerExtensionsKey, extensions.Receive()) != ERROR_SUCCESS) return;
    CRegistryKey key;
    if (RegCreateKeyA(extensions.Get(), entry.extension, key.Receive()) != ERROR_SUCCESS) return;
    SetDwordValue(key.Get(), "Runtime", kPlayerRuntime);
    SetDwordValue(key.Get(), "Permissions", kPlayerPermissions);
}

void WriteThumbnailHandler(const FileTypeEntry& entry) {
    char path[kPathRoom];
    if (!FormatText(path, sizeof path, kThumbnailHandlerFormat, entry.extension)) return;
    CRegistryKey key;
    if (RegCreateKeyA(HKEY_CLASSES_ROOT, path, key.Receive()) != ERROR_SUCCESS) return;
    SetStringValue(key.Get(), nullptr, kVideoThumbnailExtractor);
}

// The extension key; ERROR_SUCCESS, or the error that ends the entry.
LONG WriteExtensionKey(const FileTypeEntry& entry, const StreamTypeText& type) {
    char path[kPathRoom];
    if (!FormatText(path, sizeof path, "Media Type\\Extensions\\%s", entry.extension)) return ERROR_BAD_PATHNAME;
    CRegistryKey key;
    LONG error = RegCreateKeyA(HKEY_CLASSES_ROOT, path, key.Receive());
    if (error == ERROR_SUCCESS) error = SetStringValue(key.Get(), "Source Filter", type.source.text);
    if (error == ERROR_SUCCESS) error = SetStringValue(key.Get(), "Media Type", type.major.text);
    if (error == ERROR_SUCCESS) SetStringValue(key.Get(), "Subtype", type.subtype.text);
    return error;
}

[[nodiscard]] HRESULT RegisterFileType(const FileTypeEntry& entry, const StreamTypeText& type) {
    LONG error = WriteExtensionKey(entry, type);
    if (error != ERROR_SUCCESS) return static_cast<HRESULT>(error);
    AddPlayerListEntry(entry);
    WritePlayerExtension(entry);
    WriteThumbnailHandler(entry);
    return S_OK;
}

}  // namespace

const FileTypeEntry* FileTypeEntries() { return kFileTypes; }
int FileTypeEntryCount() { return static_cast<int>(sizeof kFileTypes / sizeof kFileTypes[0]); }

[[nodiscard]] HRESULT RegisterFileTypes(const FileTypeEntry* entries, int count, REFGUID major, REFGUID subtype,
                                        REFCLSID source) {
    const StreamTypeText type = {ToGuidText(major), ToGuidText(subtype), ToGuidText(source)};
    HRESULT result = S_OK;
    for (int i = 0; i < count; ++i) result = RegisterFileType(entries[i], type);
    return result;
}

void RemoveFileTypeKeys(const FileTypeEntry& entry) {
    char path[kPathRoom];
    if (FormatText(path, sizeof path, "Media Type\\Extensions\\%s", entry.extension))
        static_cast<void>(RemoveKeyTree(HKEY_CLASSES_ROOT, path));
    if (FormatText(path, sizeof path, kThumbnailHandlerFormat, entry.extension))
        static_cast<void>(RemoveKeyTree(HKEY_CLASSES_ROOT, path));
}
