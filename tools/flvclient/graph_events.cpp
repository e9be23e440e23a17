/*
 * Takes events off the graph's queue in short waits, so that the time limit is looked at even when
 * no event arrives.
 */
#include "tools/flvclient/graph_events.h"

namespace {

const long kPollMs = 100;

}  // namespace

HRESULT WaitForComplete(IMediaEvent* events, DWORD timeoutMs, std::string* what) {
    DWORD begin = GetTickCount();
    for (;;) {
        long code = 0;
        LONG_PTR p1 = 0;
        LONG_PTR p2 = 0;
        HRESULT hr = events->GetEvent(&code, &p1, &p2, kPollMs);
        if (SUCCEEDED(hr)) {
            // Each event that was read must be freed, since its parameters can hold strings or
            // interfaces. The abort code in p1 is a plain number and can still be read afterwards.
            events->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE) {
                *what = "EC_COMPLETE";
                return S_OK;
            }
            if (code == EC_ERRORABORT) {
                *what = "EC_ERRORABORT";
                return FAILED(static_cast<HRESULT>(p1)) ? static_cast<HRESULT>(p1) : E_FAIL;
            }
            if (code == EC_USERABORT) {
                *what = "EC_USERABORT";
                return E_ABORT;
            }
        } else if (hr != E_ABORT) {  // E_ABORT: no event within the poll time
            *what = "IMediaEvent::GetEvent failed";
            return hr;
        }
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        if (GetTickCount() - begin >= timeoutMs) {
            *what = "no EC_COMPLETE in time";
            return VFW_E_TIMEOUT;
        }
    }
}
