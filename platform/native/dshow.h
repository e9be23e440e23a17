// The DirectShow subset of the native build: records, enumerations and interfaces in
// their documented method order, and the GUIDs the filter uses.
#pragma once

#include "com.h"

// ---- records ---------------------------------------------------------------

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    // Says which record pbFormat points to, such as VIDEOINFOHEADER for FORMAT_VideoInfo. Check
    // it, and that cbFormat is large enough, before casting.
    GUID formattype;
    // A counted reference when set, released together with the media type.
    IUnknown* pUnk;
    ULONG cbFormat;
    // A block of cbFormat bytes from CoTaskMemAlloc, owned by the media type. Plain assignment
    // copies just the pointer, so an independent copy needs its own block or the two would free
    // the same one.
    BYTE* pbFormat;
};

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

// The name arrays include the terminating zero, which leaves 127 characters for the text.
constexpr int MAX_PIN_NAME = 128;
constexpr int MAX_FILTER_NAME = 128;

// The records below hold pointers to interfaces that are defined further down, and the interfaces
// refer to each other.
struct IBaseFilter;
struct IFilterGraph;
struct IPin;
struct IEnumMediaTypes;
struct IMemAllocator;
struct IMediaSample;

struct PIN_INFO {
    // QueryPinInfo hands this out with a reference added, so the caller releases it when it is not
    // null.
    IBaseFilter* pFilter;
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
};

struct FILTER_INFO {
    WCHAR achName[MAX_FILTER_NAME];
    // Null while the filter is in no graph. Otherwise QueryFilterInfo has added a reference that
    // the caller releases.
    IFilterGraph* pGraph;
};

// The counts are signed, which is why CheckAllocatorCommit has to test for negative values. With
// cbBuffer 4096, cbPrefix 16 and cbAlign 16, AllocatorBufferBytes gives 4128 for each buffer.
struct ALLOCATOR_PROPERTIES {
    LONG cBuffers;
    LONG cbBuffer;
    // Must be a power of two by the time of Commit: 16 & 15 is 0 and passes, 12 & 11 is 8 and
    // fails. 1 asks for no particular alignment.
    LONG cbAlign;
    LONG cbPrefix;
};

enum QualityMessageType { Famine = 0, Flood = 1 };
struct Quality {
    QualityMessageType Type;
    // In thousandths of the current data rate: 1000 keeps it, 500 asks for half.
    LONG Proportion;
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

#pragma pack(push, 2)
// The fields fall on their natural offsets, so the packing leaves the size at 40. What it changes
// is the alignment of the record, 2 instead of 4.
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    // For uncompressed RGB the sign gives the row order: positive is bottom-up, negative is
    // top-down. Take the absolute value before computing sizes.
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
#pragma pack(pop)

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    // In units of 100 ns: 25 frames a second is 400000.
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

// The picture of an MPEG-2 or AVC stream, with its aspect ratio and interlacing.
struct VIDEOINFOHEADER2 {
    // The first 48 bytes match VIDEOINFOHEADER. After them that record has bmiHeader and this one
    // has dwInterlaceFlags, so reading one as the other yields a wrong picture size.
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    DWORD dwInterlaceFlags;
    DWORD dwCopyProtectFlags;
    // The shape of the displayed picture, such as 16 and 9, not that of a single pixel.
    DWORD dwPictAspectRatioX;
    DWORD dwPictAspectRatioY;
    // Two names for one DWORD. The union keeps it at 4 bytes, so bmiHeader stays at offset 72.
    union {
        DWORD dwControlFlags;
        DWORD dwReserved1;
    };
    DWORD dwReserved2;
    BITMAPINFOHEADER bmiHeader;
};

// dwControlFlags: the flags are used; the upper 24 bits hold the colour description
// (DXVA_ExtendedFormat less its sample format).
constexpr DWORD AMCONTROL_USED = 0x00000001;
// Marks the colour bits as valid and goes together with AMCONTROL_USED, which makes 0x81 in the
// low byte.
constexpr DWORD AMCONTROL_COLORINFO_PRESENT = 0x00000080;

// A VIDEOINFOHEADER2 and the stream's sequence header, whose cbSequenceHeader bytes
// start at dwSequenceHeader; the block is as long as those bytes need.
struct MPEG2VIDEOINFO {
    VIDEOINFOHEADER2 hdr;
    DWORD dwStartTimeCode;
    // Counts bytes although the array below is made of DWORDs. With 40 bytes of header the block
    // runs to 132 + 40 = 172.
    DWORD cbSequenceHeader;
    DWORD dwProfile;
    DWORD dwLevel;
    // For the AVC1 subtype this is the number of bytes in the length field before each NAL unit.
    DWORD dwFlags;
    // Declared with one element, but the data may run on past it inside the same allocation.
    // Copying the structure by value would cut that data off.
    DWORD dwSequenceHeader[1];
};

#pragma pack(push, 1)
// Byte packing keeps this at 18 bytes, so the fields of the two larger records below follow
// directly after cbSize.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    // For PCM this is nSamplesPerSec times nBlockAlign. 16-bit stereo has a block of 2 * 2 = 4
    // bytes, so 48000 samples a second make 192000.
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    // The bytes that follow these 18: 22 in an MPEG1WAVEFORMAT, 12 in an MPEGLAYER3WAVEFORMAT. A
    // reader must check it before touching the longer record.
    WORD cbSize;
};

