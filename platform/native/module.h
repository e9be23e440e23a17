// The loaded-module query of the native build. Natively nothing is loaded as a library:
// every module handle, null included, names the running program unless a test has set
// another file name or a failure.
#pragma once

#include "win_types.h"

#include <string>

// Copies the module's full file name and returns its length without the terminating
// zero; a name that does not fit is cut to size - 1 characters plus a zero and size is
// returned with ERROR_INSUFFICIENT_BUFFER. Returns 0 on failure (see GetLastError).
DWORD GetModuleFileNameA(HMODULE module, LPSTR name, DWORD size);

namespace NativeModule {
// The name GetModuleFileNameA reports from now on; empty = the running program's.
void SetFileName(const std::string& name);
// Makes GetModuleFileNameA fail with code (0 = succeed again).
void FailFileName(DWORD code);
}  // namespace NativeModule
