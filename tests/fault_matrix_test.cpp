// Every committed sample file (the crafted Enhanced FLV ones too), cut short and with failing reads: connecting and
// playing must end with one of the results the filter documents, and never crash,
// hang (every phase of a run has a time-out that fails it) or leak (every object of
// the library, reader reference and sample comes back; see filter_run.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/fuzz/filter_run.h"
#include "tests/fuzz/fuzz_inputs.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;

std::vector<fs::path> SampleFiles() {
    std::vector<fs::path> files;
    for (const fs::path& dir : {fs::path(FLVDMX_MEDIA_DIR), fs::path(FLVDMX_MEDIA_DIR) / "crafted"}) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().extension() == ".flv") files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The tag positions of a well-formed file, walked by the data sizes.
std::vector<size_t> TagPositions(const Bytes& file) {
    std::vector<size_t> positions;
    size_t pos = (size_t{file[5]} << 24) | (size_t{file[6]} << 16) | (size_t{file[7]} << 8) | file[8];
    while (pos + 15 <= file.size()) {
        positions.push_back(pos);
        pos += 15 + ((size_t{file[pos + 5]} << 16) | (size_t{file[pos + 6]} << 8) | file[pos + 7]);
    }
    return positions;
}

// At most count values of all, evenly spread, the first and last included.
template <typename T>
std::vector<T> Spread(const std::vector<T>& all, size_t count) {
    if (all.size() <= count) return all;
    std::vector<T> some;
    for (size_t i = 0; i < count; ++i) some.push_back(all[i * (all.size() - 1) / (count - 1)]);
    return some;
}

class FaultMatrix : public ::testing::TestWithParam<fs::path> {
protected:
    void SetUp() override {
        file_ = ReadAll(GetParam());
        ASSERT_GT(file_.size(), 2048u);
    }

    // A whole-filter run; its failure text names the case.
    void ExpectSound(const Bytes& bytes, const FilterRunOptions& options, const std::string& what) {
        const FilterRunReport report = RunFilterOnce(bytes, options);
        EXPECT_EQ("", report.failure) << what;
        connects_.insert(report.connect);
    }

    Bytes Prefix(size_t length) const { return Bytes(file_.begin(), file_.begin() + length); }

    Bytes file_;
    std::set<HRESULT> connects_;  // what the cases ended with, to see that they differ
};

TEST_P(FaultMatrix, CutAtTagBoundariesAndInsideTagHeaders) {
    const std::vector<size_t> positions = TagPositions(file_);
    ASSERT_GT(positions.size(), 10u);
    for (size_t pos : Spread(positions, 24)) {
        ExpectSound(Prefix(pos), {}, "cut at the tag at " + std::to_string(pos));
        ExpectSound(Prefix(pos + 9), {}, "cut inside the header of the tag at " + std::to_string(pos));
        ExpectSound(Prefix(pos + 16), {}, "cut after the first payload byte of the tag at " + std::to_string(pos));
    }
    EXPECT_TRUE(connects_.count(S_OK));
}

// Every cut inside the first 2 KB (the header, the metadata and the first codec
// headers): through the scan and the tag navigation at each byte, through the
// whole filter at a spread of them.
TEST_P(FaultMatrix, CutAtEveryByteOfTheFirstTags) {
    for (size_t length = 0; length <= 2048; ++length) {
        const Bytes cut = Prefix(length);
        EXPECT_EQ("", RunScanInput(cut.data(), cut.size())) << "scan of the first " << length << " bytes";
    }
    for (size_t length = 0; length <= 2048; length += 61) {
        ExpectSound(Prefix(length), {}, "the first " + std::to_string(length) + " bytes");
    }
    EXPECT_TRUE(connects_.count(VFW_E_INVALID_FILE_FORMAT));
}

// The k-th SyncRead fails: each of the first reads (the window's first blocks and
// the reads it passes on), then a spread of the later ones. A failed block read is
// asked again for the bytes needed alone, so most of these runs end as clean ones.
TEST_P(FaultMatrix, AFailingReadAtEachCall) {
    const FilterRunReport clean = RunFilterOnce(file_, {});
    ASSERT_EQ("", clean.failure);
    ASSERT_EQ(S_OK, clean.connect);
    ASSERT_GT(clean.samples, 0u);
    std::vector<LONG> calls;
    for (LONG k = 1; k <= clean.reads; ++k) calls.push_back(k);
    std::vector<LONG> chosen(calls.begin(), calls.begin() + std::min<LONG>(40, clean.reads));
    for (LONG k : Spread(calls, 30)) chosen.push_back(k);
    for (LONG k : chosen) {
        FilterRunOptions options;
        options.failCall = k;
        options.failResult = k % 2 ? E_FAIL : HRESULT(0x8007001E);  // ERROR_READ_FAULT
        ExpectSound(file_, options, "read " + std::to_string(k) + " fails");
    }
    EXPECT_TRUE(connects_.count(S_OK));
}

// A fault at one field of the file: the header, and the first bytes of a spread of
// tags (back-pointer, type, payload's first byte). Every read that touches it fails,
// so the failure meets the field whichever read needs it.
TEST_P(FaultMatrix, AFaultAtEachField) {
    const std::vector<size_t> positions = TagPositions(file_);
    std::vector<size_t> tags(positions.begin(), positions.begin() + std::min<size_t>(8, positions.size()));
    for (size_t pos : Spread(positions, 30)) tags.push_back(pos);
    std::vector<LONGLONG> offsets = {0, 3, 4, 5};
    for (size_t pos : tags) {
        for (LONGLONG at : {0, 4, 5, 15}) offsets.push_back(static_cast<LONGLONG>(pos) + at);
    }
    for (LONGLONG at : offsets) {
        FilterRunOptions options;
        options.failBegin = at;
        options.failEnd = at + 1;
        options.failResult = at % 2 ? E_FAIL : HRESULT(0x8007001E);  // ERROR_READ_FAULT
        ExpectSound(file_, options, "a fault at byte " + std::to_string(at));
    }
    if (file_[4] & 0x04) {  // the header says audio: passed on by the audio format
        EXPECT_TRUE(connects_.count(E_FAIL) || connects_.count(HRESULT(0x8007001E)));
    }
    EXPECT_TRUE(connects_.count(VFW_E_INVALID_FILE_FORMAT));
    EXPECT_TRUE(connects_.count(S_OK));
}

INSTANTIATE_TEST_SUITE_P(Samples, FaultMatrix, ::testing::ValuesIn(SampleFiles()),
                         [](const auto& info) { return info.param.stem().string(); });

}  // namespace
