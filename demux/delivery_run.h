// The delivery run of an output pin: one run positions the pin's stream at the
// start position (video backs up to a key frame, VP6 one key frame further), announces
// the segment and turns each tag of the stream into one sample, read straight into
// the sample's buffer, until the stop, the end of the stream, a refused delivery or a
// command for the worker. A raised restart flag re-positions without leaving the run.
//
// Runs on the pin's worker thread (CFlvDmx::PinProcess) and takes no lock of its
// own; it shares the restart flag and the current position with the application's
// threads (both indivisible).
#pragma once

#include "com/media_type.h"
#include "demux/sample_times.h"
#include "flv/flv_reader.h"
#include "formats/stream_format.h"

class CDmxOutputPin;
class CFlvDmx;
class CSeekIndex;

// One run over its pin; the pin's fields (rate, sample counter, restart flag) are the
// pin's own and outlive the run.
class CDeliveryRun {
public:
    // pin: linked to a stream format. Neither is owned; both outlive the run, as does
    // flv (attached to the source).
    CDeliveryRun(CDmxOutputPin& pin, CFlvDmx& filter, CFlvReader& flv);
    CDeliveryRun(const CDeliveryRun&) = delete;
    CDeliveryRun& operator=(const CDeliveryRun&) = delete;

    HRESULT Run();

private:
    // How a part of the run ended: go on, end normally (end of stream), end with a
    // failure to report to the graph, or end with a result as it stands.
    enum class RunStep { Continue, Restart, EndNormal, EndReported, EndPlain };

    struct RunOutcome {
        RunStep step;
        HRESULT hr;
    };

    RunOutcome Start();
    RunOutcome Position();
    void BackToFirstOfItsTime();
    RunOutcome BackUpVideo();
    RunOutcome DeliverTag();
    RunOutcome MakeAndDeliver(REFERENCE_TIME sampleStart, REFERENCE_TIME sampleStop, REFERENCE_TIME* scaledStop);
    RunOutcome AfterSample(REFERENCE_TIME scaledStop, bool noNext);
    HRESULT EndNormally();
    bool IsVP6() const;
    HRESULT FindNextDelivered(LONGLONG pos, DWORD expected, FlvTagHeader* header, LONGLONG* found,
                              FlvTagSample* sample);
    void OnFormatTag(LONGLONG tagPos, const FlvTagHeader& header);
    void RecordFormatTag(LONGLONG tagPos);
    bool FindFormatTagBefore(LONGLONG tagPos, FlvTagHeader header, LONGLONG* found, FlvTagHeader* foundHeader);
    void AnnounceTypeInForce(LONGLONG tagPos, const FlvTagHeader& header);
    void ChangeTypeTo(const AM_MEDIA_TYPE& type);
    void IndexTag(LONGLONG tagPos, const FlvTagHeader& header);
    void TakeNextType();
    // tagSample: which of the payload's bytes the sample holds (the stream format says).
    HRESULT FillSample(IMediaSample* sample, LONGLONG tagPos, const FlvTagHeader& header, const FlvTagSample& tagSample,
                       BOOL* sync);
    HRESULT BackUpToKeyFrame(LONGLONG* tagPos, FlvTagHeader* header);

    CDmxOutputPin& pin_;
    CFlvDmx& filter_;
    CFlvReader& flv_;
    const BYTE tagType_;
    CSeekIndex* const index_;  // the filter's, of this pin's stream; may be null
    // Of the filter's pins, one writes the current position (CFlvDmx says which).
    const bool writesPosition_;
    // The run walks the chain of the stream's tags the index records: chainPos_ is the
    // tag of ordinal chainOrdinal_, and every tag after it extends the index.
    bool onChain_ = false;
    LONGLONG chainOrdinal_ = 0;
    LONGLONG chainPos_ = 0;
    BOOL firstSample_ = TRUE;
    BOOL sync_ = FALSE;  // the mark of the last filled sample
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME stop_ = kNoStopTime;
    REFERENCE_TIME stopLimit_ = kNoStopTime;
    LONGLONG tagPos_ = 0;
    FlvTagHeader header_{};
    FlvTagSample tagSample_{};  // of the current tag
    // The media type the samples have from the next one on (the pin's delivered type
    // and the changes queued since), and one for the next sample to carry once the
    // connected pin accepted it (majortype GUID_NULL when none).
    CDmxMediaType currentType_;
    CDmxMediaType pendingType_;
    CDmxMediaType nextType_;  // met while looking for the next tag: for the sample after this one
};
