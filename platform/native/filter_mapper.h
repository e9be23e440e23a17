// The filter mapper of the native build: IFilterMapper2 and the older IFilterMapper
// over one in-memory list of registered filters, creatable with CoCreateInstance once
// installed. Tests read, reset and make it fail through NativeFilterMapper.
#pragma once

#include "dshow.h"

#include <string>
#include <utility>
#include <vector>

namespace NativeFilterMapper {

struct PinRecord {
    std::wstring name;
    BOOL rendered = FALSE;
    BOOL output = FALSE;
    BOOL zero = FALSE;
    BOOL many = FALSE;
    CLSID connectsToFilter = {};
    std::wstring connectsToPin;
    std::vector<std::pair<CLSID, CLSID>> mediaTypes;  // (major, minor)
};

struct FilterRecord {
    CLSID clsid = {};
    std::wstring name;
    DWORD merit = 0;
    bool hasCategory = false;  // false: the default category was asked for
    CLSID category = {};
    bool hasInstance = false;
    std::wstring instance;
    bool viaOldMapper = false;  // registered through IFilterMapper
    std::vector<PinRecord> pins;
};

// Makes CLSID_FilterMapper2 and CLSID_FilterMapper creatable (idempotent).
void Install();
// Forgets the registered filters, the call log and the failures; both mappers
// become creatable again.
void Reset();
std::vector<FilterRecord> Filters();
// The mapper methods called, in order, as "IFilterMapper2::RegisterFilter" etc.
std::vector<std::string> Calls();
// Makes every later call of the named method ("RegisterFilter", "UnregisterFilter",
// "RegisterPin", "RegisterPinType") on either interface return hr; S_OK removes it.
void FailMethod(const std::string& method, HRESULT hr);
// Makes CoCreateInstance of one mapper class fail with REGDB_E_CLASSNOTREG.
void Withdraw(REFCLSID mapperClass);

}  // namespace NativeFilterMapper
