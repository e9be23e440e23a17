#include "server/setup_records.h"

#include "formats/ex_video_config.h"
#include "formats/flv_guids.h"
#include "formats/stream_format.h"

namespace {

const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_KFLV}};

// What the output pins can carry, so that clients matching filters by output type
// (amstream, EnumMatchingFilters with output types) consider the filter at all.
const GUID kSubtypeS263 = FourccGuid(0x33363253);  // "S263", Sorenson H.263
const GUID kSubtypeVp6f = FourccGuid(0x46365056);  // "VP6F", On2 VP6
const GUID kSubtypeMp3 = FourccGuid(0x55);         // WAVE_FORMAT_MPEGLAYER3
const GUID kSubtypeHevc = FourccGuid(kSubtypeFourccHevc);
const GUID kSubtypeAv1 = FourccGuid(kSubtypeFourccAv1);
const GUID kSubtypeVp9 = FourccGuid(kSubtypeFourccVp9);
const GUID kSubtypeVp8 = FourccGuid(kSubtypeFourccVp8);
const GUID kSubtypeOpus = FourccGuid(WAVE_FORMAT_OPUS);
const GUID kSubtypeFlac = FourccGuid(WAVE_FORMAT_FLAC);
const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {
    {&MEDIATYPE_Video, &kSubtypeS263},
    {&MEDIATYPE_Video, &kSubtypeVp6f},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_AVC1},
    {&MEDIATYPE_Video, &kSubtypeHevc},
    {&MEDIATYPE_Video, &kSubtypeAv1},
    {&MEDIATYPE_Video, &kSubtypeVp9},
    {&MEDIATYPE_Video, &kSubtypeVp8},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1AudioPayload},
    {&MEDIATYPE_Audio, &kSubtypeMp3},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_RAW_AAC1},
    {&MEDIATYPE_Audio, &kSubtypeOpus},
    {&MEDIATYPE_Audio, &kSubtypeFlac},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_DOLBY_AC3},
    {&MEDIATYPE_Audio, &MFAudioFormat_Dolby_DDPlus},
};

// Writable because the mapper's pin record declares its name so; never written.
WCHAR kInputPinName[] = L"Input";
WCHAR kOutputPinName[] = L"Output";
const WCHAR kAnyPin[] = L"";

const AMOVIESETUP_PIN kPins[] = {
    {kInputPinName, FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, kAnyPin, 1, kInputTypes},
    {kOutputPinName, FALSE, TRUE, FALSE, TRUE, &CLSID_NULL, kAnyPin, sizeof kOutputTypes / sizeof kOutputTypes[0],
     kOutputTypes},
};

}  // namespace

const AMOVIESETUP_FILTER kFlvDmxSetup = {&CLSID_FlvDmx, L"Korvath FLV Demultiplexer", MERIT_NORMAL, 2, kPins};
