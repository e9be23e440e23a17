/*
 * Walks a private list of media types for a caller. The constructor deep-copies the given types,
 * Next returns a fresh copy of each and moves the position that Skip and Reset also change, and
 * the destructor frees the list.
 */
#include "runtime/media_type_enumerator.h"

#include "com/media_type.h"

#include <new>

CRuntimeMediaTypeEnum::CRuntimeMediaTypeEnum(const std::vector<AM_MEDIA_TYPE>& types, size_t position)
    : position_(position) {
    // With the room reserved, push_back cannot throw and leak the copy just made.
    types_.reserve(types.size());
    for (const AM_MEDIA_TYPE& t : types) {
        AM_MEDIA_TYPE copy{};
        if (SUCCEEDED(DmxCopyMediaType(&copy, &t))) types_.push_back(copy);
    }
}

CRuntimeMediaTypeEnum::~CRuntimeMediaTypeEnum() {
    for (AM_MEDIA_TYPE& t : types_) DmxFreeMediaType(&t);
}

STDMETHODIMP CRuntimeMediaTypeEnum::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
    // fetched may be null only when one type is asked for, since the return code then tells
    // whether it came.
    if (types == nullptr || (fetched == nullptr && count != 1)) return E_POINTER;
    ULONG got = 0;
    while (got < count && position_ < types_.size()) {
        types[got] = DmxCreateMediaType(&types_[position_]);
        if (types[got] == nullptr) {
            while (got > 0) DmxDeleteMediaType(types[--got]);
            if (fetched != nullptr) *fetched = 0;
            return E_OUTOFMEMORY;
        }
        ++position_;
        ++got;
    }
    if (fetched != nullptr) *fetched = got;
    return got == count ? S_OK : S_FALSE;
}

STDMETHODIMP CRuntimeMediaTypeEnum::Skip(ULONG count) {
    const size_t left = types_.size() - position_;
    // With 3 types and position 1, Skip(2) reaches the end and returns S_OK; Skip(3) stops there
    // with S_FALSE.
    if (count > left) {
        position_ = types_.size();
        return S_FALSE;
    }
    position_ += count;
    return S_OK;
}

STDMETHODIMP CRuntimeMediaTypeEnum::Reset() {
    position_ = 0;
    return S_OK;
}

// The clone starts at the current position with its own copies, so the two then advance
// independently.
STDMETHODIMP CRuntimeMediaTypeEnum::Clone(IEnumMediaTypes** out) {
    if (out == nullptr) return E_POINTER;
    *out = new (std::nothrow) CRuntimeMediaTypeEnum(types_, position_);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateRuntimeMediaTypeEnum(const std::vector<AM_MEDIA_TYPE>& types, IEnumMediaTypes** out) {
    if (out == nullptr) return E_POINTER;
    *out = new (std::nothrow) CRuntimeMediaTypeEnum(types);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}
