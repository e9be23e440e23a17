// The file byte source: positioned reads (pread, or ReadFile with an offset on
// Windows), so concurrent readers never share a file position.
#include "runtime/file_byte_source.h"

#include <new>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

// *out is cleared before anything else can fail, so every failure except a null out leaves the
// caller with a null pointer. The file is opened after construction, because a constructor has no
// HRESULT to return.
HRESULT CFileByteSource::Open(const char* path, CFileByteSource** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (path == nullptr) return E_POINTER;
    auto* source = new (std::nothrow) CFileByteSource();
    if (source == nullptr) return E_OUTOFMEMORY;
    if (!source->OpenFile(path)) {
        // The new object holds a single reference, so this Release destroys it. OpenFile stores
        // the handle only on success, so the destructor finds nothing to close.
        source->Release();
        return E_FAIL;
    }
    *out = source;
    return S_OK;
}

STDMETHODIMP CFileByteSource::RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator** actual) {
    if (actual != nullptr) *actual = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CFileByteSource::Request(IMediaSample*, DWORD_PTR) { return E_NOTIMPL; }

STDMETHODIMP CFileByteSource::WaitForNext(DWORD, IMediaSample** sample, DWORD_PTR* user) {
    if (sample != nullptr) *sample = nullptr;
    if (user != nullptr) *user = 0;
    return VFW_E_TIMEOUT;
}

STDMETHODIMP CFileByteSource::SyncReadAligned(IMediaSample*) { return E_NOTIMPL; }

STDMETHODIMP CFileByteSource::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
    // A null buffer is accepted for an empty read. This test comes first, so a null buffer with a
    // negative length gives E_POINTER, not E_INVALIDARG.
    if (buffer == nullptr && length != 0) return E_POINTER;
    if (position < 0 || length < 0) return E_INVALIDARG;
    if (length == 0) return S_OK;
    LONG count = 0;
    if (!ReadAt(position, length, buffer, &count)) return E_FAIL;
    // ReadAt returns true with a short count only at the end of the file: 16 bytes asked at 995 of
    // a 1000-byte file give count 5 and S_FALSE.
    return count == length ? S_OK : S_FALSE;
}

STDMETHODIMP CFileByteSource::Length(LONGLONG* total, LONGLONG* available) {
    if (total == nullptr || available == nullptr) return E_POINTER;
    LONGLONG size = 0;
    // The size is asked of the system on each call, so a file that has grown reports its new size.
    // Neither output is written on failure.
    if (!FileSize(&size)) return E_UNEXPECTED;
    *total = size;
    *available = size;
    return S_OK;
}

STDMETHODIMP CFileByteSource::BeginFlush() { return S_OK; }

STDMETHODIMP CFileByteSource::EndFlush() { return S_OK; }

#if defined(_WIN32)

CFileByteSource::~CFileByteSource() {
    if (file_ != nullptr) CloseHandle(file_);
}

bool CFileByteSource::OpenFile(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileA signals failure with INVALID_HANDLE_VALUE, not null. Returning before the
    // assignment keeps null as the only "not open" value the destructor has to know.
    if (file == INVALID_HANDLE_VALUE) return false;
    file_ = file;
    return true;
}

// A synchronous handle with an OVERLAPPED offset: the offset travels with the call,
// and the system serialises the reads on the handle itself.
bool CFileByteSource::ReadAt(LONGLONG position, LONG length, BYTE* buffer, LONG* count) {
    *count = 0;
    while (*count < length) {
        OVERLAPPED at = {};
        const ULONGLONG offset = static_cast<ULONGLONG>(position) + static_cast<ULONGLONG>(*count);
        // The 64-bit offset travels in two halves: 0x100000010 becomes Offset 0x10 and OffsetHigh
        // 1.
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(file_, buffer + *count, static_cast<DWORD>(length - *count), &got, &at)) {
            // With an OVERLAPPED offset, a read starting at the end of the file fails with
            // ERROR_HANDLE_EOF. That counts as success here, and *count keeps what earlier turns
            // read.
            return GetLastError() == ERROR_HANDLE_EOF;
        }
        if (got == 0) return true;
        *count += static_cast<LONG>(got);
    }
    return true;
}

bool CFileByteSource::FileSize(LONGLONG* size) {
    LARGE_INTEGER value;
    if (!GetFileSizeEx(file_, &value)) return false;
    *size = value.QuadPart;
    return true;
}

#else

CFileByteSource::~CFileByteSource() {
    if (fd_ >= 0) close(fd_);
}

bool CFileByteSource::OpenFile(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    // open with O_RDONLY also succeeds on a directory, so the type is checked here. fd_ is not set
    // yet, so the descriptor must be closed by hand.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool CFileByteSource::ReadAt(LONGLONG position, LONG length, BYTE* buffer, LONG* count) {
    *count = 0;
    // pread may deliver less than asked. If 10 of 16 bytes arrive, the next turn asks for 6 at
    // position + 10.
    while (*count < length) {
        const ssize_t got =
            pread(fd_, buffer + *count, static_cast<size_t>(length - *count), static_cast<off_t>(position + *count));
        if (got < 0) {
            // A signal interrupted the call before any byte was read; *count is unchanged, so the
            // same read is repeated.
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        *count += static_cast<LONG>(got);
    }
    return true;
}

bool CFileByteSource::FileSize(LONGLONG* size) {
    struct stat info;
    if (fstat(fd_, &info) != 0) return false;
    *size = static_cast<LONGLONG>(info.st_size);
    return true;
}

#endif
