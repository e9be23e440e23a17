// The class object COM gets from DllGetClassObject for one class of the class table.
#pragma once

#include "com/com_object.h"
#include "com/live_objects.h"
#include "platform/platform.h"
#include "server/setup_records.h"

class CDmxClassFactory final : public CComObject<IClassFactory> {
public:
    // Starts with one reference, the caller's. cls must outlive the object.
    explicit CDmxClassFactory(const ServerClass& cls) : class_(cls) {}

    // An outer object may only ask for IID_IUnknown (else E_NOINTERFACE). Returns the
    // creation failure, E_OUTOFMEMORY when no object could be made, or the new
    // object's answer to riid.
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    // Raises (TRUE) or lowers (FALSE) the server lock count that DllCanUnloadNow reads.
    STDMETHODIMP LockServer(BOOL lock) override;

private:
    ~CDmxClassFactory() override = default;

    IUnknown* FindFace(REFIID riid) override { return riid == IID_IClassFactory ? Identity() : nullptr; }

    const ServerClass& class_;   // not owned
    CDmxObjectCounter counted_;  // a library object: DllCanUnloadNow waits for it
};
