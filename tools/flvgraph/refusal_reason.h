// Plain words for the HRESULT with which a file was not accepted (as flvdmx words them).
#pragma once

#include "platform/platform.h"

const char* RefusalReason(HRESULT hr);
