// A stream format double with one fixed video type.
#pragma once

#include <cstring>

#include "com/media_type.h"
#include "formats/stream_format.h"

namespace dmxtest {

// One video type whose format block is `formatBytes` bytes of `fill`.
class CTestFormat : public CFlvStreamFormat {
public:
    CTestFormat() : CFlvStreamFormat(9) {}
    HRESULT GetMediaType(int index, AM_MEDIA_TYPE* mt) override {
        if (index != 0) return VFW_S_NO_MORE_ITEMS;
        FillType(mt, fill);
        return S_OK;
    }
    HRESULT ReadFormat(const FlvTagHeader&, const BYTE*, size_t, DWORD) override { return S_OK; }
    LONG MaxSampleSize() override { return 1000; }

    static void FillType(AM_MEDIA_TYPE* mt, BYTE value) {
        DmxInitMediaType(mt);
        mt->majortype = MEDIATYPE_Video;
        mt->subtype = FourccGuid(0x46365056);  // VP6F
        mt->formattype = FORMAT_VideoInfo;
        mt->bFixedSizeSamples = FALSE;
        mt->cbFormat = 16;
        mt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(16));
        std::memset(mt->pbFormat, value, 16);
    }

    BYTE fill = 0x11;
};

}  // namespace dmxtest
