/*
 * Copies wide strings for COM callers; RuntimeTaskString reuses the bounded CopyRuntimeName on a
 * block sized so that nothing is cut.
 */
#include "runtime/runtime_text.h"

#include <algorithm>

void CopyRuntimeName(WCHAR* dst, size_t capacity, const std::wstring& text) {
    if (dst == nullptr || capacity == 0) return;
    // One slot stays for the zero: capacity 4 and "Input" give n = 3, "Inp".
    const size_t n = std::min(capacity - 1, text.size());
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), dst);
    dst[n] = 0;
}

HRESULT RuntimeTaskString(const std::wstring& text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (*out == nullptr) return E_OUTOFMEMORY;
    CopyRuntimeName(*out, text.size() + 1, text);
    return S_OK;
}
