// Wide-string helpers of the stand-in filters: fixed-size name fields and task-memory
// strings (QueryId, QueryVendorInfo).
#pragma once

#include "platform/platform.h"

#include <string>

// Copies text into dst[capacity], cut to fit, always zero-terminated.
void CopyRuntimeName(WCHAR* dst, size_t capacity, const std::wstring& text);
// A CoTaskMemAlloc'd copy of text in *out: E_POINTER, E_OUTOFMEMORY or S_OK.
[[nodiscard]] HRESULT RuntimeTaskString(const std::wstring& text, LPWSTR* out);
