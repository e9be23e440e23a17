// flvclient.exe: the registered FLV demultiplexer as applications use it.
#include "tools/flvclient/client_commands.h"
#include "tools/flvgraph/com_util.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

const char kUsage[] =
    "usage: flvclient.exe render FILE\n"
    "       flvclient.exe play FILE [--acm|--dmo] [--seek S] [--seek-running S] [--timeout S]\n"
    "       flvclient.exe amstream FILE [--seek S] | [--default-renderer] [--timeout S]\n"
    "       flvclient.exe mci FILE\n";

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Binary mode keeps the C runtime from turning each \n into \r\n, so a log holds exactly the
    // bytes printed.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    setvbuf(stdout, nullptr, _IONBF, 0);  // lines reach the log as they happen, even on a hang
    // The program name, a command and at least one argument make three, so a command never gets an
    // empty list.
    if (argc < 3) {
        fputs(kUsage, stderr);
        return 2;
    }
    std::wstring command = argv[1];
    Arguments args(argv + 2, argv + argc);
    int (*run)(const Arguments&) = nullptr;
    if (command == L"render")
        run = RunRender;
    else if (command == L"play")
        run = RunPlay;
    else if (command == L"amstream")
        run = RunAmstream;
    else if (command == L"mci")
        run = RunMci;
    // Settled before COM is started, so a mistyped command gives status 2 whatever state COM is
    // in.
    if (run == nullptr) {
        fprintf(stderr, "flvclient: unknown command %s\n%s", Utf8(command).c_str(), kUsage);
        return 2;
    }
    // This object outlives the call to run below, so the interface references a command holds in
    // its locals are gone before the apartment object is.
    ComApartment com;
    if (FAILED(com.Result())) {
        fprintf(stderr, "flvclient: CoInitializeEx failed (%s)\n", HresultText(com.Result()).c_str());
        return 1;
    }
    return run(args);
}
