/*
 * Copies, frees and compares AM_MEDIA_TYPE records, keeping one ownership rule: a copy has its own
 * format block and its own reference on pUnk. Creation and deletion wrap the copy and free steps
 * around a task-allocated record. Failed copies and freed records are left zeroed, so freeing them
 * again does nothing.
 */
#include "com/media_type.h"

#include <cstring>

void DmxInitMediaType(AM_MEDIA_TYPE* mt) { std::memset(mt, 0, sizeof *mt); }

void DmxFreeMediaType(AM_MEDIA_TYPE* mt) {
    if (mt == nullptr) return;
    if (mt->pbFormat != nullptr) CoTaskMemFree(mt->pbFormat);
    if (mt->pUnk != nullptr) mt->pUnk->Release();
    DmxInitMediaType(mt);
}

HRESULT DmxCopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
    *target = *source;
    // The assignment above also copied the source's pointer; without this, a source with cbFormat
    // 0 but a block set would leave both records owning it.
    target->pbFormat = nullptr;
    if (source->cbFormat != 0 && source->pbFormat != nullptr) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (target->pbFormat == nullptr) {
            DmxInitMediaType(target);
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    } else {
        target->cbFormat = 0;
    }
    // Counted only after the allocation, the one step that can fail, so the error path has no
    // reference to give back.
    if (target->pUnk != nullptr) target->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* DmxCreateMediaType(const AM_MEDIA_TYPE* source) {
    auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (mt == nullptr) return nullptr;
    if (FAILED(DmxCopyMediaType(mt, source))) {
        CoTaskMemFree(mt);
        return nullptr;
    }
    return mt;
}

void DmxDeleteMediaType(AM_MEDIA_TYPE* mt) {
    if (mt == nullptr) return;
    DmxFreeMediaType(mt);
    CoTaskMemFree(mt);
}

BOOL DmxMediaTypesEqual(const AM_MEDIA_TYPE* a, const AM_MEDIA_TYPE* b) {
    if (a->majortype != b->majortype || a->subtype != b->subtype || a->formattype != b->formattype) return FALSE;
    if (a->cbFormat != b->cbFormat) return FALSE;
    if (a->cbFormat == 0) return TRUE;
    // A length without a block leaves no bytes to compare: two such records are equal, one against
    // a real block is not.
    if (a->pbFormat == nullptr || b->pbFormat == nullptr) return a->pbFormat == b->pbFormat;
    return std::memcmp(a->pbFormat, b->pbFormat, a->cbFormat) == 0 ? TRUE : FALSE;
}

BOOL DmxIsCompleteMediaType(const AM_MEDIA_TYPE* mt) {
    return mt->majortype != GUID_NULL && mt->formattype != GUID_NULL;
}

BOOL DmxMatchesPartialType(const AM_MEDIA_TYPE* candidate, const AM_MEDIA_TYPE* pattern) {
    if (pattern == nullptr) return TRUE;
    // Only the pattern's GUID_NULL is a wildcard; a candidate's GUID_NULL fails against a given
    // field.
    if (pattern->majortype != GUID_NULL && pattern->majortype != candidate->majortype) return FALSE;
    if (pattern->subtype != GUID_NULL && pattern->subtype != candidate->subtype) return FALSE;
    if (pattern->formattype != GUID_NULL && pattern->formattype != candidate->formattype) return FALSE;
    return TRUE;
}
