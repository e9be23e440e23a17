#include "demux/flv_dmx.h"

#include <new>

#include "com/auto_lock.h"
#include "com/com_ref.h"
#include "com/dmx_trace.h"
#include "com/media_type.h"
#include "demux/create_flv_dmx.h"
#include "demux/delivery_run.h"
#include "demux/dmx_output_pin.h"
#include "formats/flv_guids.h"

namespace {

constexpr int kOutputPinCapacity = 2;
// What one output pin may hold in buffers, divided among them.
constexpr LONG kBufferBudget = 0x8000000;
constexpr LONG kMinBuffers = 2;
constexpr LONG kMaxBuffers = 32;
// The buffer size of a stream whose descriptor knows no largest sample (a degenerate
// codec header): samples up to this size still flow, larger ones are refused by the
// sample and end the run with an error.
constexpr LONG kFallbackBufferSize = 8192;

const char* StateName(FILTER_STATE state) {
    switch (state) {
    case State_Stopped:
        return "State_Stopped";
    case State_Paused:
        return "State_Paused";
    default:
        return "State_Running";
    }
}

}  // namespace

// No exception leaves here for the class factory: memory that runs out while the
// filter's parts are built counts as a failed allocation.
INonDelegatingUnknown* CreateFlvDmx(IUnknown* outer, HRESULT*) {
    try {
        return new CFlvDmx(L"Korvath FLV Demultiplexer", outer);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CFlvDmx::CFlvDmx(LPCWSTR objectName, IUnknown* outer)
    : CDmxFilter(CLSID_FlvDmx, objectName, outer, kOutputPinCapacity) {}

// The pins' workers use the link table, the formats and the positions: the pins go
// before those members do.
CFlvDmx::~CFlvDmx() { RemoveAllOutputPins(); }

STDMETHODIMP CFlvDmx::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CDmxFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CFlvDmx::Stop() {
    ClearUsedPositions();
    return CDmxFilter::Stop();
}

STDMETHODIMP CFlvDmx::Pause() {
    ClearUsedPositions();
    return CDmxFilter::Pause();
}

STDMETHODIMP CFlvDmx::Run(REFERENCE_TIME start) {
    ClearUsedPositions();
    return CDmxFilter::Run(start);
}

HRESULT CFlvDmx::CheckPinMediaType(int pin, const AM_MEDIA_TYPE* mt) {
    if (pin >= 1) {
        CDmxOutputPin* output = GetOutputPin(pin - 1);
        return output ? output->CheckMediaType(mt) : E_UNEXPECTED;
    }
    if (!mt) return E_POINTER;
    return mt->majortype == MEDIATYPE_Stream && mt->subtype == MEDIASUBTYPE_KFLV ? S_OK : S_FALSE;
}

HRESULT CFlvDmx::GetPinMediaType(int pin, int position, AM_MEDIA_TYPE* mt) {
    if (pin >= 1) {
        CDmxOutputPin* output = GetOutputPin(pin - 1);
        return output ? output->GetMediaType(position, mt) : E_UNEXPECTED;
    }
    if (!mt) return E_POINTER;
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    DmxInitMediaType(mt);
    mt->majortype = MEDIATYPE_Stream;
    mt->subtype = MEDIASUBTYPE_KFLV;
    return S_OK;
}

HRESULT CFlvDmx::DecidePinBufferSize(int pin, IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) {
    CDmxOutputPin* output = pin >= 1 ? GetOutputPin(pin - 1) : nullptr;
    if (!output) return CDmxFilter::DecidePinBufferSize(pin, allocator, props);
    if (!allocator || !props) return E_POINTER;
    LONG size = output->MaxSampleSize();
    if (size <= 0) size = kFallbackBufferSize;
    LONG count = kBufferBudget / size;
    if (count < kMinBuffers) count = kMinBuffers;
    if (count > kMaxBuffers) count = kMaxBuffers;
    props->cBuffers = count;
    props->cbBuffer = size;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    return actual.cBuffers < count || actual.cbBuffer < size ? E_FAIL : S_OK;
}

HRESULT CFlvDmx::CompletePinConnect(int pin, IPin*) {
    if (pin != 0) return S_OK;
    RemoveAllOutputPins();
    links_.Clear();
    const CComRef<IAsyncReader> reader = CComRef<IAsyncReader>::Adopt(GetReader());
    if (!reader) return E_FAIL;
    HRESULT hr = ScanFile(reader.Get());
    if (FAILED(hr)) return hr;
    hr = CreateOutputPins();
    if (FAILED(hr)) return hr;
    ResetPositions();
    return hr;
}

HRESULT CFlvDmx::BreakPinConnect(int pin) {
    if (pin == 0) {
        RemoveAllOutputPins();
        videoIndex_.Clear();
        audioIndex_.Clear();
    }
    return S_OK;
}

// The run reads through its own CFlvReader, whose window holds the run's one
// reference on the reader.
HRESULT CFlvDmx::PinProcess(int pin) {
    CDmxOutputPin* out = pin >= 1 ? GetOutputPin(pin - 1) : nullptr;
    if (out == nullptr || out->StreamFormat() == nullptr) return E_UNEXPECTED;
    CFlvReader flv;
    {
        const CComRef<IAsyncReader> reader = CComRef<IAsyncReader>::Adopt(GetReader());
        if (!reader) return E_POINTER;
        flv.Attach(reader.Get(), &links_);
    }
    flv.SetDataOffset(static_cast<LONGLONG>(GetDataOffset()));
    CDeliveryRun run(*out, *this, flv);
    return run.Run();
}

HRESULT CFlvDmx::ScanFile(IAsyncReader* reader) {
    videoIndex_.Clear();
    audioIndex_.Clear();
    return ::ScanFile(reader, FlvScanTargets{&links_, &info_, &video_, &audio_, &videoIndex_, &audioIndex_});
}

CSeekIndex* CFlvDmx::SeekIndex(BYTE tagType) {
    if (tagType == kFlvTagVideo) return &videoIndex_;
    if (tagType == kFlvTagAudio) return &audioIndex_;
    return nullptr;
}

// Reserves and creates the pin of one stream; a stream its descriptor cannot describe
// gets no pin (S_OK).
HRESULT CFlvDmx::CreateStreamPin(CFlvStreamFormat* format, LPCWSTR name) {
    HRESULT hr = AddOutputPin();
    if (FAILED(hr)) return hr;
    const int index = GetOutputPinCount() - 1;
    CDmxOutputPin* created = GetOutputPin(index);
    if (!created) return E_OUTOFMEMORY;
    CDmxMediaType scratch;
    if (format->GetMediaType(0, &scratch) != S_OK) {
        RemoveOutputPin(index);
        return S_OK;
    }
    created->SetStreamFormat(format);
    // A sample is one tag's payload, so none is larger than the file: a codec header
    // that claims a huge picture in a small file must not size the buffers.
    const LONG largest = format->MaxSampleSize();
    created->SetMaxSampleSize(largest < info_.totalLength ? largest : static_cast<LONG>(info_.totalLength));
    created->Rename(name);  // a pin left without its name still works
    return S_OK;
}

namespace {

void TraceStreamGap(const char* stream, const FlvStreamGap& gap) {
    if (gap.reason == FlvNoPinReason::kNone) return;
    DmxTrace("\n(FLVDmx)CreateOutputPins: no %s pin: reason %d, codec label %d:0x%08X", stream,
             static_cast<int>(gap.reason), static_cast<int>(gap.codec.kind), static_cast<unsigned>(gap.codec.value));
}

}  // namespace

HRESULT CFlvDmx::CreateOutputPins() {
    if (info_.streamFlags & kFlvFlagVideo) {
        const HRESULT hr = CreateStreamPin(&video_, L"Video");
        if (FAILED(hr)) return hr;
        TraceStreamGap("Video", info_.videoGap);
    }
    if (info_.streamFlags & kFlvFlagAudio) {
        const HRESULT hr = CreateStreamPin(&audio_, L"Audio");
        if (FAILED(hr)) return hr;
        TraceStreamGap("Audio", info_.audioGap);
    }
    // Streams of which none can be played make a file the filter cannot play; a file
    // without audio and video tags still connects, with no pin.
    if ((info_.streamFlags & (kFlvFlagVideo | kFlvFlagAudio)) != 0 && GetOutputPinCount() == 0) {
        info_.refusal = FlvRefusal::kNoPlayableStream;
        return VFW_E_INVALID_FILE_FORMAT;
    }
    return S_OK;
}

STDMETHODIMP CFlvDmx::GetDuration(LONGLONG* duration) {
    if (!duration) return E_POINTER;
    const REFERENCE_TIME time = info_.durationMs * 10000;
    if (IsMediaTimeFormat()) {
        *duration = time;
        return S_OK;
    }
    return TimeToFrames(time, duration);
}

// The start of the last positioning, as Windows' splitters answer: the playing
// position is the graph's, from its clock.
bool CFlvDmx::WritesCurrentPosition(const CDmxOutputPin& pin) {
    if (pin.StreamFormat() == &video_) return true;
    for (int i = 0; i < GetOutputPinCount(); ++i) {
        const CDmxOutputPin* other = GetOutputPin(i);
        if (other != nullptr && other->StreamFormat() == &video_ && other->IsConnected()) return false;
    }
    return true;
}

STDMETHODIMP CFlvDmx::GetCurrentPosition(LONGLONG* position) {
    if (!position) return E_POINTER;
    if ((info_.streamFlags & (kFlvFlagVideo | kFlvFlagAudio)) == 0) return E_UNEXPECTED;
    return GetStartPosition(position);
}

// Frames are video frames of the measured average length. The product saturates
// instead of wrapping, so that a stop of "no stop" in frames stays one in media time.
HRESULT CFlvDmx::FramesToTime(LONGLONG frames, REFERENCE_TIME* time) {
    if (!time) return E_POINTER;
    const REFERENCE_TIME avg = info_.avgTimePerFrame;
    if (!HasVideoStream() || avg <= 0) {
        *time = HasVideoStream() ? 0 : frames;
        return S_OK;
    }
    constexpr LONGLONG kMax = 0x7FFFFFFFFFFFFFFFLL;
    if (frames > kMax / avg) {
        *time = kMax;
    } else if (frames < -(kMax / avg)) {
        *time = -kMax - 1;
    } else {
        *time = frames * avg;
    }
    return S_OK;
}

// Without a video stream, or with one whose frames have no measurable length (all
// tags at one timestamp), there is no frame format: E_NOTIMPL.
HRESULT CFlvDmx::TimeToFrames(REFERENCE_TIME time, LONGLONG* frames) {
    if (!frames) return E_POINTER;
    if (!HasVideoStream() || info_.avgTimePerFrame <= 0) return E_NOTIMPL;
    *frames = time / info_.avgTimePerFrame;
    return S_OK;
}

HRESULT CFlvDmx::UpdateCurrentPosition(BOOL flush) {
    CAutoLock hold(FilterLock());
    REFERENCE_TIME start = 0, stop = 0;
    double rate = 1.0;
    // Nothing to do when these positions are in force.
    if (GetMediaTimePositions(&start, &stop, &rate) == S_OK) return S_OK;
    const FILTER_STATE state = State();
    if (state != State_Running) RecordUsedPositions(start, stop, rate);

    SetCurrentTime(start);
    LONGLONG frame = 0;
    const HRESULT hr = TimeToFrames(start, &frame);
    if (SUCCEEDED(hr))
        SetCurrentFrame(frame);
    else if (hr != E_NOTIMPL)
        return hr;
    DmxTrace("CFlvDmx::UpdateCurrentPosition - State = %s", StateName(state));
    if (state == State_Stopped) return S_OK;
    RestartAllPins(flush);
    return S_OK;
}

// Under the filter lock, paused or running. With flush: downstream flushes while the
// workers stop (so a blocked delivery is released), then they start again and read
// the new positions. Without: each loop re-positions after its current sample.
void CFlvDmx::RestartAllPins(BOOL flush) {
    const int count = GetOutputPinCount();
    if (!flush) {
        for (int i = 0; i < count; ++i) {
            if (CDmxOutputPin* pin = GetOutputPin(i)) pin->restart_.store(TRUE);
        }
        return;
    }
    PinBeginFlush(0);
    for (int i = 0; i < count; ++i) {
        if (CDmxOutputPin* pin = GetOutputPin(i)) pin->Inactive();
    }
    PinEndFlush(0);
    for (int i = 0; i < count; ++i) {
        if (CDmxOutputPin* pin = GetOutputPin(i)) pin->Active();
    }
}
