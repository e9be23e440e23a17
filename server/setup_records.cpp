#include "server/setup_records.h"

#include "filter/flv_guids.h"

namespace {

const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_KFLV}};

// Writable because the mapper's pin record declares its name so; never written.
WCHAR kInputPinName[] = L"Input";
WCHAR kOutputPinName[] = L"Output";
const WCHAR kAnyPin[] = L"";

const AMOVIESETUP_PIN kPins[] = {
    {kInputPinName, FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, kAnyPin, 1, kInputTypes},
    {kOutputPinName, FALSE, TRUE, FALSE, TRUE, &CLSID_NULL, kAnyPin, 0, nullptr},
};

}  // namespace

const AMOVIESETUP_FILTER kFlvDmxSetup = {&CLSID_FlvDmx, L"Korvath FLV Demultiplexer", MERIT_NORMAL, 2, kPins};
