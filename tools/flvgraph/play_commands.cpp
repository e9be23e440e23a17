// info and packets: a file through the whole graph.
#include "tools/flvgraph/commands.h"

#include "tools/flvgraph/player.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "formats/aac_config.h"
#include "tools/common/audio_config_text.h"
#include "tools/common/control_colour.h"

namespace {

// The file, the reason in words and the HRESULT, on one line.
int Report(const std::wstring& file, const Failure& f) {
    if (f.status == 2) {  // a usage error: the words say it all
        fprintf(stderr, "flvgraph: %s\n", f.what.c_str());
        return 2;
    }
    // The status doubles as the exit code: 1 for a file that was refused, 3 when the graph or one
    // of its parts failed.
    fprintf(stderr, "flvgraph: %s: %s (%s)\n", Utf8(file).c_str(), f.what.c_str(), HresultText(f.hr).c_str());
    return f.status;
}

// Takes the characters from the low byte up: 0x43564548 gives 48, 45, 56, 43 in hex, which is
// "HEVC". A byte outside printable ASCII becomes a dot, so 0 gives "....", and the text stays four
// characters long.
std::string Fourcc(DWORD c) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char ch = static_cast<char>((c >> (8 * i)) & 0xFF);
        s += (ch >= 0x20 && ch < 0x7F) ? ch : '.';
    }
    return s;
}

