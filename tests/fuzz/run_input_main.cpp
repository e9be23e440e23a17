// Runs one input file through a fuzz entry function once, outside libFuzzer, in
// any build: for reproducing a finding and for measuring time and memory on large
// hostile files (/usr/bin/time -v, perf stat).
//
//     run_input [-f] <amf_duration|scan|filter> <file>
//
// -f serves the file through the file byte source instead of the memory source
// (scan and filter only), so that the memory source's copy and read log do not
// count in a measurement.
// Exit status 0 when every invariant held, 1 with the broken one on stderr.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/file_byte_source.h"
#include "tests/fuzz/filter_run.h"
#include "tests/fuzz/fuzz_inputs.h"

namespace {

using FuzzEntry = std::string (*)(const uint8_t*, size_t);

FuzzEntry EntryNamed(const char* name) {
    if (std::strcmp(name, "amf_duration") == 0) return RunAmfDurationInput;
    if (std::strcmp(name, "scan") == 0) return RunScanInput;
    if (std::strcmp(name, "filter") == 0) return RunFilterInput;
    if (std::strcmp(name, "ex_audio") == 0) return RunExAudioInput;
    return nullptr;
}

// The scan or filter entry over the file source.
std::string RunOnFile(const char* target, const char* path) {
    CFileByteSource* source = nullptr;
    if (CFileByteSource::Open(path, &source) != S_OK) return "cannot open the file";
    std::string failure = "no such target over the file source";
    if (std::strcmp(target, "scan") == 0) failure = RunScanOnReader(source);
    if (std::strcmp(target, "filter") == 0) {
        FilterRunOptions options;
        options.phaseTimeoutMs = 30 * 60 * 1000;  // large files play long
        const FilterRunReport report = RunFilterOnReader(source, options);
        std::fprintf(stderr, "connect 0x%08X, %zu output pins, %zu samples, %zu error reports\n",
                     static_cast<unsigned>(report.connect), report.outputPins, report.samples, report.aborts.size());
        failure = report.failure;
    }
    source->Release();
    return failure;
}

std::string RunInMemory(FuzzEntry entry, const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return entry(bytes.data(), bytes.size());
}

// The peak virtual size and peak resident size of this process, from Linux's
// /proc/self/status (empty elsewhere): buffers that are allocated but never
// written count in the first only.
std::string PeakMemory() {
    std::ifstream status("/proc/self/status");
    std::string line;
    std::string peaks;
    while (std::getline(status, line)) {
        if (line.rfind("VmPeak:", 0) == 0 || line.rfind("VmHWM:", 0) == 0) peaks += line + "  ";
    }
    return peaks;
}

}  // namespace

int main(int argc, char** argv) {
    const bool fileSource = argc == 4 && std::strcmp(argv[1], "-f") == 0;
    const int first = fileSource ? 2 : 1;
    FuzzEntry entry = argc == first + 2 ? EntryNamed(argv[first]) : nullptr;
    if (entry == nullptr) {
        std::fprintf(stderr, "usage: run_input [-f] <amf_duration|scan|filter> <file>\n");
        return 2;
    }
    const std::string failure =
        fileSource ? RunOnFile(argv[first], argv[first + 1]) : RunInMemory(entry, argv[first + 1]);
    std::fprintf(stderr, "%s\n", PeakMemory().c_str());
    if (failure.empty()) return 0;
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
}
