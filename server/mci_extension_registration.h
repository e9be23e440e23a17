// The MCI extensions entry for .flv: lets an MCI "open" without a device type find the
// MPEG video driver (the DirectShow-based one) by the file's extension.
#pragma once

#include "platform/platform.h"

// HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\MCI Extensions, value "flv" =
// "MPEGVideo" (REG_SZ); the key is created when missing. A value that names another
// device already is left as it is: the extension is then that device's. Returns S_OK,
// S_FALSE when another device keeps the extension, or the failure of the registry as
// 0x80070000 combined with the system error code.
[[nodiscard]] HRESULT RegisterMciExtension();

// Deletes the value when it still names the MPEG video driver; the key stays.
void RemoveMciExtension();
