#include "demux/dmx_seeking.h"

#include "com/dmx_trace.h"

namespace {

// No AM_SEEKING_CanGetCurrentPos: the playing position is the graph's (its clock);
// what the current position reports here is the start of the last positioning.
constexpr DWORD kCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                                AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

// Positions add with two's-complement wrap-around, never undefined overflow.
LONGLONG WrappingAdd(LONGLONG a, LONGLONG b) {
    return static_cast<LONGLONG>(static_cast<ULONGLONG>(a) + static_cast<ULONGLONG>(b));
}

// Whether flags ask for the value behind their pointer (to read or to write).
bool NeedsPointer(DWORD flags) {
    return (flags & AM_SEEKING_ReturnTime) != 0 || (flags & AM_SEEKING_PositioningBitsMask) != 0;
}

}  // namespace

CDmxSeeking::CDmxSeeking() = default;

CDmxSeeking::~CDmxSeeking() = default;

STDMETHODIMP CDmxSeeking::GetCapabilities(DWORD* capabilities) {
    if (!capabilities) return E_POINTER;
    *capabilities = kCapabilities;
    return S_OK;
}

// S_OK when all asked are there, S_FALSE (the value reduced to those) when some,
// E_FAIL when none, an empty set included.
STDMETHODIMP CDmxSeeking::CheckCapabilities(DWORD* capabilities) {
    if (!capabilities) return E_POINTER;
    const DWORD asked = *capabilities;
    *capabilities = asked & kCapabilities;
    if (*capabilities == 0) return E_FAIL;
    return *capabilities == asked ? S_OK : S_FALSE;
}

BOOL CDmxSeeking::HasFrameFormat() {
    LONGLONG frames = 0;
    return SUCCEEDED(TimeToFrames(0, &frames));
}

bool CDmxSeeking::IsSupported(const GUID& format) {
    return format == TIME_FORMAT_MEDIA_TIME || (format == TIME_FORMAT_FRAME && HasFrameFormat());
}

STDMETHODIMP CDmxSeeking::IsFormatSupported(const GUID* format) {
    if (!format) return E_POINTER;
    return IsSupported(*format) ? S_OK : S_FALSE;
}

STDMETHODIMP CDmxSeeking::QueryPreferredFormat(GUID* format) {
    if (!format) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CDmxSeeking::GetTimeFormat(GUID* format) {
    if (!format) return E_POINTER;
    *format = IsMediaTimeFormat() ? TIME_FORMAT_MEDIA_TIME : TIME_FORMAT_FRAME;
    return S_OK;
}

STDMETHODIMP CDmxSeeking::IsUsingTimeFormat(const GUID* format) {
    if (!format) return E_POINTER;
    const GUID& inForce = IsMediaTimeFormat() ? TIME_FORMAT_MEDIA_TIME : TIME_FORMAT_FRAME;
    return *format == inForce ? S_OK : S_FALSE;
}

// The positions are held in media time whatever the format, so that a change of
// format and back loses nothing; a format the stream cannot count in is refused.
STDMETHODIMP CDmxSeeking::SetTimeFormat(const GUID* format) {
    if (!format) return E_POINTER;
    if (!IsSupported(*format)) return E_INVALIDARG;
    CAutoLock hold(&lock_);
    mediaTimeFormat_ = *format == TIME_FORMAT_MEDIA_TIME ? TRUE : FALSE;
    return S_OK;
}

STDMETHODIMP CDmxSeeking::GetStopPosition(LONGLONG* stop) {
    if (!stop) return E_POINTER;
    CAutoLock hold(&lock_);
    return ToFormatInForce(stop_, stop);
}

STDMETHODIMP CDmxSeeking::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                            const GUID* sourceFormat) {
    if (sourceFormat && !IsSupported(*sourceFormat)) return E_INVALIDARG;
    if (targetFormat && !IsSupported(*targetFormat)) return E_INVALIDARG;
    if (!target) return E_POINTER;
    const BOOL mediaTime = IsMediaTimeFormat();
    const bool sourceFrames = sourceFormat ? *sourceFormat == TIME_FORMAT_FRAME : !mediaTime;
    const bool targetFrames = targetFormat ? *targetFormat == TIME_FORMAT_FRAME : !mediaTime;
    if (sourceFrames == targetFrames) {
        *target = source;
        return S_OK;
    }
    CAutoLock hold(&lock_);  // the conversion hooks run under the positions lock
    return sourceFrames ? FramesToTime(source, target) : TimeToFrames(source, target);
}

