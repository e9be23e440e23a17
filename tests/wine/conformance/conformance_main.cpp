// flvconform.exe LIBRARY MEDIA_FOLDER: the filter library against what Windows' own
// splitters answer, in the system's DirectShow runtime. One line per check; exit 0
// when every check held.
#include <cstdio>

#include "conformance_tests.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: flvconform.exe LIBRARY MEDIA_FOLDER\n");
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 2;
    int failed = 0;
    {
        CChecks checks;
        CFilterLibrary library;
        const HRESULT loaded = library.Load(argv[1]);
        if (checks.Hr("main", "the library's class object", loaded, S_OK)) {
            CConformance c{checks, library, CMedia{argv[2]}};
            for (void (*test)(CConformance&) : {TestInterfaces, TestAggregation, TestEnumPins, TestFindPin, TestPinInfo,
                                                TestMediaTypes, TestEnumMediaTypes, TestUnconnectedFilterState,
                                                TestConnectPin, TestSeeking, TestStreaming, TestWholeFile})
                test(c);
        }
        std::printf("%d checks passed, %d failed\n", checks.Passed(), checks.Failed());
        failed = checks.Failed();
    }
    CoUninitialize();
    return failed == 0 ? 0 : 1;
}
