// An open registry key that closes itself, and the HRESULT of a failed registry call.
#pragma once

#include "platform/platform.h"

#include <cstring>

// 0x80070000 combined with the system error code of a failed registry function.
[[nodiscard]] inline HRESULT RegistryFailure(LONG error) {
    return static_cast<HRESULT>(0x80070000u | (static_cast<DWORD>(error) & 0xFFFFu));
}

class CRegistryKey {
public:
    CRegistryKey() = default;
    explicit CRegistryKey(HKEY key) : key_(key) {}
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;
    ~CRegistryKey() { Close(); }

    HKEY Get() const { return key_; }
    HKEY* Receive() {
        Close();
        return &key_;
    }
    // Hands the key to the caller, who closes it.
    HKEY Release() {
        HKEY key = key_;
        key_ = nullptr;
        return key;
    }
    void Close() {
        if (key_ != nullptr) RegCloseKey(key_);
        key_ = nullptr;
    }

private:
    HKEY key_ = nullptr;  // owned
};

// REG_SZ with its terminating zero.
inline LONG SetStringValue(HKEY key, const char* name, const char* text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(std::strlen(text) + 1));
}

inline LONG SetDwordValue(HKEY key, const char* name, DWORD value) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}