// Values and results in media time; a value given in frames is converted first.
HRESULT CDmxSeeking::ResolveNewStart(DWORD flags, REFERENCE_TIME value, REFERENCE_TIME* start) {
    switch (flags & AM_SEEKING_PositioningBitsMask) {
    case AM_SEEKING_NoPositioning:
        *start = start_;
        return S_OK;
    case AM_SEEKING_AbsolutePositioning:
        *start = value;
        return S_OK;
    case AM_SEEKING_RelativePositioning:
        *start = WrappingAdd(start_, value);
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

REFERENCE_TIME CDmxSeeking::ResolveNewStop(DWORD flags, REFERENCE_TIME value, REFERENCE_TIME newStart) const {
    switch (flags & AM_SEEKING_PositioningBitsMask) {
    case AM_SEEKING_NoPositioning:
        return stop_;
    case AM_SEEKING_AbsolutePositioning:
        return value;
    case AM_SEEKING_RelativePositioning:
        return WrappingAdd(stop_, value);
    default:
        return WrappingAdd(newStart, value);
    }
}

// A value in the format in force, as media time. Under the positions lock.
HRESULT CDmxSeeking::ToMediaTime(LONGLONG value, REFERENCE_TIME* time) {
    if (mediaTimeFormat_) {
        *time = value;
        return S_OK;
    }
    return FramesToTime(value, time);
}

// A media time in the format in force. Under the positions lock.
HRESULT CDmxSeeking::ToFormatInForce(REFERENCE_TIME time, LONGLONG* value) {
    if (mediaTimeFormat_) {
        *value = time;
        return S_OK;
    }
    return TimeToFrames(time, value);
}

// Whether a request only hands back the start this object last wrote out: an
// absolute start with ReturnTime, the stop left alone, while the streams are
// stopped, equal to the last start written back. A filter graph that keeps its own
// record of the position sends exactly that after every Stop (Wine's does, to every
// filter with IMediaSeeking), and its record is stale when the positions moved
// without it (through an output pin, as Windows' splitters are positioned).
bool CDmxSeeking::RepeatsReportedStart(DWORD currentFlags, REFERENCE_TIME value, DWORD stopFlags) {
    return (currentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning &&
           (currentFlags & AM_SEEKING_ReturnTime) != 0 &&
           (stopFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_NoPositioning && value == reportedStart_ &&
           StreamsStopped();
}

// Relative and incremental values count from the start of the last positioning
// (the current position this object reports), not from what was delivered. A
// request that repeats the start last written out keeps the start in force and
// writes that back, so that the graph's record follows it.
STDMETHODIMP CDmxSeeking::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
    DmxTrace("+ SetPositions. Current=%d, CurrentFlags=%08X, Stop=%d, StopFlags=%d",
             current ? static_cast<int>(static_cast<LONG>(*current)) : -1, static_cast<unsigned>(currentFlags),
             stop ? static_cast<int>(static_cast<LONG>(*stop)) : -1, static_cast<int>(stopFlags));
    if (NeedsPointer(currentFlags) && !current) return E_POINTER;
    if (NeedsPointer(stopFlags) && !stop) return E_POINTER;
    {
        CAutoLock hold(&lock_);
        REFERENCE_TIME currentValue = 0, stopValue = 0;
        HRESULT hr = current ? ToMediaTime(*current, &currentValue) : S_OK;
        if (SUCCEEDED(hr) && stop) hr = ToMediaTime(*stop, &stopValue);
        if (FAILED(hr)) return hr;
        REFERENCE_TIME newStart = 0;
        hr = ResolveNewStart(currentFlags, currentValue, &newStart);
        if (FAILED(hr)) return hr;
        if (RepeatsReportedStart(currentFlags, currentValue, stopFlags)) newStart = start_;
        const REFERENCE_TIME newStop = ResolveNewStop(stopFlags, stopValue, newStart);
        if (currentFlags & AM_SEEKING_ReturnTime) *current = reportedStart_ = newStart;
        if (stopFlags & AM_SEEKING_ReturnTime) *stop = newStop;
        start_ = newStart;
        stop_ = newStop;
    }
    const BOOL flush = ((currentFlags | stopFlags) & AM_SEEKING_NoFlush) ? FALSE : TRUE;
    const HRESULT hr = UpdateCurrentPosition(flush);
    DmxTrace("- SetPositions");
    return hr;
}

STDMETHODIMP CDmxSeeking::GetPositions(LONGLONG* current, LONGLONG* stop) {
    if (current) {
        LONGLONG position = 0;
        if (SUCCEEDED(GetCurrentPosition(&position))) *current = position;
    }
    return GetStopPosition(stop);
}

// The whole file is there from the connection on.
STDMETHODIMP CDmxSeeking::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
    if (!earliest || !latest) return E_POINTER;
    LONGLONG duration = 0;
    const HRESULT hr = GetDuration(&duration);
    if (FAILED(hr)) return hr;
    *earliest = 0;
    *latest = duration;
    return S_OK;
}

STDMETHODIMP CDmxSeeking::SetRate(double rate) {
    if (!(rate > 0.0)) return E_INVALIDARG;  // also refuses NaN
    {
        CAutoLock hold(&lock_);
        if (rate == rate_) return S_OK;
        DmxTrace("SetRate...");
        rate_ = rate;
    }
    return UpdateCurrentPosition(TRUE);
}

STDMETHODIMP CDmxSeeking::GetRate(double* rate) {
    if (!rate) return E_POINTER;
    CAutoLock hold(&lock_);
    *rate = rate_;
    return S_OK;
}

STDMETHODIMP CDmxSeeking::GetPreroll(LONGLONG*) { return E_NOTIMPL; }

HRESULT CDmxSeeking::GetMediaTimePositions(REFERENCE_TIME* start, REFERENCE_TIME* stop, double* rate) {
    CAutoLock hold(&lock_);
    *start = start_;
    *stop = stop_;
    *rate = rate_;
    const bool same = used_ && usedStart_ == start_ && usedStop_ == stop_ && usedRate_ == rate_;
    return same ? S_OK : S_FALSE;
}

void CDmxSeeking::RecordUsedPositions(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    CAutoLock hold(&lock_);
    usedStart_ = start;
    usedStop_ = stop;
    usedRate_ = rate;
    used_ = TRUE;
}

void CDmxSeeking::ClearUsedPositions() {
    CAutoLock hold(&lock_);
    used_ = FALSE;
}

// Every pin stores its position with each sample: no ordering with anything else is
// needed (a reader takes the two values each as it finds it), and a full fence per
// sample would be paid on every delivery.
void CDmxSeeking::SetCurrentPosition(REFERENCE_TIME time, LONGLONG frame) {
    currentTime_.store(time, std::memory_order_relaxed);
    currentFrame_.store(frame, std::memory_order_relaxed);
}

REFERENCE_TIME CDmxSeeking::StartTime() {
    CAutoLock hold(&lock_);
    return start_;
}

HRESULT CDmxSeeking::GetStartPosition(LONGLONG* start) {
    CAutoLock hold(&lock_);
    return ToFormatInForce(start_, start);
}

BOOL CDmxSeeking::IsMediaTimeFormat() {
    CAutoLock hold(&lock_);
    return mediaTimeFormat_;
}

void CDmxSeeking::ResetPositions() {
    {
        CAutoLock hold(&lock_);
        mediaTimeFormat_ = TRUE;
        start_ = 0;
        reportedStart_ = 0;  // as a graph's record of a new stream starts
        SetCurrentPosition(0, 0);
    }
    LONGLONG duration = 0;
    if (FAILED(GetDuration(&duration))) return;
    CAutoLock hold(&lock_);
    stop_ = duration;
}
