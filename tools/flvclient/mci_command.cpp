// The MCI string interface, as the simplest players use it: the device is found from
// the file's extension, so nothing names the driver.
#include "tools/flvclient/client_commands.h"
#include "tools/flvclient/client_options.h"
#include "tools/flvgraph/com_util.h"

#include <mmsystem.h>

#include <cstdio>

namespace {

const DWORD kPollMs = 100;
const DWORD kPlayTimeoutMs = 30000;

// Sends one command; its reply in reply (when given). False, with the MCI error on
// stderr, when it fails.
bool Send(const std::wstring& command, std::wstring* reply = nullptr) {
    wchar_t text[256] = {};
    MCIERROR error = mciSendStringW(command.c_str(), text, 256, nullptr);
    if (error != 0) {
        mciGetErrorStringW(error, text, 256);
        fprintf(stderr, "flvclient: MCI \"%s\" failed: %s (%lu)\n", Utf8(command).c_str(), Utf8(text).c_str(),
                static_cast<unsigned long>(error));
        return false;
    }
    if (reply != nullptr) *reply = text;
    return true;
}

// Plays from the start and polls the mode until the device no longer plays: Wine's
// MPEG video driver returns from "play ... wait" at once, so the wait is the client's.
bool PlayToEnd() {
    DWORD begin = GetTickCount();
    if (!Send(L"play clip from 0")) return false;
    std::wstring mode = L"playing";
    while (mode == L"playing" && GetTickCount() - begin < kPlayTimeoutMs) {
        Sleep(kPollMs);
        if (!Send(L"status clip mode", &mode)) return false;
    }
    std::wstring position;
    if (!Send(L"status clip position", &position)) return false;
    printf("play %.2f s mode %s position %s\n", (GetTickCount() - begin) / 1000.0, Utf8(mode).c_str(),
           Utf8(position).c_str());
    return mode != L"playing";
}

}  // namespace

int RunMci(const Arguments& args) {
    ClientOptions o;
    std::string error;
    if (!ParseClientOptions(args, L"", &o, &error)) return UsageError(error);
    std::wstring device;
    if (!Send(L"open \"" + o.file + L"\" alias clip", &device)) return 1;
    printf("open device %s\n", Utf8(device).c_str());
    std::wstring length;
    bool ok = Send(L"set clip time format milliseconds") && Send(L"status clip length", &length);
    if (ok) printf("length %s\n", Utf8(length).c_str());
    ok = ok && PlayToEnd();
    if (!Send(L"close clip")) return 1;
    printf("close\n");
    return ok ? 0 : 1;
}
