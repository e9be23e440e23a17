// An IAsyncReader over a file on disk: the stand-in for the system's asynchronous
// file source when the filter runs outside a DirectShow runtime (command-line tool,
// end-to-end tests). Serves concurrent SyncRead calls at independent positions: each
// read carries its own offset, no file position is shared and no lock is held across
// the read.
#pragma once

#include "com/com_object.h"
#include "platform/platform.h"

class CFileByteSource final : public CComObject<IAsyncReader> {
public:
    // Opens path for reading; *out receives an object with one reference for the
    // caller. E_POINTER for null arguments, E_OUTOFMEMORY, or E_FAIL when the file
    // cannot be opened (or is not a regular file).
    [[nodiscard]] static HRESULT Open(const char* path, CFileByteSource** out);

    CFileByteSource(const CFileByteSource&) = delete;
    CFileByteSource& operator=(const CFileByteSource&) = delete;

    // IAsyncReader. Only synchronous reads are served: RequestAllocator, Request and
    // SyncReadAligned return E_NOTIMPL, and WaitForNext returns VFW_E_TIMEOUT at once
    // with no sample, since no request is ever outstanding.
    STDMETHODIMP RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                  IMemAllocator** actual) override;
    STDMETHODIMP Request(IMediaSample* sample, DWORD_PTR user) override;
    STDMETHODIMP WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) override;
    STDMETHODIMP SyncReadAligned(IMediaSample* sample) override;
    // S_OK when all length bytes were copied; S_FALSE when the range runs past the end
    // of the file (the bytes that exist are copied, the rest of buffer is untouched);
    // E_POINTER, E_INVALIDARG (negative position or length) or E_FAIL (I/O error).
    STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
    // S_OK with total == available == the file's size.
    STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

private:
    CFileByteSource() = default;
    ~CFileByteSource() override;

    // IUnknown answers IAsyncReader too.
    IUnknown* FindFace(REFIID riid) override { return riid == IID_IAsyncReader ? Identity() : nullptr; }

    bool OpenFile(const char* path);
    // Reads up to length bytes at position; *count receives the bytes copied.
    bool ReadAt(LONGLONG position, LONG length, BYTE* buffer, LONG* count);
    bool FileSize(LONGLONG* size);

#if defined(_WIN32)
    HANDLE file_ = nullptr;
#else
    int fd_ = -1;
#endif
};
