// Windows' basic types, result codes and GUIDs for the native (non-Windows) build.
// Written to the documented widths: LONG and DWORD are 32-bit here as on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define WINAPI
// With the calling-convention macros empty, a method declared this way is a plain HRESULT function
// here. Keep writing the macros even so: on Windows they name a real calling convention, and an
// override without it would not match.
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
// C linkage keeps the function's name unmangled, so a caller can look it up by that name; such
// functions cannot be overloaded.
#define STDAPI extern "C" HRESULT STDAPICALLTYPE

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using BOOL = int32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using DWORD_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using HRESULT = int32_t;
using REFERENCE_TIME = int64_t;
using WCHAR = wchar_t;
using OLECHAR = wchar_t;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using LPOLESTR = wchar_t*;
using LPCOLESTR = const wchar_t*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using HANDLE = void*;
using HMODULE = void*;
using HINSTANCE = void*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Looks at the sign alone, so S_FALSE (1) and the VFW_S_ codes count as success. Where S_FALSE
// means "no" or "none", compare with S_OK instead.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
// The cast comes first so that an unsigned code is judged by its top bit: 0x80004005 becomes
// -2147467259 and counts as a failure.
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
// Zero and values already negative as an HRESULT pass through; a positive code keeps its low 16
// bits under 0x8007. So 2 gives 0x80070002, and 5 gives 0x80070005, which is E_ACCESSDENIED. The
// argument is evaluated more than once, so pass an expression without side effects.
#define HRESULT_FROM_WIN32(e)                               \
    (static_cast<HRESULT>(e) <= 0 ? static_cast<HRESULT>(e) \
                                  : static_cast<HRESULT>((static_cast<uint32_t>(e) & 0xFFFFu) | 0x80070000u))

// Failure codes have the top bit set and exceed what a signed 32-bit literal can hold, hence the
// unsigned parameter and the cast. Being constexpr, the results can serve as case labels.
constexpr HRESULT MakeHr(uint32_t v) { return static_cast<HRESULT>(v); }

// COM results.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHr(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHr(0x80004002u);
constexpr HRESULT E_POINTER = MakeHr(0x80004003u);
constexpr HRESULT E_ABORT = MakeHr(0x80004004u);
constexpr HRESULT E_FAIL = MakeHr(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MakeHr(0x8000FFFFu);
// This and the next two equal HRESULT_FROM_WIN32 of 5, 14 and 87, so a converted system error
// compares equal to the COM name.
constexpr HRESULT E_ACCESSDENIED = MakeHr(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = MakeHr(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHr(0x80070057u);
constexpr HRESULT STG_E_INVALIDHEADER = MakeHr(0x800300FBu);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHr(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHr(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHr(0x80040154u);
constexpr HRESULT RPC_E_CHANGED_MODE = MakeHr(0x80010106u);

// DirectShow results.
constexpr HRESULT VFW_S_NO_MORE_ITEMS = MakeHr(0x00040103u);
// The VFW_S_ values leave the top bit clear and pass SUCCEEDED; the VFW_E_ values below set it and
// fail.
constexpr HRESULT VFW_S_STATE_INTERMEDIATE = MakeHr(0x00040237u);
constexpr HRESULT VFW_S_ESTIMATED = MakeHr(0x00040260u);
constexpr HRESULT VFW_S_NO_STOP_TIME = MakeHr(0x00040270u);
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = MakeHr(0x80040200u);
constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = MakeHr(0x80040203u);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = MakeHr(0x80040204u);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = MakeHr(0x80040207u);
constexpr HRESULT VFW_E_INVALID_DIRECTION = MakeHr(0x80040208u);
constexpr HRESULT VFW_E_NOT_CONNECTED = MakeHr(0x80040209u);
constexpr HRESULT VFW_E_NO_ALLOCATOR = MakeHr(0x8004020Au);
constexpr HRESULT VFW_E_RUNTIME_ERROR = MakeHr(0x8004020Bu);
constexpr HRESULT VFW_E_BUFFER_NOTSET = MakeHr(0x8004020Cu);
constexpr HRESULT VFW_E_BUFFER_OVERFLOW = MakeHr(0x8004020Du);
constexpr HRESULT VFW_E_BADALIGN = MakeHr(0x8004020Eu);
constexpr HRESULT VFW_E_ALREADY_COMMITTED = MakeHr(0x8004020Fu);
constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = MakeHr(0x80040210u);
constexpr HRESULT VFW_E_NOT_COMMITTED = MakeHr(0x80040211u);
constexpr HRESULT VFW_E_SIZENOTSET = MakeHr(0x80040212u);
constexpr HRESULT VFW_E_NOT_FOUND = MakeHr(0x80040216u);
constexpr HRESULT VFW_E_CANNOT_CONNECT = MakeHr(0x80040217u);
constexpr HRESULT VFW_E_NOT_STOPPED = MakeHr(0x80040224u);
constexpr HRESULT VFW_E_WRONG_STATE = MakeHr(0x80040227u);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = MakeHr(0x8004022Au);
constexpr HRESULT VFW_E_TIMEOUT = MakeHr(0x8004022Eu);
constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = MakeHr(0x8004022Fu);
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = MakeHr(0x80040249u);
constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = MakeHr(0x80040251u);
constexpr HRESULT VFW_E_UNSUPPORTED_AUDIO = MakeHr(0x8004025Cu);
constexpr HRESULT VFW_E_UNSUPPORTED_VIDEO = MakeHr(0x8004025Du);

// System error codes used by the registry and file layers.
constexpr LONG ERROR_SUCCESS = 0;
// These are positive numbers, not HRESULTs: SUCCEEDED(ERROR_FILE_NOT_FOUND) is true. Convert with
// HRESULT_FROM_WIN32 before returning one from a COM method.
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
constexpr LONG ERROR_BAD_PATHNAME = 161;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_KEY_DELETED = 1018;

// Fields of 4, 2, 2 and 8 bytes fill the 16 without padding. It must stay a plain aggregate, since
// constants are written as brace lists.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
// Equality below compares raw bytes; padding would bring in indeterminate bytes and could make
// equal GUIDs differ.
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline BOOL IsEqualGUID(const GUID& a, const GUID& b) { return a == b ? TRUE : FALSE; }

// Without extern a namespace-scope const would be private to each source file. One source file has
// to define each of these, or code using them fails to link.
extern const GUID GUID_NULL;
extern const GUID CLSID_NULL;
