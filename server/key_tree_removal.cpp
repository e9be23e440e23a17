/*
 * Deletes a registry key from the leaves up, because RegDeleteKeyA refuses a key that still has
 * subkeys, and ends at the first call that fails.
 */
#include "server/key_tree_removal.h"

#include "server/registry_key.h"

namespace {

// Deeper than the system's registry allows; stops a runaway recursion.
constexpr int kMaxDepth = 512;

LONG RemoveSubkeys(HKEY key, int depth) {
    if (depth > kMaxDepth) return ERROR_ACCESS_DENIED;
    char name[256];  // a key name has at most 255 characters
    for (;;) {
        // Index 0 each time: deleting a child moves the next one to the front, so a rising index
        // would skip keys.
        LONG error = RegEnumKeyA(key, 0, name, sizeof name);
        if (error == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (error != ERROR_SUCCESS) return error;
        CRegistryKey child;
        error = RegOpenKeyExA(key, name, 0, KEY_ALL_ACCESS, child.Receive());
        if (error != ERROR_SUCCESS) return error;
        error = RemoveSubkeys(child.Get(), depth + 1);
        // Closed before the deletion, since a key with an open handle is only marked for deletion.
        child.Close();
        if (error != ERROR_SUCCESS) return error;
        error = RegDeleteKeyA(key, name);
        if (error != ERROR_SUCCESS) return error;
    }
}

}  // namespace

[[nodiscard]] HRESULT RemoveKeyTree(HKEY root, const char* path) {
    if (path == nullptr || *path == '\0') return E_FAIL;
    CRegistryKey key;
    LONG error = RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, key.Receive());
    if (error == ERROR_FILE_NOT_FOUND) return S_OK;
    if (error != ERROR_SUCCESS) return RegistryFailure(error);
    error = RemoveSubkeys(key.Get(), 1);
    key.Close();
    if (error != ERROR_SUCCESS) return RegistryFailure(error);
    error = RegDeleteKeyA(root, path);
    // A key that vanished after it was opened still counts as removed.
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) return RegistryFailure(error);
    return S_OK;
}
