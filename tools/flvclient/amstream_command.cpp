// Reading a file's audio through the multimedia streaming runtime (amstream), as the
// applications that pull decoded samples do: OpenFile, then samples until the end.
#include "tools/flvclient/client_commands.h"
#include "tools/flvclient/client_options.h"
#include "tools/flvclient/graph_chain.h"
#include "tools/flvgraph/com_util.h"

#include <amstream.h>
#include <austream.h>
#include <mmstream.h>

#include <cstdio>

namespace {

// The capacity of the one buffer that each Update fills again.
const DWORD kBufferBytes = 16384;
// STREAM_TIME counts in units of 100 ns.
const double kUnitsPerSecond = 10000000.0;

// Returns the exit code for a failed call, so that a caller can report and leave in one statement.
// A failed check or a playback timeout gives 3 instead.
int Refused(const char* call, HRESULT hr) {
    fprintf(stderr, "flvclient: %s failed (%s)\n", call, HresultText(hr).c_str());
    return 1;
}

// One audio sample on one buffer, read again and again.
class AudioReader {
public:
    // Each step runs only if the one before it succeeded, so the result is that of the first
    // failure. The order matters: the stream's format is read first and given to the data object,
    // and the sample is then created on that object.
    HRESULT Init(IAMMultiMediaStream* mms) {
        CComRef<IMediaStream> stream;
        HRESULT hr = mms->GetMediaStream(MSPID_PrimaryAudio, stream.Out());
        if (SUCCEEDED(hr)) hr = stream->QueryInterface(IID_IAudioMediaStream, reinterpret_cast<void**>(audio_.Out()));
        if (SUCCEEDED(hr)) hr = audio_->GetFormat(&format_);
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(CLSID_AMAudioData, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioData,
                                  reinterpret_cast<void**>(data_.Out()));
        // With a null pointer the audio data object allocates the buffer itself.
        if (SUCCEEDED(hr)) hr = data_->SetBuffer(kBufferBytes, nullptr, 0);
        if (SUCCEEDED(hr)) hr = data_->SetFormat(&format_);
        if (SUCCEEDED(hr)) hr = audio_->CreateSample(data_.Get(), 0, sample_.Out());
        return hr;
    }

    void PrintFormat() const {
        printf("format tag %u channels %u rate %lu bits %u\n", format_.wFormatTag, format_.nChannels,
               static_cast<unsigned long>(format_.nSamplesPerSec), format_.wBitsPerSample);
    }

    // Samples until the end of the stream; prints the bytes read and the span of times.
    HRESULT ReadToEnd(const char* what) {
        unsigned long long bytes = 0;
        unsigned long samples = 0;
        // Minus one means that no sample has been seen yet; if none arrives, the summary prints
        // 0.000 for it.
        STREAM_TIME first = -1;
        STREAM_TIME last = 0;
        HRESULT hr;
        // With no event and no callback, Update blocks until the sample is filled. The test is for
        // S_OK and not SUCCEEDED, because MS_S_ENDOFSTREAM is a success code and would keep the
        // loop going.
        while ((hr = sample_->Update(0, nullptr, nullptr, 0)) == S_OK) {
            DWORD length = 0;
            BYTE* pointer = nullptr;
            DWORD actual = 0;
            data_->GetInfo(&length, &pointer, &actual);
            STREAM_TIME start = 0, end = 0, current = 0;
            sample_->GetSampleTimes(&start, &end, &current);
            if (first < 0) first = start;
            last = end;
            // actual is the number of bytes filled in, while length is the buffer's capacity; a
            // short last sample would be overcounted with length.
            bytes += actual;
            ++samples;
        }
        printf("%s bytes %llu samples %lu first %.3f last %.3f end %s\n", what, bytes, samples,
               first < 0 ? 0.0 : first / kUnitsPerSecond, last / kUnitsPerSecond, HresultText(hr).c_str());
        // Reaching the end is the expected way out, so it becomes S_OK; a failure is passed on
        // after the summary has been printed.
        return hr == MS_S_ENDOFSTREAM ? S_OK : hr;
    }

private:
    CComRef<IAudioMediaStream> audio_;
    CComRef<IAudioData> data_;
    CComRef<IAudioStreamSample> sample_;
    WAVEFORMATEX format_ = {};
};

// With the default renderer the audio plays instead of being read: the stream's end
// of stream event says when it is over.
int PlayToEnd(IAMMultiMediaStream* mms, double timeoutSeconds) {
    HANDLE end = nullptr;  // owned by the multimedia stream
    HRESULT hr = mms->GetEndOfStreamEventHandle(&end);
    if (FAILED(hr)) return Refused("GetEndOfStreamEventHandle", hr);
    // Taken before the graph runs, so the printed time includes its start.
    DWORD begin = GetTickCount();
    if (FAILED(hr = mms->SetState(STREAMSTATE_RUN))) return Refused("SetState (run)", hr);
    // The wait takes milliseconds: 2.5 seconds become 2500.
    DWORD wait = WaitForSingleObject(end, static_cast<DWORD>(timeoutSeconds * 1000));
    // The unsigned difference stays right when the tick count wraps to zero between the two
    // readings.
    double seconds = (GetTickCount() - begin) / 1000.0;
    // Stops before looking at the outcome, so a timeout also leaves the stream stopped.
    mms->SetState(STREAMSTATE_STOP);
    if (wait != WAIT_OBJECT_0) {
        printf("failed play: no end of stream after %.2f s\n", seconds);
        return 3;
    }
    printf("played %.2f s\n", seconds);
    return 0;
}

}  // namespace

