// How the system's memory allocator (CLSID_MemoryAllocator) judges the properties it is
// given, for the allocators that answer as it does: the native build's system
// allocator (native/memory_allocator.h) and the output pins' pool
// (dshow/pool_allocator.h). SetProperties grants a request as it stands, an alignment
// of 0 excepted; Commit judges it. The contract, tested against all three allocators:
// tests/support/allocator_contract.h.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// SetProperties' one check of the request: VFW_E_BADALIGN for an alignment of 0.
inline HRESULT CheckAllocatorRequest(const ALLOCATOR_PROPERTIES& p) { return p.cbAlign == 0 ? VFW_E_BADALIGN : S_OK; }

// The bytes one buffer takes: prefix, buffer and the slack that aligns the buffer's
// start (after the prefix) on cbAlign.
inline int64_t AllocatorBufferBytes(const ALLOCATOR_PROPERTIES& p) {
    return int64_t{p.cbBuffer} + p.cbPrefix + p.cbAlign;
}

// Commit's judgement of the properties set, in this order: VFW_E_BADALIGN unless the
// alignment is a power of two (0 too: the properties before SetProperties);
// VFW_E_BUFFER_NOTSET for no buffers, VFW_E_SIZENOTSET for a size of 0; E_INVALIDARG
// for a negative count or prefix; E_OUTOFMEMORY for a negative size or more than
// maxPoolBytes over all buffers.
inline HRESULT CheckAllocatorCommit(const ALLOCATOR_PROPERTIES& p, int64_t maxPoolBytes) {
    if (p.cbAlign <= 0 || (p.cbAlign & (p.cbAlign - 1)) != 0) return VFW_E_BADALIGN;
    if (p.cBuffers == 0) return VFW_E_BUFFER_NOTSET;
    if (p.cbBuffer == 0) return VFW_E_SIZENOTSET;
    if (p.cBuffers < 0 || p.cbPrefix < 0) return E_INVALIDARG;
    if (p.cbBuffer < 0 || AllocatorBufferBytes(p) > maxPoolBytes / p.cBuffers) return E_OUTOFMEMORY;
    return S_OK;
}
