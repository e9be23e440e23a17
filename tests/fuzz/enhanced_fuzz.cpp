// libFuzzer program over RunEnhancedInput (tests/fuzz/fuzz_inputs.h).
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_inputs.h"

// Hands the input's failure text to AbortOnFuzzFailure; returning 0 lets libFuzzer keep the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AbortOnFuzzFailure(RunEnhancedInput(data, size));
    return 0;
}
