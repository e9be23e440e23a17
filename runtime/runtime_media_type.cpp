/*
 * Deep-copies, frees and compares media type records; the heap versions, Create and Delete, wrap
 * Copy and Free around a CoTaskMemAlloc'd record.
 */
#include "runtime/runtime_media_type.h"

#include <cstring>

// dst is overwritten without being freed, so a record that still owns a format block or pUnk has
// to go through FreeRuntimeMediaType first.
HRESULT CopyRuntimeMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE& src) {
    *dst = src;
    dst->cbFormat = 0;
    dst->pbFormat = nullptr;
    // A size without a block, or a block without a size, is copied as no format at all.
    if (src.cbFormat != 0 && src.pbFormat != nullptr) {
        dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src.cbFormat));
        if (dst->pbFormat == nullptr) {
            *dst = AM_MEDIA_TYPE{};
            return E_OUTOFMEMORY;
        }
        std::memcpy(dst->pbFormat, src.pbFormat, src.cbFormat);
        dst->cbFormat = src.cbFormat;
    }
    // Counted last, so the out-of-memory return above has no reference to undo.
    if (dst->pUnk != nullptr) dst->pUnk->AddRef();
    return S_OK;
}

void FreeRuntimeMediaType(AM_MEDIA_TYPE* mt) {
    if (mt == nullptr) return;
    CoTaskMemFree(mt->pbFormat);
    if (mt->pUnk != nullptr) mt->pUnk->Release();
    *mt = AM_MEDIA_TYPE{};
}

AM_MEDIA_TYPE* CreateRuntimeMediaType(const AM_MEDIA_TYPE& src) {
    auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (mt == nullptr) return nullptr;
    if (FAILED(CopyRuntimeMediaType(mt, src))) {
        // Only the record itself is freed: the failed copy left it zeroed.
        CoTaskMemFree(mt);
        return nullptr;
    }
    return mt;
}

void DeleteRuntimeMediaType(AM_MEDIA_TYPE* mt) {
    if (mt == nullptr) return;
    FreeRuntimeMediaType(mt);
    CoTaskMemFree(mt);
}

namespace {
bool GuidFits(const GUID& pattern, const GUID& value) { return pattern == GUID_NULL || pattern == value; }
}  // namespace

bool RuntimeTypeMatches(const AM_MEDIA_TYPE& pattern, const AM_MEDIA_TYPE& mt) {
    return GuidFits(pattern.majortype, mt.majortype) && GuidFits(pattern.subtype, mt.subtype) &&
           GuidFits(pattern.formattype, mt.formattype);
}
