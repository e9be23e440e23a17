// Writes the hand-made seed inputs (seed_inputs.h) into the committed corpus:
//
//     make_seeds <tests/fuzz directory>
//
// FLV files go to corpus/scan/ and corpus/filter/, script-data payloads to
// corpus/amf_duration/, codec configs to corpus/codec_config/, Enhanced FLV headers
// and records to corpus/enhanced/, each as seed_<name>.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/fuzz/seed_inputs.h"

namespace {

bool WriteAll(const std::filesystem::path& dir, const std::vector<SeedInput>& seeds) {
    std::filesystem::create_directories(dir);
    for (const SeedInput& seed : seeds) {
        std::ofstream out(dir / ("seed_" + seed.name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        if (!out) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <tests/fuzz directory>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const std::vector<SeedInput> files = FlvSeedFiles();
    const bool ok = WriteAll(root / "corpus" / "scan", files) && WriteAll(root / "corpus" / "filter", files) &&
                    WriteAll(root / "corpus" / "amf_duration", AmfSeedPayloads()) &&
                    WriteAll(root / "corpus" / "codec_config", CodecConfigSeeds()) &&
                    WriteAll(root / "corpus" / "enhanced", EnhancedSeeds()) &&
                    WriteAll(root / "corpus" / "ex_audio", ExAudioSeeds());
    return ok ? 0 : 1;
}