struct MPEG1WAVEFORMAT {
    WAVEFORMATEX wfx;
    // An ACM_MPEG_LAYER flag, not the layer's number: layer 3 is stored as 4.
    WORD fwHeadLayer;
    DWORD dwHeadBitrate;
    WORD fwHeadMode;
    WORD fwHeadModeExt;
    WORD wHeadEmphasis;
    WORD fwHeadFlags;
    // The low half of a 64-bit time stamp. An MPEG time stamp has 33 bits, so its top bit goes
    // into dwPTSHigh.
    DWORD dwPTSLow;
    DWORD dwPTSHigh;
};

struct MPEGLAYER3WAVEFORMAT {
    WAVEFORMATEX wfx;
    WORD wID;
    DWORD fdwFlags;
    // The bytes of one block, that is, of nFramesPerBlock frames together. At 128 kbit/s and 48000
    // Hz a layer 3 frame has 144 * 128000 / 48000 = 384 bytes.
    WORD nBlockSize;
    WORD nFramesPerBlock;
    WORD nCodecDelay;
};
#pragma pack(pop)

constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr WORD WAVE_FORMAT_MPEG = 0x0050;
constexpr WORD WAVE_FORMAT_MPEGLAYER3 = 0x0055;
constexpr WORD WAVE_FORMAT_RAW_AAC1 = 0x00FF;
// Also what a zero-filled WAVEFORMATEX holds, so the tag alone can't tell the two apart.
constexpr WORD WAVE_FORMAT_UNKNOWN = 0x0000;
constexpr WORD WAVE_FORMAT_DVM = 0x2000;
constexpr WORD WAVE_FORMAT_OPUS = 0x704F;
constexpr WORD WAVE_FORMAT_FLAC = 0xF1AC;
// One bit per layer, 1 << (layer - 1), so that several can be combined.
constexpr WORD ACM_MPEG_LAYER1 = 1;
constexpr WORD ACM_MPEG_LAYER2 = 2;
constexpr WORD ACM_MPEG_LAYER3 = 4;
// One bit per channel mode. The two-bit mode of an MPEG audio header maps to 1 << mode: joint
// stereo is mode 1 and gives 2, single channel is mode 3 and gives 8.
constexpr WORD ACM_MPEG_STEREO = 1;
constexpr WORD ACM_MPEG_JOINTSTEREO = 2;
constexpr WORD ACM_MPEG_DUALCHANNEL = 4;
constexpr WORD ACM_MPEG_SINGLECHANNEL = 8;
constexpr WORD ACM_MPEG_PRIVATEBIT = 1;
constexpr WORD ACM_MPEG_COPYRIGHT = 2;
constexpr WORD ACM_MPEG_ORIGINALHOME = 4;
constexpr WORD ACM_MPEG_PROTECTIONBIT = 8;
constexpr WORD ACM_MPEG_ID_MPEG1 = 0x10;
constexpr WORD MPEGLAYER3_ID_MPEG = 1;
constexpr DWORD MPEGLAYER3_FLAG_PADDING_OFF = 2;

