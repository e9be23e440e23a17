// The test programs' main for Windows: COM is initialised for the whole run (the
// multithreaded apartment, which the filter's worker threads join too), as a host
// process would have it before creating a filter; the system's memory allocator and
// filter mapper cannot be created without it.
#include <objbase.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    if (SUCCEEDED(com)) CoUninitialize();
    return result;
}
