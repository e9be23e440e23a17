// The entry points regsvr32 calls to register and unregister the library.
#include "formats/flv_guids.h"
#include "server/entry_points.h"
#include "server/file_type_registration.h"
#include "server/mci_extension_registration.h"
#include "server/server_registration.h"
#include "server/stream_type_registration.h"

// A failure in the classes or the stream type ends the registration, and what was written before
// it stays.
STDAPI DllRegisterServer() {
    HRESULT hr = RegisterServerClasses(ServerClasses(), ServerClassCount(), true);
    if (FAILED(hr)) return hr;
    hr = RegisterFlvStreamType();
    if (FAILED(hr)) return hr;
    // The result is dropped on purpose: it may be a positive error code that FAILED would not see.
    static_cast<void>(RegisterFileTypes(FileTypeEntries(), FileTypeEntryCount(), MEDIATYPE_Stream, MEDIASUBTYPE_KFLV,
                                        CLSID_AsyncReader));
    static_cast<void>(static_cast<void>(RegisterMciExtension()));  // like the file type entries, fails no registration
    return S_OK;
}

// Results are ignored so that a failed step does not keep the later ones from running.
STDAPI DllUnregisterServer() {
    static_cast<void>(static_cast<void>(UnregisterStreamType()));
    RemoveMciExtension();
    static_cast<void>(static_cast<void>(RegisterServerClasses(ServerClasses(), ServerClassCount(), false)));
    return S_OK;
}
