// The filter's own time for a later seek: positioning a stream through its seek index
// (the walk to the target, then the video back-up to a key frame, as a delivery run
// does it) on a large file, after a first seek has walked it. One iteration is one
// seek of each stream to a random point of the file.
//
//   FLVDMX_BENCH_FILE=big.flv seek_bench     (tools/flvdmx/bench.sh makes the file)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include "flv/file_scan.h"
#include "flv/format_reads.h"
#include "runtime/file_byte_source.h"

namespace {

struct Connection {
    CFileByteSource* source = nullptr;
    CTagLinkTable links;
    FlvFileInfo info{};
    CFlvVideoFormat video;
    CFlvAudioFormat audio;
    CSeekIndex videoIndex;
    CSeekIndex audioIndex;
    CFlvReader reader;  // a delivery run's

    bool Open(const char* path) {
        if (path == nullptr || CFileByteSource::Open(path, &source) != S_OK) return false;
        if (ScanFile(source, {&links, &info, &video, &audio, &videoIndex, &audioIndex}) != S_OK) return false;
        reader.Attach(source, &links);
        reader.SetDataOffset(info.header.dataOffset);
        return true;
    }
    ~Connection() {
        reader.Detach();
        if (source != nullptr) source->Release();
    }

    // What the delivery loop's positioning does for one stream.
    void Position(BYTE type, DWORD targetMs) {
        LONGLONG pos = info.header.dataOffset;
        LONGLONG counter = 0;
        FlvTagHeader header{};
        CSeekIndex& index = type == kFlvTagVideo ? videoIndex : audioIndex;
        if (reader.SeekToTime(type, &pos, &targetMs, &header, &counter, &index) != S_OK) return;
        while (type == kFlvTagVideo && !IsSyncTagAt(reader, pos, header)) {
            if (reader.FindPrevTag(pos, kFlvTagVideo, &header, &pos) != S_OK) break;
        }
        reader.FindNextTag(pos, type, &header, &pos, 0);
        benchmark::DoNotOptimize(pos);
    }
};

void BM_FirstSeekTo90Percent(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Connection c;
        if (!c.Open(std::getenv("FLVDMX_BENCH_FILE"))) {
            state.SkipWithError("set FLVDMX_BENCH_FILE to an FLV file");
            return;
        }
        state.ResumeTiming();
        const DWORD target = static_cast<DWORD>(c.info.durationMs * 9 / 10);
        const LONGLONG before = c.reader.Window().UpstreamReads();
        c.Position(kFlvTagVideo, target);
        c.Position(kFlvTagAudio, target);
        state.counters["reads"] = static_cast<double>(c.reader.Window().UpstreamReads() - before);
    }
}

void BM_LaterSeek(benchmark::State& state) {
    Connection c;
    if (!c.Open(std::getenv("FLVDMX_BENCH_FILE"))) {
        state.SkipWithError("set FLVDMX_BENCH_FILE to an FLV file");
        return;
    }
    const DWORD end = static_cast<DWORD>(c.info.durationMs);
    c.Position(kFlvTagVideo, end);  // the first seek: the index covers the file
    c.Position(kFlvTagAudio, end);
    std::mt19937 random(1);
    const LONGLONG readsBefore = c.reader.Window().UpstreamReads();
    for (auto _ : state) {
        const DWORD target = static_cast<DWORD>(random() % (end + 1));
        c.Position(kFlvTagVideo, target);
        c.Position(kFlvTagAudio, target);
    }
    state.counters["reads_per_seek"] =
        static_cast<double>(c.reader.Window().UpstreamReads() - readsBefore) / static_cast<double>(state.iterations());
    state.counters["index_entries"] = static_cast<double>(c.videoIndex.Entries() + c.audioIndex.Entries());
    state.counters["index_bytes"] =
        static_cast<double>((c.videoIndex.Entries() + c.audioIndex.Entries()) * sizeof(FlvIndexEntry));
}

BENCHMARK(BM_FirstSeekTo90Percent)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LaterSeek)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