// High half first, two digits a byte: 0x1F becomes "1F". With n 0 the result is empty and p is not
// read.
std::string Hex(const BYTE* p, ULONG n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (ULONG i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

std::string Bool(bool b) { return b ? "true" : "false"; }
// A DWORD widens to long long without turning negative: 0xFFFFFFFF prints as 4294967295, while a
// negative LONG such as a top-down biHeight keeps its sign.
std::string Num(long long v) { return std::to_string(v); }

// An AVC pin's MPEG2VIDEOINFO, whose sequence header fits the block.
bool ReadMpeg2VideoInfo(const AM_MEDIA_TYPE& mt, MPEG2VIDEOINFO* m) {
    // The fixed part ends where the sequence header starts, at byte 132. sizeof would also count
    // the one-element array there and refuse a block that has no header bytes.
    constexpr ULONG kFixed = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    if (mt.formattype != FORMAT_MPEG2Video || mt.cbFormat < kFixed) return false;
    // Copies the fixed part alone, so the header bytes have to be read from mt.pbFormat and not
    // from m.
    std::memcpy(m, mt.pbFormat, kFixed);
    // The first test keeps this subtraction from wrapping. A block of 160 bytes leaves 28, so a
    // cbSequenceHeader of 29 is refused and Hex cannot read past the block.
    return m->cbSequenceHeader <= mt.cbFormat - kFixed;
}

// The AudioSpecificConfig after an AAC pin's WAVEFORMATEX.
bool ReadAac(const AM_MEDIA_TYPE& mt, AacConfig* config) {
    // A block of exactly sizeof(WAVEFORMATEX), 18 bytes, has no config after it; one of 20 bytes
    // leaves 2 for ReadAacConfig.
    if (mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat <= sizeof(WAVEFORMATEX)) return false;
    const WAVEFORMATEX* w = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    return w->wFormatTag == WAVE_FORMAT_RAW_AAC1 &&
           ReadAacConfig(mt.pbFormat + sizeof(WAVEFORMATEX), mt.cbFormat - sizeof(WAVEFORMATEX), config) == S_OK;
}

// Starts with a comma, as the other fragments do, because it is appended to fields already
// written. The four numbers appear whether or not c.present is set; PrintColour leaves its line
// out instead.
std::string ColourJson(const VIDEOINFOHEADER2& v) {
    const ControlColour c = ReadControlColour(v);
    return ", \"colour\": {\"nominal_range\": " + Num(c.range) + ", \"transfer_matrix\": " + Num(c.matrix) +
           ", \"primaries\": " + Num(c.primaries) + ", \"transfer_function\": " + Num(c.transfer) + "}";
}

void PrintColour(const VIDEOINFOHEADER2& v) {
    const ControlColour c = ReadControlColour(v);
    if (!c.present) return;
    printf("  colour (DXVA)         range %lu, matrix %lu, primaries %lu, transfer function %lu\n",
           static_cast<unsigned long>(c.range), static_cast<unsigned long>(c.matrix),
           static_cast<unsigned long>(c.primaries), static_cast<unsigned long>(c.transfer));
}

// An AV1, VP9 or VP8 pin's VIDEOINFOHEADER2; the codec record follows it.
const VIDEOINFOHEADER2* ReadVideoInfo2(const AM_MEDIA_TYPE& mt) {
    // The result points into mt's format block, so it ends with DmxFreeMediaType. The size test
    // also lets callers subtract sizeof(VIDEOINFOHEADER2) from cbFormat without wrapping.
    if (mt.formattype != FORMAT_VideoInfo2 || mt.cbFormat < sizeof(VIDEOINFOHEADER2)) return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
}

std::string AvcJson(const AM_MEDIA_TYPE& mt) {
    MPEG2VIDEOINFO m;
    if (!ReadMpeg2VideoInfo(mt, &m)) return std::string();
    const VIDEOINFOHEADER2& v = m.hdr;
    const ULONG offset = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    // For these types dwFlags holds the size in bytes of the length before each NAL unit, hence
    // its name in the output.
    return ", \"video\": {\"width\": " + Num(v.bmiHeader.biWidth) + ", \"height\": " + Num(v.bmiHeader.biHeight) +
           ", \"bit_count\": " + Num(v.bmiHeader.biBitCount) +
           ", \"compression\": " + JsonString(Fourcc(v.bmiHeader.biCompression)) +
           ", \"avg_time_per_frame\": " + Num(v.AvgTimePerFrame) + ", \"aspect_ratio\": [" + Num(v.dwPictAspectRatioX) +
           ", " + Num(v.dwPictAspectRatioY) + "], \"profile\": " + Num(m.dwProfile) + ", \"level\": " + Num(m.dwLevel) +
           ", \"nal_length_size\": " + Num(m.dwFlags) + ", \"sequence_header\": \"" +
           Hex(mt.pbFormat + offset, m.cbSequenceHeader) + "\"" + ColourJson(v) + "}";
}

std::string Video2Json(const AM_MEDIA_TYPE& mt) {
    const VIDEOINFOHEADER2* v = ReadVideoInfo2(mt);
    if (v == nullptr) return std::string();
    // The record has no length field here: it is whatever follows the structure, so a block of
    // exactly that size gives an empty "codec_record".
    return ", \"video\": {\"width\": " + Num(v->bmiHeader.biWidth) + ", \"height\": " + Num(v->bmiHeader.biHeight) +
           ", \"bit_count\": " + Num(v->bmiHeader.biBitCount) +
           ", \"compression\": " + JsonString(Fourcc(v->bmiHeader.biCompression)) +
           ", \"avg_time_per_frame\": " + Num(v->AvgTimePerFrame) + ", \"aspect_ratio\": [" +
           Num(v->dwPictAspectRatioX) + ", " + Num(v->dwPictAspectRatioY) + "], \"codec_record\": \"" +
           Hex(mt.pbFormat + sizeof(VIDEOINFOHEADER2), mt.cbFormat - static_cast<ULONG>(sizeof(VIDEOINFOHEADER2))) +
           "\"" + ColourJson(*v) + "}";
}

std::string AacJson(const AM_MEDIA_TYPE& mt) {
    AacConfig c;
    if (!ReadAac(mt, &c)) return std::string();
    return ", \"aac\": {\"object_type\": " + Num(c.objectType) + ", \"rate\": " + Num(c.rate) +
           ", \"channels\": " + Num(c.channels) + ", \"sbr\": " + Bool(c.sbr) + ", \"ps\": " + Bool(c.ps) +
           ", \"config\": \"" + Hex(mt.pbFormat + sizeof(WAVEFORMATEX), mt.cbFormat - sizeof(WAVEFORMATEX)) + "\"}";
}

// Picks the layout by format type. A type it does not know gives an empty string, so PinJson can
// append the video and audio parts without asking what the pin carries.
std::string VideoJson(const AM_MEDIA_TYPE& mt) {
    if (mt.formattype == FORMAT_MPEG2Video) return AvcJson(mt);
    if (mt.formattype == FORMAT_VideoInfo2) return Video2Json(mt);
    if (mt.formattype != FORMAT_VideoInfo || mt.cbFormat < sizeof(VIDEOINFOHEADER)) return std::string();
    const VIDEOINFOHEADER* v = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    return ", \"video\": {\"width\": " + Num(v->bmiHeader.biWidth) + ", \"height\": " + Num(v->bmiHeader.biHeight) +
           ", \"bit_count\": " + Num(v->bmiHeader.biBitCount) +
           ", \"compression\": " + JsonString(Fourcc(v->bmiHeader.biCompression)) +
           ", \"avg_time_per_frame\": " + Num(v->AvgTimePerFrame) + "}";
}

std::string ConfigJson(const AM_MEDIA_TYPE& mt) {
    const std::string config = AudioConfigJson(mt.pbFormat, mt.cbFormat);
    // The comma is added with the text, so an empty result leaves no stray comma before the
    // closing brace.
    return config.empty() ? config : ", " + config;
}

std::string AudioJson(const AM_MEDIA_TYPE& mt) {
    if (mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat < sizeof(WAVEFORMATEX)) return std::string();
    const WAVEFORMATEX* w = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    // The AAC and config parts go in before the closing brace, so they become members of "audio".
    return ", \"audio\": {\"format_tag\": " + Num(w->wFormatTag) + ", \"channels\": " + Num(w->nChannels) +
           ", \"samples_per_sec\": " + Num(w->nSamplesPerSec) + ", \"avg_bytes_per_sec\": " + Num(w->nAvgBytesPerSec) +
           ", \"block_align\": " + Num(w->nBlockAlign) + ", \"bits_per_sample\": " + Num(w->wBitsPerSample) +
           ", \"cb_size\": " + Num(w->cbSize) + AacJson(mt) + ConfigJson(mt) + "}";
}

std::string PinJson(OutputPin& p) {
    AM_MEDIA_TYPE mt{};
    if (FAILED(p.pin->ConnectionMediaType(&mt))) return std::string();
    std::string s = "{\"name\": " + JsonString(p.name) + ", \"number\": " + Num(p.number) + ", \"major_type\": \"" +
                    GuidText(mt.majortype) + "\", \"subtype\": \"" + GuidText(mt.subtype) + "\", \"format_type\": \"" +
                    GuidText(mt.formattype) + "\", \"sample_size\": " + Num(mt.lSampleSize) +
                    ", \"fixed_size_samples\": " + Bool(mt.bFixedSizeSamples) +
                    ", \"temporal_compression\": " + Bool(mt.bTemporalCompression);
    ALLOCATOR_PROPERTIES props{};
    if (p.sink->HasAllocator(&props))
        s += ", \"max_sample_size\": " + Num(props.cbBuffer) + ", \"buffers\": {\"count\": " + Num(props.cBuffers) +
             ", \"size\": " + Num(props.cbBuffer) + "}";
    s += VideoJson(mt) + AudioJson(mt) + ", \"format_bytes\": \"" + Hex(mt.pbFormat, mt.cbFormat) + "\"}";
    // ConnectionMediaType hands over a format block that the caller must free. This has to follow
    // the last use of mt.pbFormat.
    DmxFreeMediaType(&mt);
    return s;
}

// The length of one video frame as the demultiplexer's frame time format counts it; 0
// when the file has no frame format (no video stream, or frames of no measurable length:
// then media time does not convert to frames).
bool AvgTimePerFrame(Player& player, LONGLONG* out) {
    CComRef<IBaseFilter> dmx;
    dmx = CComRef<IBaseFilter>(player.Demuxer());
    CComRef<IMediaSeeking> seeking;
    // Returning false makes the caller drop the field, unlike the 0 below, which is printed.
    if (FAILED(dmx.As(&seeking, IID_IMediaSeeking))) return false;
    LONGLONG frames = 0;
    // Asks for one second, 10000000 units, in frames just to learn whether the conversion works;
    // the frame count is not used. The length comes from converting one frame back: at 25 frames a
    // second that is 400000.
    if (FAILED(seeking->ConvertTimeFormat(&frames, &TIME_FORMAT_FRAME, 10000000, &TIME_FORMAT_MEDIA_TIME))) {
        *out = 0;
        return true;
    }
    return seeking->ConvertTimeFormat(out, &TIME_FORMAT_MEDIA_TIME, 1, &TIME_FORMAT_FRAME) == S_OK;
}

void PrintInfoJson(Player& player, const std::wstring& file, HRESULT result) {
    CComRef<IMediaSeeking> seeking;
    LONGLONG duration = 0;
    CComRef<IGraphBuilder> graph;
    graph = CComRef<IGraphBuilder>(player.Graph());
    std::string s = "{\"file\": " + JsonString(Utf8(file)) + ", \"result\": \"" + HresultText(result) + "\"";
    // The duration is asked of the graph manager, the frame length of the demultiplexer itself. A
    // graph that cannot tell its duration loses the member and still prints the rest.
    if (SUCCEEDED(graph.As(&seeking, IID_IMediaSeeking)) && SUCCEEDED(seeking->GetDuration(&duration)))
        s += ", \"duration\": " + Num(duration);
    LONGLONG frame = 0;
    if (AvgTimePerFrame(player, &frame)) s += ", \"avg_time_per_frame\": " + Num(frame);
    s += ", \"pins\": [";
    bool first = true;
    for (OutputPin& p : player.Pins()) {
        s += (first ? "" : ", ") + PinJson(p);
        first = false;
    }
    // The text goes through %s, so a percent sign in a file or pin name is printed as it stands.
    printf("%s]}\n", s.c_str());
}

// Goes through the known layouts one after another; each block tests the format type and size
// before pbFormat is read as that layout, and a pin prints the blocks that fit.
void PrintPinTable(OutputPin& p) {
    AM_MEDIA_TYPE mt{};
    if (FAILED(p.pin->ConnectionMediaType(&mt))) return;
    printf("\nPin %d: %s\n", p.number, p.name.c_str());
    printf("  major type            %s\n", GuidText(mt.majortype).c_str());
    printf("  subtype               %s\n", GuidText(mt.subtype).c_str());
    printf("  format type           %s\n", GuidText(mt.formattype).c_str());
    printf("  sample size           %lu%s%s\n", static_cast<unsigned long>(mt.lSampleSize),
           mt.bFixedSizeSamples ? ", fixed size" : "", mt.bTemporalCompression ? ", temporal compression" : "");
    ALLOCATOR_PROPERTIES props{};
    if (p.sink->HasAllocator(&props)) {
        printf("  max sample size       %ld\n", static_cast<long>(props.cbBuffer));
        printf("  buffers               %ld x %ld bytes\n", static_cast<long>(props.cBuffers),
               static_cast<long>(props.cbBuffer));
    }
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const VIDEOINFOHEADER* v = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        printf("  video                 %ldx%ld, %u bits, %s, %s s per frame\n",
               static_cast<long>(v->bmiHeader.biWidth), static_cast<long>(v->bmiHeader.biHeight),
               static_cast<unsigned>(v->bmiHeader.biBitCount), Fourcc(v->bmiHeader.biCompression).c_str(),
               SecondsText(v->AvgTimePerFrame).c_str());
    }
    if (mt.formattype == FORMAT_WaveFormatEx && mt.cbFormat >= sizeof(WAVEFORMATEX)) {
        const WAVEFORMATEX* w = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
        printf("  audio                 tag 0x%04X, %u ch, %lu Hz, %lu bytes/s, align %u, %u bits, cbSize %u\n",
               static_cast<unsigned>(w->wFormatTag), static_cast<unsigned>(w->nChannels),
               static_cast<unsigned long>(w->nSamplesPerSec), static_cast<unsigned long>(w->nAvgBytesPerSec),
               static_cast<unsigned>(w->nBlockAlign), static_cast<unsigned>(w->wBitsPerSample),
               static_cast<unsigned>(w->cbSize));
    }
    MPEG2VIDEOINFO m;
    if (ReadMpeg2VideoInfo(mt, &m)) {
        const BITMAPINFOHEADER& b = m.hdr.bmiHeader;
        printf("  video                 %ldx%ld (aspect %lu:%lu), %s, %s s per frame\n", static_cast<long>(b.biWidth),
               static_cast<long>(b.biHeight), static_cast<unsigned long>(m.hdr.dwPictAspectRatioX),
               static_cast<unsigned long>(m.hdr.dwPictAspectRatioY), Fourcc(b.biCompression).c_str(),
               SecondsText(m.hdr.AvgTimePerFrame).c_str());
        // The constant is the four characters "HEVC", low byte first; any other code is labelled
        // H.264. %-22s pads the label to the column where the other values start.
        printf("  %-22sprofile %lu, level %lu, NAL length size %lu\n", b.biCompression == 0x43564548 ? "HEVC" : "H.264",
               static_cast<unsigned long>(m.dwProfile), static_cast<unsigned long>(m.dwLevel),
               static_cast<unsigned long>(m.dwFlags));
        printf("  sequence header       %lu bytes: %s\n", static_cast<unsigned long>(m.cbSequenceHeader),
               Hex(mt.pbFormat + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), m.cbSequenceHeader).c_str());
        PrintColour(m.hdr);
    }
    if (const VIDEOINFOHEADER2* v2 = ReadVideoInfo2(mt)) {
        const BITMAPINFOHEADER& b = v2->bmiHeader;
        printf("  video                 %ldx%ld (aspect %lu:%lu), %s, %s s per frame\n", static_cast<long>(b.biWidth),
               static_cast<long>(b.biHeight), static_cast<unsigned long>(v2->dwPictAspectRatioX),
               static_cast<unsigned long>(v2->dwPictAspectRatioY), Fourcc(b.biCompression).c_str(),
               SecondsText(v2->AvgTimePerFrame).c_str());
        const ULONG recordBytes = mt.cbFormat - static_cast<ULONG>(sizeof(VIDEOINFOHEADER2));
        printf("  codec record          %lu bytes: %s\n", static_cast<unsigned long>(recordBytes),
               Hex(mt.pbFormat + sizeof(VIDEOINFOHEADER2), recordBytes).c_str());
        PrintColour(*v2);
    }
    AacConfig aac;
    if (ReadAac(mt, &aac)) {
        printf("  AAC                   object type %lu, %lu Hz, %lu ch%s%s, config %s\n",
               static_cast<unsigned long>(aac.objectType), static_cast<unsigned long>(aac.rate),
               static_cast<unsigned long>(aac.channels), aac.sbr ? ", SBR" : "", aac.ps ? ", PS" : "",
               Hex(mt.pbFormat + sizeof(WAVEFORMATEX), mt.cbFormat - sizeof(WAVEFORMATEX)).c_str());
    }
    fputs(AudioConfigLine(mt.pbFormat, mt.cbFormat).c_str(), stdout);
    // Printed for every format type, so a layout that no branch above knows still shows its bytes.
    printf("  format block          %lu bytes: %s\n", static_cast<unsigned long>(mt.cbFormat),
           Hex(mt.pbFormat, mt.cbFormat).c_str());
    DmxFreeMediaType(&mt);
}

