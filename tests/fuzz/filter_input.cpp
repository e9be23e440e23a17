// The whole-filter target.
#include "tests/fuzz/filter_run.h"
#include "tests/fuzz/fuzz_inputs.h"

// Runs the filter once over a copy of the input with default options; empty means passed.
std::string RunFilterInput(const uint8_t* data, size_t size) {
    return RunFilterOnce(std::vector<BYTE>(data, data + size), FilterRunOptions{}).failure;
}
