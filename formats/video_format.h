// The video stream's format descriptor: Sorenson H.263 and On2 VP6 (media types
// "S263" and "VP6F"), screen video (read, never offered).
#pragma once

#include "formats/stream_format.h"

class CBitReader;

class CFlvVideoFormat : public CFlvStreamFormat {
public:
    CFlvVideoFormat() : CFlvStreamFormat(kFlvTagVideo) {}

    HRESULT GetMediaType(int index, AM_MEDIA_TYPE* mediaType) override;
    HRESULT ReadFormat(IAsyncReader* source, LONGLONG payloadPos, const FlvTagHeader& header,
                       DWORD tagDurationMs) override;
    // width x height x 24 / 8 x 2, at most kFlvMaxSampleSize.
    LONG MaxSampleSize() override;

    // Back to the state of construction; the scan starts with it, so nothing of an
    // earlier file describes the next one.
    void Reset();
    bool IsVP6() const { return codecId_ == 4; }
    void SetAvgTimePerFrame(REFERENCE_TIME t) { avgTimePerFrame_ = t; }
    REFERENCE_TIME AvgTimePerFrame() const { return avgTimePerFrame_; }
    LONG CodecId() const { return codecId_; }
    WORD Width() const { return width_; }
    WORD Height() const { return height_; }

private:
    HRESULT ReadH263Header(CBitReader& bits);
    HRESULT ReadVp6Header(CBitReader& bits);

    WORD width_ = 1;
    WORD height_ = 1;
    WORD bitCount_ = 24;
    LONG codecId_ = -1;
    REFERENCE_TIME avgTimePerFrame_ = 0;
};
