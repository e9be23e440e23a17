#include "demux/dmx_seeking.h"

#include "com/dmx_trace.h"

namespace {

constexpr DWORD kCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                                AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

bool IsKnownFormat(const GUID& format) { return format == TIME_FORMAT_MEDIA_TIME || format == TIME_FORMAT_FRAME; }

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

STDMETHODIMP CDmxSeeking::CheckCapabilities(DWORD* capabilities) {
    if (!capabilities) return E_POINTER;
    if ((*capabilities & ~kCapabilities) == 0) return S_OK;
    *capabilities &= kCapabilities;
    return *capabilities != 0 ? S_FALSE : E_FAIL;
}

STDMETHODIMP CDmxSeeking::IsFormatSupported(const GUID* format) {
    if (!format) return E_POINTER;
    return IsKnownFormat(*format) ? S_OK : S_FALSE;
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

// Both positions are converted in place; a start that cannot be converted to frames
// leaves media time in force and nothing changed.
STDMETHODIMP CDmxSeeking::SetTimeFormat(const GUID* format) {
    if (!format) return E_POINTER;
    CAutoLock hold(&lock_);
    if (*format == TIME_FORMAT_FRAME) {
        if (!mediaTimeFormat_) return S_OK;
        mediaTimeFormat_ = FALSE;
        LONGLONG start = start_;
        HRESULT hr = TimeToFrames(start, &start);
        if (FAILED(hr)) {
            mediaTimeFormat_ = TRUE;
            return hr;
        }
        start_ = start;
        TimeToFrames(stop_, &stop_);
        return S_OK;
    }
    if (*format == TIME_FORMAT_MEDIA_TIME) {
        if (mediaTimeFormat_) return S_OK;
        mediaTimeFormat_ = TRUE;
        FramesToTime(start_, &start_);
        FramesToTime(stop_, &stop_);
        return S_OK;
    }
    return E_FAIL;
}

STDMETHODIMP CDmxSeeking::GetStopPosition(LONGLONG* stop) {
    if (!stop) return E_POINTER;
    CAutoLock hold(&lock_);
    *stop = stop_;
    return S_OK;
}

STDMETHODIMP CDmxSeeking::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                            const GUID* sourceFormat) {
    if (sourceFormat && !IsKnownFormat(*sourceFormat)) return E_INVALIDARG;
    if (targetFormat && !IsKnownFormat(*targetFormat)) return E_INVALIDARG;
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

HRESULT CDmxSeeking::ResolveNewStart(DWORD flags, LONGLONG value, LONGLONG current, LONGLONG* start) {
    switch (flags & AM_SEEKING_PositioningBitsMask) {
    case AM_SEEKING_NoPositioning:
        *start = current;
        return S_OK;
    case AM_SEEKING_AbsolutePositioning:
        *start = value;
        return S_OK;
    case AM_SEEKING_RelativePositioning:
        *start = WrappingAdd(current, value);
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

LONGLONG CDmxSeeking::ResolveNewStop(DWORD flags, LONGLONG value, LONGLONG oldStop, LONGLONG newStart) {
    switch (flags & AM_SEEKING_PositioningBitsMask) {
    case AM_SEEKING_NoPositioning:
        return oldStop;
    case AM_SEEKING_AbsolutePositioning:
        return value;
    case AM_SEEKING_RelativePositioning:
        return WrappingAdd(oldStop, value);
    default:
        return WrappingAdd(newStart, value);
    }
}

// A position in the format in force, as media time. Under the positions lock.
HRESULT CDmxSeeking::StartInMediaTime(LONGLONG value, REFERENCE_TIME* time) {
    if (mediaTimeFormat_) {
        *time = value;
        return S_OK;
    }
    return FramesToTime(value, time);
}

STDMETHODIMP CDmxSeeking::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
    DmxTrace("+ SetPositions. Current=%d, CurrentFlags=%08X, Stop=%d, StopFlags=%d",
             current ? static_cast<int>(static_cast<LONG>(*current)) : -1, static_cast<unsigned>(currentFlags),
             stop ? static_cast<int>(static_cast<LONG>(*stop)) : -1, static_cast<int>(stopFlags));
    if (NeedsPointer(currentFlags) && !current) return E_POINTER;
    if (NeedsPointer(stopFlags) && !stop) return E_POINTER;

    // Asked before the positions lock is taken: the derived filter's answer may
    // need locks of its own.
    const LONGLONG currentValue = current ? *current : 0;
    const LONGLONG stopValue = stop ? *stop : 0;
    LONGLONG position = 0;
    const HRESULT positionResult = GetCurrentPosition(&position);
    {
        CAutoLock hold(&lock_);
        if (FAILED(positionResult)) position = start_;
        LONGLONG newStart = 0;
        HRESULT hr = ResolveNewStart(currentFlags, currentValue, position, &newStart);
        if (FAILED(hr)) return hr;
        REFERENCE_TIME returned = 0;
        if (currentFlags & AM_SEEKING_ReturnTime) {
            hr = StartInMediaTime(newStart, &returned);
            if (FAILED(hr)) return hr;
            *current = returned;
        }
        const LONGLONG newStop = ResolveNewStop(stopFlags, stopValue, stop_, newStart);
        if (stopFlags & AM_SEEKING_ReturnTime) {
            hr = StartInMediaTime(newStop, &returned);
            if (FAILED(hr)) return hr;
            *stop = returned;
        }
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

STDMETHODIMP CDmxSeeking::GetAvailable(LONGLONG*, LONGLONG*) { return E_NOTIMPL; }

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
    REFERENCE_TIME mediaStart = 0;
    REFERENCE_TIME mediaStop = 0;
    HRESULT hr = StartInMediaTime(start_, &mediaStart);
    if (FAILED(hr)) return hr;
    hr = StartInMediaTime(stop_, &mediaStop);
    if (FAILED(hr)) return hr;
    *start = mediaStart;
    *stop = mediaStop;
    *rate = rate_;
    const bool same = used_ && usedStart_ == mediaStart && usedStop_ == mediaStop && usedRate_ == rate_;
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

void CDmxSeeking::GetStartInForce(LONGLONG* start, BOOL* mediaTime) {
    CAutoLock hold(&lock_);
    *start = start_;
    *mediaTime = mediaTimeFormat_;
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
        SetCurrentPosition(0, 0);
    }
    LONGLONG duration = 0;
    if (FAILED(GetDuration(&duration))) return;
    CAutoLock hold(&lock_);
    stop_ = duration;
}