// Seeking capabilities and flags.
enum {
    // Independent bits: GetCapabilities reports them combined, and CheckCapabilities takes the set
    // to be tested.
    AM_SEEKING_CanSeekAbsolute = 0x1,
    AM_SEEKING_CanSeekForwards = 0x2,
    AM_SEEKING_CanSeekBackwards = 0x4,
    AM_SEEKING_CanGetCurrentPos = 0x8,
    AM_SEEKING_CanGetStopPos = 0x10,
    AM_SEEKING_CanGetDuration = 0x20,
    AM_SEEKING_CanPlayBackwards = 0x40,
    AM_SEEKING_CanDoSegments = 0x80,
    AM_SEEKING_Source = 0x100,
};
enum {
    AM_SEEKING_NoPositioning = 0,
    AM_SEEKING_AbsolutePositioning = 0x1,
    AM_SEEKING_RelativePositioning = 0x2,
    AM_SEEKING_IncrementalPositioning = 0x3,
    // The low two bits are one number, not two flags, so mask before comparing. 0x5 & 0x3 is 1, an
    // absolute seek to a key frame. Testing bit 0x1 by itself would also match incremental
    // positioning, which is 3.
    AM_SEEKING_PositioningBitsMask = 0x3,
    AM_SEEKING_SeekToKeyFrame = 0x4,
    AM_SEEKING_ReturnTime = 0x8,
    AM_SEEKING_Segment = 0x10,
    AM_SEEKING_NoFlush = 0x20,
};

// Flags for IMemAllocator::GetBuffer. AM_GBF_NOWAIT makes it fail at once when no buffer is free,
// where it would otherwise wait.
constexpr DWORD AM_GBF_PREVFRAMESKIPPED = 1;
constexpr DWORD AM_GBF_NOTASYNCPOINT = 2;
constexpr DWORD AM_GBF_NOWAIT = 4;

// Codes for IMediaEventSink::Notify, and they decide what its two parameters mean.
constexpr LONG EC_COMPLETE = 0x01;
constexpr LONG EC_USERABORT = 0x02;
constexpr LONG EC_ERRORABORT = 0x03;

// A graph builder tries higher merits first. At MERIT_DO_NOT_USE or below, a filter is left out of
// automatic connection.
constexpr DWORD MERIT_PREFERRED = 0x800000;
constexpr DWORD MERIT_NORMAL = 0x600000;
constexpr DWORD MERIT_UNLIKELY = 0x400000;
constexpr DWORD MERIT_DO_NOT_USE = 0x200000;

// Filter mapper records.
struct REGPINTYPES {
    // Pointers to GUIDs, not copies, so the GUIDs must stay valid while the record is in use.
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
};

struct REGFILTERPINS {
    LPWSTR strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    const WCHAR* strConnectsToPin;
    // The length of the array at lpMediaType. The two have to change together.
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
};

struct REGPINMEDIUM {
    CLSID clsMedium;
    DWORD dw1;
    DWORD dw2;
};

struct REGFILTERPINS2 {
    DWORD dwFlags;
    UINT cInstances;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
    UINT nMediums;
    const REGPINMEDIUM* lpMedium;
    const CLSID* clsPinCategory;
};

struct REGFILTER2 {
    // Selects the arm of the union below: 1 for rgPins, 2 for rgPins2. The arms have the same
    // shape but their elements differ, so a wrong version makes the reader step through the array
    // with the wrong record size.
    DWORD dwVersion;
    DWORD dwMerit;
    union {
        struct {
            ULONG cPins;
            const REGFILTERPINS* rgPins;
        };
        struct {
            ULONG cPins2;
            const REGFILTERPINS2* rgPins2;
        };
    };
};

