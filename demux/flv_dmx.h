// The FLV demultiplexer: a demultiplexer filter with two output pin slots that, when
// its input connects to an FLV byte stream, scans the file once and offers a "Video"
// and an "Audio" pin for the streams it can describe. It is also the filter's
// position state (IMediaSeeking), which its pins' delivery loops read.
//
// Threads: connection, state changes and seeking requests come on application
// threads; the output pins' worker threads read the link table, the file record, the
// format descriptors and the positions, all of which change only while the filter is
// stopped and connecting (the positions excepted, see CDmxSeeking).
#pragma once

#include "demux/dmx_filter.h"
#include "demux/dmx_seeking.h"
#include "flv/file_scan.h"
#include "formats/audio_format.h"
#include "formats/video_format.h"

class CFlvDmx : public CDmxFilter, public CDmxSeeking {
public:
    CFlvDmx(LPCWSTR objectName, IUnknown* outer);
    ~CFlvDmx() override;

    // Every face shares the filter's identity and count.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }
    // Adds IMediaSeeking to the filter's interfaces.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMediaFilter: each clears the used-positions record first.
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;

    // Per-pin hooks (pin 0 the input, n >= 1 output entry n - 1).
    HRESULT CheckPinMediaType(int pin, const AM_MEDIA_TYPE* mt) override;
    HRESULT GetPinMediaType(int pin, int position, AM_MEDIA_TYPE* mt) override;
    HRESULT DecidePinBufferSize(int pin, IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;
    HRESULT CompletePinConnect(int pin, IPin* peer) override;
    HRESULT BreakPinConnect(int pin) override;
    // The delivery run of output pin `pin` (CDeliveryRun, demux/delivery_run.h),
    // through a reader of its own over the source: E_UNEXPECTED without the pin or
    // its stream format, E_POINTER without the input's reader, otherwise the run's
    // result.
    HRESULT PinProcess(int pin) override;

    // IMediaSeeking and the position state's hooks.
    STDMETHODIMP GetDuration(LONGLONG* duration) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* position) override;
    HRESULT UpdateCurrentPosition(BOOL flush) override;
    HRESULT FramesToTime(LONGLONG frames, REFERENCE_TIME* time) override;
    HRESULT TimeToFrames(REFERENCE_TIME time, LONGLONG* frames) override;
    BOOL StreamsStopped() override { return IsStopped(); }

    // The scan of the connection, through the given reader; it starts the seek
    // indexes afresh.
    HRESULT ScanFile(IAsyncReader* reader);
    // Output pins for the streams the scan saw and the descriptors can describe.
    // VFW_E_INVALID_FILE_FORMAT (kNoPlayableStream in the file record) when the file
    // holds video or audio tags and no stream gets a pin.
    HRESULT CreateOutputPins();
    // The first tag position: the file header's data offset.
    ULONGLONG GetDataOffset() const { return info_.header.dataOffset; }

    // For the delivery loops (worker threads) and tests.
    CTagLinkTable* LinkTable() { return &links_; }
    // The seek index of the stream of this tag type (video or audio), or null; each
    // is used by its pin's worker only.
    CSeekIndex* SeekIndex(BYTE tagType);
    const FlvFileInfo& FileInfo() const { return info_; }
    CFlvVideoFormat* VideoFormat() { return &video_; }
    // Whether pin's delivery writes the current position: one pin does, so that the
    // time and frame read together come from one stream. The video pin when it is
    // connected (frames count video), else the audio pin.
    bool WritesCurrentPosition(const CDmxOutputPin& pin);
    CFlvAudioFormat* AudioFormat() { return &audio_; }

private:
    HRESULT CreateStreamPin(CFlvStreamFormat* format, LPCWSTR name);
    bool HasVideoStream() const { return (info_.streamFlags & kFlvFlagVideo) != 0; }
    void RestartAllPins(BOOL flush);

    CTagLinkTable links_;
    CSeekIndex videoIndex_;  // of the connection: cleared with the link table
    CSeekIndex audioIndex_;
    FlvFileInfo info_{};
    CFlvVideoFormat video_;
    CFlvAudioFormat audio_;
};
