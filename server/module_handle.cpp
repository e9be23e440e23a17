#include "server/module_handle.h"

namespace {
HMODULE serverModule = nullptr;  // written once on process attach, before any other call
}  // namespace

void SetServerModule(HMODULE module) { serverModule = module; }
HMODULE ServerModule() { return serverModule; }