// ---- interfaces --------------------------------------------------------------

// The clock's event and semaphore handles, as the SDK declares them.
using HEVENT = DWORD_PTR;
using HSEMAPHORE = DWORD_PTR;

struct IReferenceClock : IUnknown {
    // Callers reach a method by its slot in the virtual table. The three IUnknown methods come
    // first, so this is the fourth slot. Inserting or reordering methods in any of these
    // interfaces would make code built with the other order call the wrong one.
    virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) = 0;
    // Signals the event once, when the clock reaches base + offset. The cookie is what Unadvise
    // takes to cancel the request.
    virtual HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME base, REFERENCE_TIME offset, HEVENT event,
                                                 DWORD_PTR* cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HSEMAPHORE semaphore,
                                                     DWORD_PTR* cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR cookie) = 0;
};

struct IEnumPins : IUnknown {
    // Returns S_FALSE when fewer than count were left, and fetched then tells how many slots are
    // filled. Each returned pin carries a reference for the caller to release.
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumPins** out) = 0;
};

struct IEnumMediaTypes : IUnknown {
    // Fills an array of pointers. The caller frees each media type: its format block, its pUnk and
    // then the record itself.
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** out) = 0;
};

struct IPin : IUnknown {
    // Called on the output pin, which proposes types to the receiver through ReceiveConnection.
    // The type may be null or partly specified, leaving the choice to the pins.
    virtual HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;
    virtual HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) = 0;
    // Fills the caller's record with a copy, whose format block the caller then frees.
    virtual HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* dir) = 0;
    // The string comes from CoTaskMemAlloc and the caller frees it. IBaseFilter::FindPin takes it
    // back to find the same pin.
    virtual HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) = 0;
    // A refusal is S_FALSE, which SUCCEEDED lets through, so compare with S_OK.
    virtual HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE EndOfStream() = 0;
    // Arrives outside the order of the samples and must release a streaming thread that is blocked
    // in Receive or GetBuffer. Samples are refused until EndFlush.
    virtual HRESULT STDMETHODCALLTYPE BeginFlush() = 0;
    virtual HRESULT STDMETHODCALLTYPE EndFlush() = 0;
    // Sent before the samples it applies to, whose time stamps count from start.
    virtual HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

// Deriving from IPersist puts GetClassID ahead of Stop in the virtual table.
struct IMediaFilter : IPersist {
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
    // start is the clock time at which stream time is 0, so a sample stamped t is due at start +
    // t.
    virtual HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* state) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) = 0;
};

struct IBaseFilter : IMediaFilter {
    virtual HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) = 0;
    // A null graph means the filter is leaving. The filter keeps the pointer without adding a
    // reference, since the graph already holds the filter and a cycle would keep both alive.
    virtual HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) = 0;
};

struct IEnumFilters : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumFilters** out) = 0;
};

struct IFilterGraph : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* filter) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR name, IBaseFilter** filter) = 0;
    // Connects just these two pins and inserts no filter between them.
    virtual HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reconnect(IPin* pin) = 0;
    virtual HRESULT STDMETHODCALLTYPE Disconnect(IPin* pin) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() = 0;
};

struct IMediaEventSink : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Notify(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IMediaSample : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) = 0;
    // The capacity of the buffer, returned directly and not as an HRESULT. GetActualDataLength
    // gives the part that holds data.
    virtual LONG STDMETHODCALLTYPE GetSize() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    // The times go by pointer so that null can say the sample has none.
    virtual HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    // Answers with S_OK for yes and S_FALSE for no, as IsPreroll and IsDiscontinuity do. SUCCEEDED
    // is true for both.
    virtual HRESULT STDMETHODCALLTYPE IsSyncPoint() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL sync) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsPreroll() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPreroll(BOOL preroll) = 0;
    virtual LONG STDMETHODCALLTYPE GetActualDataLength() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) = 0;
    // Gives S_FALSE and a null type when the format has not changed since the previous sample.
    // Otherwise the caller frees the returned type.
    virtual HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** mt) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsDiscontinuity() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL discontinuity) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* stop) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* stop) = 0;
};

