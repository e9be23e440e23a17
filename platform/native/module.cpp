/*
 * Reports the running program's path, or a name or failure set beforehand, through a Win32-style
 * call. The setters and the query share one record guarded by its mutex, and a stored failure wins
 * over a stored name.
 */
#include "module.h"

#include "win_sync.h"

#include <unistd.h>
#include <mutex>

namespace {

struct ModuleName {
    std::mutex lock;
    std::string name;
    DWORD failure = 0;
};

ModuleName& TheModuleName() {
    static ModuleName m;
    return m;
}

std::string RunningProgram() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink writes no terminating zero, so the string is built from the returned length.
    if (n <= 0) return "flvdmx";
    return std::string(path, static_cast<size_t>(n));
}

}  // namespace

DWORD GetModuleFileNameA(HMODULE, LPSTR name, DWORD size) {
    ModuleName& m = TheModuleName();
    std::string text;
    {
        std::lock_guard<std::mutex> hold(m.lock);
        if (m.failure != 0) {
            SetLastError(m.failure);
            return 0;
        }
        text = m.name.empty() ? RunningProgram() : m.name;
    }
    if (name == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The extra one is the terminating zero: a 5-character name needs size 6, and with size 5 four
    // characters and a zero are written.
    if (text.size() + 1 > size) {
        text.copy(name, size - 1);
        name[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    text.copy(name, text.size());
    name[text.size()] = '\0';
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(text.size());
}

namespace NativeModule {

void SetFileName(const std::string& name) {
    std::lock_guard<std::mutex> hold(TheModuleName().lock);
    TheModuleName().name = name;
}

void FailFileName(DWORD code) {
    std::lock_guard<std::mutex> hold(TheModuleName().lock);
    TheModuleName().failure = code;
}

}  // namespace NativeModule
