// The system's allocator (CLSID_MemoryAllocator), which our pins fall back to, against
// the allocator contract. Only the Windows test build runs it: there it is the
// system's own (Wine's, in the Wine stage), whose answers the contract states.
// Natively CLSID_MemoryAllocator is platform/native's, whose test program runs the
// contract itself.
#include <gtest/gtest.h>

#include "tests/support/allocator_contract.h"

#ifdef _WIN32
namespace {

struct SystemAllocator {
    static constexpr bool kSystemUnderWine = true;
    static IMemAllocator* New() {
        IMemAllocator* a = nullptr;
        const HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                            reinterpret_cast<void**>(&a));
        return SUCCEEDED(hr) ? a : nullptr;
    }
};

}  // namespace

namespace dmxtest {
INSTANTIATE_TYPED_TEST_SUITE_P(System, AllocatorContract, SystemAllocator);
}  // namespace dmxtest
#endif
