// flvgraph.exe: the FLV demultiplexer in the system's own DirectShow runtime.
#include "tools/flvgraph/com_util.h"
#include "tools/flvgraph/commands.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

// A path that is not an existing file is a usage error (as with flvdmx), before any
// graph is built.
bool FilesExist(const Options& o) {
    for (const std::wstring& file : o.files) {
        DWORD attributes = GetFileAttributesW(file.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            fprintf(stderr, "flvgraph: %s: %s\n", Utf8(file).c_str(),
                    attributes == INVALID_FILE_ATTRIBUTES ? "No such file or directory" : "is a directory, not a file");
            return false;
        }
    }
    return true;
}

int Dispatch(const Options& o) {
    if (o.command == "info") return RunInfo(o);
    if (o.command == "packets") return RunPackets(o);
    if (o.command == "mapper") return RunMapper(o);
    if (o.command == "source") return RunSource(o);
    if (o.command == "unload") return RunUnload(o);
    return RunReuse(o);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Lines end in "\n" alone, as flvdmx's do: no CRLF translation.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // A full buffer: the C runtime would otherwise write a file or device line by line.
    setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    std::vector<std::wstring> args(argv + 1, argv + argc);
    Options o;
    std::string error;
    if (!ParseOptions(args, &o, &error)) {
        fprintf(stderr, "flvgraph: %s\n%s", error.c_str(), UsageText());
        return 2;
    }
    if (!FilesExist(o)) return 2;
    ComApartment com;
    if (FAILED(com.Result())) {
        fprintf(stderr, "flvgraph: CoInitializeEx failed (%s)\n", HresultText(com.Result()).c_str());
        return 3;
    }
    return Dispatch(o);
}
