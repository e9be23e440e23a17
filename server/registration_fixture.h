// Test fixture of the registration tests: a clean emulated registry and filter mapper
// per test, helpers that read and write values by full path ("HKCR\\...", "HKLM\\..."),
// and the check that every key opened was closed again.
#pragma once

#include "platform/native/filter_mapper.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace registration_test {

const char kClassKey[] = "HKCR\\CLSID\\{A4DFC4CD-DE89-4F91-AA8F-4BB2EB1C6BA9}";
const char kStreamTypeKey[] =
    "HKCR\\Media Type\\{E436EB83-524F-11CE-9F53-0020AF0BA770}\\{564C464B-0000-0010-8000-00AA00389B71}";
const char kExtensionKey[] = "HKCR\\Media Type\\Extensions\\.flv";
const char kThumbnailKey[] = "HKCR\\.flv\\ShellEx\\{BB2E617C-0920-11d1-9A0B-00C04FC2D6C1}";
const char kTypesKey[] = "HKLM\\SOFTWARE\\Microsoft\\MediaPlayer\\Player\\Extensions\\Types";
const char kDescriptionsKey[] = "HKLM\\SOFTWARE\\Microsoft\\MediaPlayer\\Player\\Extensions\\Descriptions";
const char kMuiDescriptionsKey[] = "HKLM\\SOFTWARE\\Microsoft\\MediaPlayer\\Player\\Extensions\\MUIDescriptions";
const char kPlayerExtensionsKey[] = "HKLM\\SOFTWARE\\Microsoft\\Multimedia\\WMPlayer\\Extensions";
const char kMciExtensionsKey[] = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\MCI Extensions";
const char kAsyncReader[] = "{E436EBB5-524F-11CE-9F53-0020AF0BA770}";
const char kStreamType[] = "{E436EB83-524F-11CE-9F53-0020AF0BA770}";
const char kFlvSubtype[] = "{564C464B-0000-0010-8000-00AA00389B71}";
const char kCheckBytes[] = "0,3,,464c56";
const char kModuleName[] = "C:\\Program Files\\Korvath\\flvdmx.ax";

// Opens (creating) the key at a full path; the caller closes it.
HKEY CreateKeyAt(const std::string& path);
void PutString(const std::string& path, const std::string& name, const std::string& text);
void PutBytes(const std::string& path, const std::string& name, DWORD type, const std::vector<BYTE>& data);
void PutDword(const std::string& path, const std::string& name, DWORD value);
// The text of a REG_SZ value stored with exactly one terminating zero; "<missing>"
// or "<malformed>" otherwise.
std::string StringAt(const std::string& path, const std::string& name);
// A REG_DWORD value, or 0xDEADBEEF when it is missing or malformed.
DWORD DwordAt(const std::string& path, const std::string& name);
NativeRegistry::Fault FailingCall(NativeRegistry::Call call, const std::string& path, const char* valueName,
                                  LONG error);

class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace registration_test
