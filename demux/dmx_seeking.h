// The filter's position state and its IMediaSeeking face: start, stop, rate and time
// format (media time or video frames; start and stop are held in media time and
// only shown in the format in force), the delivered position written by the delivery
// loops, and the record of the positions last put into effect, which lets a seek
// that arrives once per face (filter, each output pin) act only once while the
// filter is not running.
//
// The derived filter supplies the IUnknown trio (its own identity), the duration, the
// current position, the frame conversions and UpdateCurrentPosition, which makes the
// streams follow a change.
//
// Threads: requests come on application threads, directly or through the output
// pins' seeking faces; the delivery loops read the positions and write the current
// position on the pins' worker threads. Start, stop, rate, format and the used record
// are guarded by the positions lock (its place in the lock order: demux/dmx_filter.h):
// nothing but the conversion hooks (which must take no lock) runs while it is held,
// and it is never held across UpdateCurrentPosition or GetCurrentPosition. The
// current time and frame are indivisible 64-bit values, written and read whole
// without a lock.
#pragma once

#include <atomic>

#include "com/auto_lock.h"
#include "platform/platform.h"

class CDmxSeeking : public IMediaSeeking {
public:
    CDmxSeeking();
    virtual ~CDmxSeeking();
    CDmxSeeking(const CDmxSeeking&) = delete;
    CDmxSeeking& operator=(const CDmxSeeking&) = delete;

    // IMediaSeeking. QueryInterface, AddRef, Release, GetDuration and
    // GetCurrentPosition stay with the derived filter.
    STDMETHODIMP GetCapabilities(DWORD* capabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* capabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* format) override;
    STDMETHODIMP QueryPreferredFormat(GUID* format) override;
    STDMETHODIMP GetTimeFormat(GUID* format) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* format) override;
    STDMETHODIMP SetTimeFormat(const GUID* format) override;
    STDMETHODIMP GetStopPosition(LONGLONG* stop) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                   const GUID* sourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override;
    STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    STDMETHODIMP SetRate(double rate) override;
    STDMETHODIMP GetRate(double* rate) override;
    STDMETHODIMP GetPreroll(LONGLONG* preroll) override;

    // The positions have changed: make the streams follow (flush and restart, or
    // raise the pins' restart flags).
    virtual HRESULT UpdateCurrentPosition(BOOL flush) = 0;
    // Conversions between frames and media time. Called under the positions lock:
    // they must take no lock and call nothing of this object.
    virtual HRESULT FramesToTime(LONGLONG frames, REFERENCE_TIME* time) = 0;
    virtual HRESULT TimeToFrames(REFERENCE_TIME time, LONGLONG* frames) = 0;
    // Whether the streams are stopped (the filter is). Called under the positions
    // lock: must take no lock.
    virtual BOOL StreamsStopped() = 0;

    // Start and stop in media time and the rate: S_OK when the used record is valid
    // and equals what was written (these positions are in force), S_FALSE when not.
    HRESULT GetMediaTimePositions(REFERENCE_TIME* start, REFERENCE_TIME* stop, double* rate);
    // Records start, stop (media time) and rate as the positions put into effect.
    void RecordUsedPositions(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    // Marks the used record invalid; called at every Stop, Pause and Run.
    void ClearUsedPositions();

    // The position delivered so far, written by the delivery loops for every sample
    // (what the streams did, not what IMediaSeeking reports as current).
    void SetCurrentPosition(REFERENCE_TIME time, LONGLONG frame);
    void SetCurrentTime(REFERENCE_TIME time) { currentTime_.store(time); }
    void SetCurrentFrame(LONGLONG frame) { currentFrame_.store(frame); }
    REFERENCE_TIME CurrentTime() const { return currentTime_.load(); }
    LONGLONG CurrentFrame() const { return currentFrame_.load(); }

    // The start of the last positioning: in media time, and in the format in force.
    REFERENCE_TIME StartTime();
    HRESULT GetStartPosition(LONGLONG* start);
    BOOL IsMediaTimeFormat();
    // Whether the stream can be counted in frames (the conversions work).
    BOOL HasFrameFormat();

protected:
    // A new connection: media time in force, start 0, current position 0, then the
    // stop from GetDuration; rate and used record keep their values.
    void ResetPositions();

private:
    bool IsSupported(const GUID& format);
    bool RepeatsReportedStart(DWORD currentFlags, REFERENCE_TIME value, DWORD stopFlags);
    HRESULT ToMediaTime(LONGLONG value, REFERENCE_TIME* time);
    HRESULT ToFormatInForce(REFERENCE_TIME time, LONGLONG* value);
    HRESULT ResolveNewStart(DWORD flags, REFERENCE_TIME value, REFERENCE_TIME* start);
    REFERENCE_TIME ResolveNewStop(DWORD flags, REFERENCE_TIME value, REFERENCE_TIME newStart) const;

    std::atomic<REFERENCE_TIME> currentTime_{0};
    std::atomic<LONGLONG> currentFrame_{0};
    CCritSec lock_;  // the positions lock
    BOOL mediaTimeFormat_ = TRUE;
    REFERENCE_TIME start_ = 0;  // media time, whatever the format
    REFERENCE_TIME stop_ = 0x7FFFFFFFFFFFFFFFLL;
    double rate_ = 1.0;
    REFERENCE_TIME reportedStart_ = 0;  // the start last written back (ReturnTime)
    REFERENCE_TIME usedStart_ = 0;
    REFERENCE_TIME usedStop_ = 0;
    double usedRate_ = 0.0;
    BOOL used_ = FALSE;
};