int RunAmstream(const Arguments& args) {
    ClientOptions o;
    std::string error;
    if (!ParseClientOptions(args, L"--seek --default-renderer --timeout", &o, &error)) return UsageError(error);
    CComRef<IAMMultiMediaStream> mms;
    HRESULT hr = CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER, IID_IAMMultiMediaStream,
                                  reinterpret_cast<void**>(mms.Out()));
    if (FAILED(hr)) return Refused("creating the multimedia stream", hr);
    if (FAILED(hr = mms->Initialize(STREAMTYPE_READ, 0, nullptr))) return Refused("Initialize", hr);
    // With the flag the runtime plays the audio through its own renderer; without it the samples
    // are left for AudioReader to pull.
    DWORD flags = o.defaultRenderer ? AMMSF_ADDDEFAULTRENDERER : 0;
    if (FAILED(hr = mms->AddMediaStream(nullptr, &MSPID_PrimaryAudio, flags, nullptr)))
        return Refused("AddMediaStream (audio)", hr);
    hr = mms->OpenFile(o.file.c_str(), 0);
    // Printed before the check, so the output shows the result of a failed open as well.
    printf("open %s\n", HresultText(hr).c_str());
    if (FAILED(hr)) return Refused("IAMMultiMediaStream::OpenFile", hr);
    CComRef<IGraphBuilder> graph;
    if (FAILED(hr = mms->GetFilterGraph(graph.Out()))) return Refused("GetFilterGraph", hr);
    // An empty string means that the chain passed the check; otherwise it holds the message to
    // print.
    std::string fault = PrintChainAndCheck(graph.Get());
    if (!fault.empty()) {
        fprintf(stderr, "flvclient: %s\n", fault.c_str());
        return 3;
    }
    // Playback ends the command here, so the seek option applies only when samples are read.
    if (o.defaultRenderer) return PlayToEnd(mms.Get(), o.timeoutSeconds);
    AudioReader reader;
    if (FAILED(hr = reader.Init(mms.Get()))) return Refused("setting up the audio sample", hr);
    reader.PrintFormat();
    // The stream has to be running before the first Update, or no data would arrive to complete
    // it.
    if (FAILED(hr = mms->SetState(STREAMSTATE_RUN))) return Refused("SetState (run)", hr);
    if (FAILED(hr = reader.ReadToEnd("read"))) return Refused("IStreamSample::Update", hr);
    // A negative value skips the second pass, while 0 reads the file again from its start.
    if (o.seek >= 0) {
        // Adding 0.5 rounds to the nearest unit, since the cast alone would cut a product that
        // falls just below a whole number. A seek to 1.5 seconds gives 15000000.
        hr = mms->Seek(static_cast<STREAM_TIME>(o.seek * kUnitsPerSecond + 0.5));
        if (FAILED(hr)) return Refused("IMultiMediaStream::Seek", hr);
        if (FAILED(hr = reader.ReadToEnd("after-seek"))) return Refused("IStreamSample::Update after the seek", hr);
    }
    mms->SetState(STREAMSTATE_STOP);
    return 0;
}