void PrintInfoText(Player& player, const std::wstring& file) {
    CComRef<IGraphBuilder> graph;
    graph = CComRef<IGraphBuilder>(player.Graph());
    CComRef<IMediaSeeking> seeking;
    LONGLONG duration = 0;
    printf("File                    %s\n", Utf8(file).c_str());
    printf("Connection              %s\n", HresultText(S_OK).c_str());
    if (SUCCEEDED(graph.As(&seeking, IID_IMediaSeeking)) && SUCCEEDED(seeking->GetDuration(&duration)))
        printf("Duration                %s s (%lld)\n", SecondsText(duration).c_str(),
               static_cast<long long>(duration));
    LONGLONG frame = 0;
    if (AvgTimePerFrame(player, &frame))
        printf("Average time per frame  %s s (%lld)\n", SecondsText(frame).c_str(), static_cast<long long>(frame));
    printf("Output pins             %u\n", static_cast<unsigned>(player.Pins().size()));
    for (OutputPin& p : player.Pins()) PrintPinTable(p);
}

// The order matters: the graph comes before the file, and the demultiplexer's output pins are
// looked for once the file is connected. The first step that fails stops the chain and leaves its
// reason in f.
bool Build(Player& player, const std::wstring& file, Failure* f) {
    return player.CreateGraph(f) && player.ConnectFile(file, f) && player.ConnectSinks(f);
}

}  // namespace

