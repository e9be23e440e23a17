// The registry of the native build: an in-memory tree of keys and values behind the
// Win32 names and signatures, so that registration code compiles unchanged on both
// builds. Key and value names compare case-insensitively and keep their case, values
// enumerate in the order they were first written, and each open key is a handle of
// its own that must be closed. Tests inspect and reset the tree and can make chosen
// calls fail with chosen system error codes (see NativeRegistry below).
#pragma once

#include "win_types.h"

#include <string>
#include <vector>

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// The predefined roots, at their Win32 values. They are never closed.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

extern "C" {
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result);
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result);
LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameChars, LPDWORD reserved, LPDWORD type, LPBYTE data,
                   LPDWORD dataSize);
LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameChars);
// Fails with ERROR_ACCESS_DENIED while the key has subkeys, as Win32 does.
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
LONG RegDeleteValueA(HKEY key, LPCSTR name);
LONG RegCloseKey(HKEY key);
}

// Inspection, reset and fault injection for tests. Paths are written from the root,
// "HKCR\\..." (HKEY_CLASSES_ROOT), "HKLM\\..." or "HKCU\\...".
namespace NativeRegistry {

enum class Call { Any, CreateKey, OpenKey, QueryValue, SetValue, EnumValue, EnumKey, DeleteKey, DeleteValue, CloseKey };

// Makes matching calls fail with error instead of doing anything. A call matches when
// its function is call (or call is Any) and, when path is not empty, the key it acts
// on (the key created, opened or deleted, or the key whose values it reads or writes)
// is path; when valueName is set, the value it names must be that one ("" = default).
// nth = k fails only the k-th matching call counted from now (1-based); 0 fails all.
struct Fault {
    Call call = Call::Any;
    std::string path;
    int nth = 0;
    LONG error = ERROR_ACCESS_DENIED;
    bool anyValue = true;
    std::string valueName;
};

struct Value {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Empties every root, drops the faults and forgets open handles.
void Reset();
void AddFault(const Fault& fault);
void ClearFaults();

bool KeyExists(const std::string& path);
// False when the key or the value is missing.
bool GetValue(const std::string& path, const std::string& name, Value* value);
std::vector<std::string> ValueNames(const std::string& path);
std::vector<std::string> SubkeyNames(const std::string& path);
// Handles opened and not yet closed: registration must leave none behind.
size_t OpenHandleCount();

}  // namespace NativeRegistry
