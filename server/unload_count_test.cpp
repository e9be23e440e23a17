// DllCanUnloadNow through the life of a connected filter: an output pin that someone
// still holds after the graph is gone keeps the library loaded.
#include "server/entry_points.h"
#include "tests/filter_support/dmx_graph.h"

#include <gtest/gtest.h>

namespace {

TEST(UnloadCountTest, AHeldOutputPinKeepsTheLibraryLoadedAfterTheGraphIsGone) {
    ASSERT_EQ(DllCanUnloadNow(), S_OK);
    FlvPlan plan;
    plan.videoTags = 3;
    plan.audioTags = 3;
    IPin* held = nullptr;
    {
        CDmxGraph g(BuildFlv(plan));
        ASSERT_EQ(g.Connect(), S_OK);
        IEnumPins* pins = nullptr;
        ASSERT_EQ(g.dmxFilter->EnumPins(&pins), S_OK);
        IPin* pin = nullptr;
        while (held == nullptr && pins->Next(1, &pin, nullptr) == S_OK) {
            if (DmxPinName(pin) == L"Audio")
                held = pin;
            else
                pin->Release();
        }
        pins->Release();
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "the held pin is an object of the library";
    EXPECT_EQ(held->Release(), 0u);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace
