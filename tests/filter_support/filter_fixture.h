// The fixture of the filter base's tests: the test filter with its input connected to
// a memory byte source.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "com/live_objects.h"
#include "com/media_type.h"
#include "runtime/memory_byte_source.h"
#include "tests/filter_support/downstream_pin.h"
#include "tests/filter_support/test_dmx.h"
#include "tests/filter_support/upstream_pin.h"
#include "tests/support/test_format.h"

namespace dmxtest {

// The test filter (one reference, the fixture's), its input pin connected to a
// memory byte source, and `outputs` reserved output slots linked to a test format.
class FilterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        liveObjects = DmxLiveObjectCount();
        filter = new CTestDmx();
        filter->AddRef();
        ASSERT_EQ(S_OK, CMemoryByteSource::Create(std::vector<BYTE>(64, 0), &source));
        upstream = new CUpstreamPin(source);
    }
    void TearDown() override {
        if (filter != nullptr) {
            filter->Stop();
            EXPECT_EQ(0u, filter->Release());
        }
        upstream->Release();
        EXPECT_EQ(1, source->References());
        source->Release();
        // Every object of the library is gone: DllCanUnloadNow could say yes.
        EXPECT_EQ(liveObjects, DmxLiveObjectCount());
    }

    IPin* InputPin() { return filter->PinAt(0); }
    // References to the byte source beyond the fixture's and the upstream pin's.
    LONG ExtraReaderRefs() const { return source->References() - 2; }
    HRESULT ConnectInput() {
        CDmxMediaType mt;
        StreamType(&mt);
        return InputPin()->ReceiveConnection(upstream, &mt);
    }
    // Reserves an output slot, links it to the format and returns the pin.
    CTestOutputPin* AddOutput() {
        EXPECT_EQ(S_OK, filter->AddOutputPin());
        CTestOutputPin* pin = filter->Output(filter->GetOutputPinCount() - 1);
        if (pin != nullptr) pin->SetStreamFormat(&format);
        return pin;
    }
    // A downstream pin connected to output pin `pin`.
    CDownstreamPin* ConnectOutput(CTestOutputPin* pin) {
        auto* down = new CDownstreamPin();
        EXPECT_EQ(S_OK, pin->Connect(down, nullptr));
        return down;
    }

    LONG liveObjects = 0;
    CTestDmx* filter = nullptr;
    CMemoryByteSource* source = nullptr;
    CUpstreamPin* upstream = nullptr;
    CTestFormat format;
};

}  // namespace dmxtest
