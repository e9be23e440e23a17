// The registration tests' fixture (compiled into the test program only).
#include "server/registration_fixture.h"

#include <cstring>

namespace registration_test {

namespace {

// Splits at the first backslash: "HKLM\\SOFTWARE\\X" gives HKEY_LOCAL_MACHINE and the rest
// "SOFTWARE\\X". A path without a backslash leaves the rest empty, and a root other than HKLM or
// HKCU means HKEY_CLASSES_ROOT, so a misspelled one lands there too.
HKEY RootOf(const std::string& path, std::string* rest) {
    size_t cut = path.find('\\');
    std::string root = path.substr(0, cut);
    *rest = cut == std::string::npos ? std::string() : path.substr(cut + 1);
    if (root == "HKLM") return HKEY_LOCAL_MACHINE;
    if (root == "HKCU") return HKEY_CURRENT_USER;
    return HKEY_CLASSES_ROOT;
}

}  // namespace

HKEY CreateKeyAt(const std::string& path) {
    std::string rest;
    HKEY root = RootOf(path, &rest);
    HKEY key = nullptr;
    // EXPECT_EQ records a failure but does not stop the test, so the function still returns to its
    // caller.
    EXPECT_EQ(RegCreateKeyA(root, rest.c_str(), &key), ERROR_SUCCESS) << path;
    return key;
}

void PutBytes(const std::string& path, const std::string& name, DWORD type, const std::vector<BYTE>& data) {
    HKEY key = CreateKeyAt(path);
    EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    RegCloseKey(key);
}

void PutString(const std::string& path, const std::string& name, const std::string& text) {
    std::vector<BYTE> data(text.begin(), text.end());
    // The terminating zero is stored as part of the data, so "ab" becomes three bytes, the form
    // StringAt accepts.
    data.push_back(0);
    PutBytes(path, name, REG_SZ, data);
}

void PutDword(const std::string& path, const std::string& name, DWORD value) {
    std::vector<BYTE> data(sizeof value);
    std::memcpy(data.data(), &value, sizeof value);
    PutBytes(path, name, REG_DWORD, data);
}

// Stricter than a plain string read: empty data, a missing final zero or a second zero inside the
// data all give "<malformed>", while a single zero byte is a valid empty string.
std::string StringAt(const std::string& path, const std::string& name) {
    NativeRegistry::Value v;
    if (!NativeRegistry::GetValue(path, name, &v)) return "<missing>";
    if (v.type != REG_SZ || v.data.empty() || v.data.back() != 0) return "<malformed>";
    std::string text(v.data.begin(), v.data.end() - 1);
    if (text.find('\0') != std::string::npos) return "<malformed>";
    return text;
}

DWORD DwordAt(const std::string& path, const std::string& name) {
    NativeRegistry::Value v;
    if (!NativeRegistry::GetValue(path, name, &v) || v.type != REG_DWORD || v.data.size() != 4) return 0xDEADBEEF;
    DWORD value = 0;
    std::memcpy(&value, v.data.data(), sizeof value);
    return value;
}

NativeRegistry::Fault FailingCall(NativeRegistry::Call call, const std::string& path, const char* valueName,
                                  LONG error) {
    NativeRegistry::Fault f;
    f.call = call;
    f.path = path;
    f.error = error;
    // A null valueName makes the fault match on anyValue; an empty string still counts as a name.
    f.anyValue = valueName == nullptr;
    if (valueName != nullptr) f.valueName = valueName;
    return f;
}

void RegistrationTest::SetUp() {
    NativeRegistry::Reset();
    NativeFilterMapper::Reset();
    NativeModule::SetFileName(kModuleName);
    NativeModule::FailFileName(0);
}

void RegistrationTest::TearDown() {
    // The handles are counted before the reset, so the number reflects what the test itself left
    // open.
    EXPECT_EQ(NativeRegistry::OpenHandleCount(), 0u) << "a registry key was left open";
    NativeRegistry::Reset();
    NativeFilterMapper::Reset();
    NativeModule::SetFileName("");
}

}  // namespace registration_test