// Nothing is played: the connected pins already carry the media types and buffer sizes that are
// printed.
int RunInfo(const Options& o) {
    Player player(o);
    Failure f;
    if (!Build(player, o.files[0], &f)) return Report(o.files[0], f);
    if (o.json)
        PrintInfoJson(player, o.files[0], S_OK);
    else
        PrintInfoText(player, o.files[0]);
    return 0;
}

int RunPackets(const Options& o) {
    Player player(o);
    Failure f;
    if (!Build(player, o.files[0], &f)) return Report(o.files[0], f);
    bool ok = player.Play(&f);
    // Flushed before the result is looked at, so the lines of a failed run come out ahead of the
    // reason on stderr.
    player.Log().Flush();
    if (!ok) return Report(o.files[0], f);
    // A pass that ran to its end still exits with 3 when a sink counted a violation.
    if (player.Violations() > 0) return 3;
    return 0;
}

// Checks that a demultiplexer that refused one file can play another. files[0] has to be refused
// and files[1] then goes through the same graph; ParseOptions has made sure that there are two.
int RunReuse(const Options& o) {
    Player player(o);
    Failure f;
    if (!player.CreateGraph(&f)) return Report(o.files[0], f);
    // Success is the failure here: a file that connects ends the command with 3. Otherwise f holds
    // the refusal, whose HRESULT is printed next.
    if (player.ConnectFile(o.files[0], &f)) {
        fprintf(stderr, "flvgraph: %s: the file was accepted\n", Utf8(o.files[0]).c_str());
        return 3;
    }
    if (o.json)
        printf("{\"event\": \"refused\", \"hr\": \"%s\"}\n", HresultText(f.hr).c_str());
    else
        printf("refused %s\n", HresultText(f.hr).c_str());
    CComRef<IPin> in = FirstPin(player.Demuxer(), PINDIR_INPUT);
    CComRef<IPin> peer;
    // E_POINTER stands for a missing input pin; as it differs from VFW_E_NOT_CONNECTED, the test
    // below catches that case too.
    HRESULT connected = in ? in->ConnectedTo(peer.Out()) : E_POINTER;
    // A refusal has to leave the input pin unconnected and no output pin at all.
    if (connected != VFW_E_NOT_CONNECTED || FirstPin(player.Demuxer(), PINDIR_OUTPUT)) {
        fprintf(stderr, "flvgraph: the refused connection left pins behind (%s)\n", HresultText(connected).c_str());
        return 3;
    }
    // Clears the refusal, so that a later report carries the second file's reason.
    f = Failure();
    // ConnectFile adds the source before it tries the connection, so the refused file's source is
    // still in the graph and goes first.
    if (!player.RemoveSource(&f) || !player.ConnectFile(o.files[1], &f) || !player.ConnectSinks(&f))
        return Report(o.files[1], f);
    bool ok = player.Play(&f);
    player.Log().Flush();
    if (!ok) return Report(o.files[1], f);
    return player.Violations() > 0 ? 3 : 0;
}