struct IMemAllocator : IUnknown {
    // actual reports what was granted, and the caller must use those values, which may differ from
    // the request.
    virtual HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
    virtual HRESULT STDMETHODCALLTYPE Commit() = 0;
    // Makes waiting GetBuffer calls fail. Samples still held by others stay valid until they are
    // released.
    virtual HRESULT STDMETHODCALLTYPE Decommit() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                                DWORD flags) = 0;
    // Called by a sample when its last reference goes. Users of a sample call its Release instead.
    virtual HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) = 0;
};

struct IMemInputPin : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) = 0;
    // The output pin makes the final choice of allocator and reports it here. readOnly tells the
    // input pin not to alter the samples in place.
    virtual HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) = 0;
    // S_FALSE tells the sender to stop delivering, though it counts as success. A receiver that
    // keeps the sample after returning must add a reference.
    virtual HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReceiveCanBlock() = 0;
};

struct IAsyncReader : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                                       IMemAllocator** actual) = 0;
    // Queues the read and returns. WaitForNext later delivers the sample with the same user value,
    // which matches it to its request.
    virtual HRESULT STDMETHODCALLTYPE Request(IMediaSample* sample, DWORD_PTR user) = 0;
    virtual HRESULT STDMETHODCALLTYPE WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) = 0;
    // The byte range comes from the sample's times, as position * 10000000: byte 512 is a start
    // time of 5120000000.
    virtual HRESULT STDMETHODCALLTYPE SyncReadAligned(IMediaSample* sample) = 0;
    // Takes any position and length, without the alignment the sample-based reads need. S_FALSE
    // means the end of the data cut the read short.
    virtual HRESULT STDMETHODCALLTYPE SyncRead(LONGLONG position, LONG length, BYTE* buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE Length(LONGLONG* total, LONGLONG* available) = 0;
    virtual HRESULT STDMETHODCALLTYPE BeginFlush() = 0;
    virtual HRESULT STDMETHODCALLTYPE EndFlush() = 0;
};

struct IQualityControl : IUnknown {
    // The Quality is passed by value, so its layout is part of the call itself.
    virtual HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality q) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) = 0;
};

struct IMediaSeeking : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* caps) = 0;
    // Reduces caps to the ones supported: S_OK if that is the whole set, S_FALSE if it is a part.
    virtual HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD* caps) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* format) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID* format) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* format) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* format) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* format) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* duration) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* stop) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* current) = 0;
    // A null format stands for the one currently set.
    virtual HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                                        const GUID* sourceFormat) = 0;
    // Each position has its own flags. With AM_SEEKING_ReturnTime the position is written back as
    // a time, so the pointer is both input and output.
    virtual HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                                   DWORD stopFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* earliest, LONGLONG* latest) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRate(double rate) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRate(double* rate) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* preroll) = 0;
};

struct IAMovieSetup : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Register() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unregister() = 0;
};

struct IFilterMapper2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker,
                                                     const CLSID* category, LPCOLESTR instance,
                                                     const REGFILTER2* rf2) = 0;
    // The enumerator is typed void** because IEnumMoniker is not declared in this header. The slot
    // still has to exist to keep the table complete.
    virtual HRESULT STDMETHODCALLTYPE EnumMatchingFilters(void** enumMoniker, DWORD flags, BOOL exactMatch, DWORD merit,
                                                          BOOL inputNeeded, DWORD inputTypes, const GUID* inputTypeList,
                                                          const REGPINMEDIUM* inMedium, const CLSID* inCategory,
                                                          BOOL render, BOOL outputNeeded, DWORD outputTypes,
                                                          const GUID* outputTypeList, const REGPINMEDIUM* outMedium,
                                                          const CLSID* outCategory) = 0;
};

