// Throughput of `flvdmx packets` with its output thrown away, beside ffmpeg's stream
// copy of the same file in the same run, and the time `flvdmx info` takes. Each
// iteration runs the program once, so the figures include process start-up.
//
//   FLVDMX_BENCH_FILE=big.flv flvdmx_bench      (tools/flvdmx/bench.sh makes the file)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string BenchFile() {
    const char* file = std::getenv("FLVDMX_BENCH_FILE");
    return file != nullptr ? file : "";
}

long long FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Runs the program with stdout and stderr on /dev/null; its exit status.
int Run(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// countBytes: report the file's size per run as throughput (the streaming runs).
void RunProgram(benchmark::State& state, const std::vector<std::string>& args, bool countBytes = true) {
    const std::string file = BenchFile();
    const long long size = FileSize(file);
    if (size < 0) {
        state.SkipWithError("set FLVDMX_BENCH_FILE to an FLV file");
        return;
    }
    for (auto _ : state) {
        if (Run(args) != 0) {
            state.SkipWithError("the program failed");
            return;
        }
    }
    if (countBytes) state.SetBytesProcessed(state.iterations() * size);
}

void BM_FlvdmxPackets(benchmark::State& state) { RunProgram(state, {FLVDMX_EXE, "packets", BenchFile()}); }
void BM_FlvdmxPacketsJson(benchmark::State& state) {
    RunProgram(state, {FLVDMX_EXE, "packets", BenchFile(), "--json"});
}
void BM_FfmpegStreamCopy(benchmark::State& state) {
    RunProgram(state,
               {"ffmpeg", "-v", "error", "-nostdin", "-i", BenchFile(), "-map", "0", "-c", "copy", "-f", "null", "-"});
}
void BM_FlvdmxInfo(benchmark::State& state) { RunProgram(state, {FLVDMX_EXE, "info", BenchFile(), "--json"}, false); }

BENCHMARK(BM_FlvdmxPackets)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FlvdmxPacketsJson)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FfmpegStreamCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FlvdmxInfo)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
