/*
 * Opens a session on a file, turning failures into one line on stderr and an exit code, and reads
 * an output's media type in a form that leaves the caller nothing to free.
 */
#include "tools/flvdmx/command_support.h"

#include <cstdio>
#include <iostream>

#include "com/media_type.h"
#include "tools/common/guid_text.h"
#include "tools/flvdmx/filter_facts.h"
#include "tools/flvdmx/options.h"

int ReportFailure(const std::string& path, const std::string& what, HRESULT hr) {
    // Flushes buffered standard output first, so the message follows what was already printed when
    // both go to the same place.
    std::fflush(stdout);
    std::cerr << "flvdmx: " << path << ": " << what << " (" << HresultText(hr) << ")" << std::endl;
    return kExitRefused;
}

std::optional<int> OpenSession(const std::string& path, CGraphSession* session) {
    std::string problem;
    // Checked before the filter sees the path, so a bad path gives kExitUsage and a refused file
    // kExitRefused.
    if (!CheckInputFile(path, &problem)) {
        std::cerr << "flvdmx: " << problem << std::endl;
        return kExitUsage;
    }
    const HRESULT hr = session->Open(path);
    // The filter is still asked after the failed Open, because it may have recorded a more exact
    // reason than hr.
    if (FAILED(hr)) return ReportFailure(path, DescribeRefusal(session->Filter(), hr), hr);
    return std::nullopt;
}

bool OutputMediaType(OutputPin& output, AM_MEDIA_TYPE* mt, std::vector<BYTE>* format) {
    if (output.sink) {
        AM_MEDIA_TYPE agreed{};
        if (FAILED(output.sink->InputPin()->ConnectionMediaType(&agreed))) return false;
        *mt = agreed;
        // A null pbFormat counts as length 0 whatever cbFormat says.
        format->assign(agreed.pbFormat, agreed.pbFormat + (agreed.pbFormat != nullptr ? agreed.cbFormat : 0));
        // The block is freed below, so mt must not keep the pointer. Its cbFormat stays; callers
        // read the bytes from format.
        mt->pbFormat = nullptr;
        mt->pUnk = nullptr;
        if (agreed.pbFormat != nullptr) CoTaskMemFree(agreed.pbFormat);
        if (agreed.pUnk != nullptr) agreed.pUnk->Release();
        return true;
    }
    CComRef<IEnumMediaTypes> types;
    AM_MEDIA_TYPE* offered = nullptr;
    ULONG fetched = 0;
    // Next returns S_FALSE when the pin offers no type, hence the test for S_OK rather than for
    // failure.
    if (FAILED(output.pin->EnumMediaTypes(types.Out())) || types->Next(1, &offered, &fetched) != S_OK) return false;
    *mt = *offered;
    format->assign(offered->pbFormat, offered->pbFormat + (offered->pbFormat != nullptr ? offered->cbFormat : 0));
    mt->pbFormat = nullptr;
    mt->pUnk = nullptr;
    DmxDeleteMediaType(offered);
    return true;
}
