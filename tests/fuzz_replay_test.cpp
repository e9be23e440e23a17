// Every committed corpus and regression input of the fuzz targets, run through the
// same entry functions as the libFuzzer programs, in every build: an input that once
// found a fault keeps guarding its fix.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_inputs.h"

namespace {

namespace fs = std::filesystem;

using FuzzEntry = std::string (*)(const uint8_t*, size_t);

struct FuzzTarget {
    const char* name;  // the directory under corpus/ and regressions/
    FuzzEntry entry;
};

std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files of tests/fuzz/<set>/<target>/, in name order.
std::vector<fs::path> Inputs(const char* set, const char* target) {
    std::vector<fs::path> files;
    const fs::path dir = fs::path(FLVDMX_FUZZ_DIR) / set / target;
    if (!fs::is_directory(dir)) return files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzReplay : public ::testing::TestWithParam<FuzzTarget> {};

// An empty or missing folder fails: a replay that finds nothing to run proves nothing.
void Replay(const FuzzTarget& target, const char* set) {
    const std::vector<fs::path> files = Inputs(set, target.name);
    ASSERT_FALSE(files.empty()) << "no inputs in " << set << "/" << target.name;
    for (const fs::path& file : files) {
        const std::vector<uint8_t> bytes = ReadAll(file);
        EXPECT_EQ(target.entry(bytes.data(), bytes.size()), "") << file;
    }
}

TEST_P(FuzzReplay, RegressionInputsHoldEveryInvariant) { Replay(GetParam(), "regressions"); }

TEST_P(FuzzReplay, CorpusInputsHoldEveryInvariant) { Replay(GetParam(), "corpus"); }

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay,
                         ::testing::Values(FuzzTarget{"amf_duration", RunAmfDurationInput},
                                           FuzzTarget{"scan", RunScanInput}, FuzzTarget{"filter", RunFilterInput},
                                           FuzzTarget{"codec_config", RunCodecConfigInput},
                                           FuzzTarget{"enhanced", RunEnhancedInput},
                                           FuzzTarget{"ex_audio", RunExAudioInput}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