struct IFilterMapper : IUnknown {
    // The older mapper takes its CLSIDs by value, where IFilterMapper2 takes references, so the
    // signatures can't be swapped.
    virtual HRESULT STDMETHODCALLTYPE RegisterFilter(CLSID clsid, LPCWSTR name, DWORD merit) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterFilterInstance(CLSID clsid, LPCWSTR name, CLSID* mrid) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterPin(CLSID filter, LPCWSTR name, BOOL rendered, BOOL output, BOOL zero,
                                                  BOOL many, CLSID connectsToFilter, LPCWSTR connectsToPin) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterPinType(CLSID filter, LPCWSTR pin, CLSID major, CLSID sub) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterFilter(CLSID filter) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterFilterInstance(CLSID mrid) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterPin(CLSID filter, LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumMatchingFilters(void** enumRegFilters, DWORD merit, BOOL inputNeeded,
                                                          CLSID inMajor, CLSID inSub, BOOL render, BOOL outputNeeded,
                                                          CLSID outMajor, CLSID outSub) = 0;
};

// ---- GUIDs -------------------------------------------------------------------

extern const IID IID_IReferenceClock;
// Declarations without values: each one used needs exactly one definition in the program, or
// linking fails.
extern const IID IID_IEnumPins;
extern const IID IID_IEnumMediaTypes;
extern const IID IID_IPin;
extern const IID IID_IMediaFilter;
extern const IID IID_IBaseFilter;
extern const IID IID_IEnumFilters;
extern const IID IID_IFilterGraph;
extern const IID IID_IMediaEventSink;
extern const IID IID_IMediaSample;
extern const IID IID_IMemAllocator;
extern const IID IID_IMemInputPin;
extern const IID IID_IAsyncReader;
extern const IID IID_IQualityControl;
extern const IID IID_IMediaSeeking;
// This header has the id without the interface, which is enough to recognise it in a
// QueryInterface call.
extern const IID IID_IMediaPosition;
extern const IID IID_IAMovieSetup;
extern const IID IID_IFilterMapper2;
extern const IID IID_IFilterMapper;

// CoCreateInstance falls back to CreateMemoryAllocator for this class when nothing is registered
// for it.
extern const CLSID CLSID_MemoryAllocator;
// CoCreateInstance has no fallback for this class: without a registration it returns
// REGDB_E_CLASSNOTREG.
extern const CLSID CLSID_FilterMapper2;
extern const CLSID CLSID_FilterMapper;
extern const CLSID CLSID_AsyncReader;
extern const CLSID CLSID_LegacyAmFilterCategory;

extern const GUID MEDIATYPE_Stream;
extern const GUID MEDIATYPE_Video;
extern const GUID MEDIATYPE_Audio;
extern const GUID MEDIASUBTYPE_PCM;
extern const GUID MEDIASUBTYPE_MPEG1AudioPayload;
extern const GUID MEDIASUBTYPE_AVC1;
extern const GUID MEDIASUBTYPE_RAW_AAC1;
extern const GUID MEDIASUBTYPE_DOLBY_AC3;
extern const GUID MFAudioFormat_Dolby_DDPlus;
// Values for formattype, each naming the record in the format block. FORMAT_MPEG2Video goes with
// MPEG2VIDEOINFO, FORMAT_VideoInfo2 with VIDEOINFOHEADER2.
extern const GUID FORMAT_VideoInfo;
extern const GUID FORMAT_MPEG2Video;
extern const GUID FORMAT_VideoInfo2;
extern const GUID FORMAT_WaveFormatEx;
extern const GUID TIME_FORMAT_NONE;
// Positions in units of 100 ns, so one second is 10000000. Under TIME_FORMAT_FRAME the same
// LONGLONG counts frames, so check the format before doing arithmetic on a position.
extern const GUID TIME_FORMAT_MEDIA_TIME;
extern const GUID TIME_FORMAT_FRAME;
