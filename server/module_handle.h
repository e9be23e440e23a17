// The handle of the loaded library, recorded on process attach; the registration
// asks the system for the library's file name through it. Null (the running program)
// until recorded, and always natively.
#pragma once

#include "platform/platform.h"

void SetServerModule(HMODULE module);
HMODULE ServerModule();
