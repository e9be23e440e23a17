// Waiting for the end of a run on the graph's event queue, as a player does.
#pragma once

#include "platform/platform.h"

#include <string>

// Reads the graph's events until EC_COMPLETE (S_OK). An EC_ERRORABORT or EC_USERABORT
// returns its HRESULT (E_ABORT for a user abort), and no EC_COMPLETE within timeoutMs
// returns VFW_E_TIMEOUT; what names the event that ended the wait.
[[nodiscard]] HRESULT WaitForComplete(IMediaEvent* events, DWORD timeoutMs, std::string* what);
