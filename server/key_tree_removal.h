// Removal of a registry key with everything below it.
#pragma once

#include "platform/platform.h"

// Removes root\path with its values and subkeys. An empty path gives E_FAIL (it would
// name the root); a key that is not there is no failure (S_OK); a failed registry call
// gives 0x80070000 combined with its error code, and what was removed stays removed.
[[nodiscard]] HRESULT RemoveKeyTree(HKEY root, const char* path);
