// The library's entry point (Windows only): records the module handle the
// registration asks the file name of, and runs the class table's initialisers.
#include "server/module_handle.h"
#include "server/setup_records.h"

namespace {

void InitializeClasses(BOOL loading) {
    for (int i = 0; i < ServerClassCount(); ++i) {
        const ServerClass& c = ServerClasses()[i];
        if (c.initialize != nullptr) c.initialize(loading, c.clsid);
    }
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(instance);
        SetServerModule(instance);
        InitializeClasses(TRUE);
        break;
    case DLL_PROCESS_DETACH:
        InitializeClasses(FALSE);
        break;
    default:
        break;
    }
    return TRUE;
}
