/*
 * Checks the conversion of seconds with a table of texts, and the parser with whole command lines
 * passed through the Parse helper. Good lines must return nothing and leave their values in
 * Options, with absent options staying empty. Bad lines must return kExitUsage and print something
 * to stderr.
 */
#include "tools/flvdmx/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// ticks matters only in rows where ok is true.
struct SecondsCase {
    const char* text;
    bool ok;
    REFERENCE_TIME ticks;
};

TEST(ParseSecondsTest, RoundsToHundredNanosecondsAndRefusesWhatIsNotATime) {
    const SecondsCase cases[] = {
        {"0", true, 0},          {"12.5", true, 125000000},
        {"0.0000001", true, 1},  {"0.00000005", true, 1},  // half a unit rounds up
        {"0.00000004", true, 0}, {"1800", true, 18000000000LL},
        {"", false, 0},          {"-1", false, 0},
        {"+1", false, 0},        {"1s", false, 0},
        {"nan", false, 0},       {"inf", false, 0},
        {"1e300", false, 0},
    };
    for (const SecondsCase& c : cases) {
        // No row expects -7, so a call that reports success without writing ticks fails the test.
        REFERENCE_TIME ticks = -7;
        EXPECT_EQ(ParseSeconds(c.text, &ticks), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ticks, c.ticks) << c.text;
        }
    }
}

// Puts the program name in front, since the parser takes argv[0] as that and not as an argument.
std::optional<int> Parse(std::vector<const char*> args, Options* options) {
    args.insert(args.begin(), "flvdmx");
    return ParseOptions(static_cast<int>(args.size()), args.data(), options);
}

TEST(ParseOptionsTest, PacketsOptionsBecomeValues) {
    Options o;
    ASSERT_EQ(Parse({"packets", "f.flv", "--json", "--hash", "--start", "1.5", "--stop", "2", "--rate", "0.5", "--pin",
                     "Audio"},
                    &o),
              std::nullopt);
    EXPECT_EQ(o.command, Command::Packets);
    EXPECT_EQ(o.packets.file, "f.flv");
    EXPECT_TRUE(o.packets.json);
    EXPECT_TRUE(o.packets.hash);
    // 1.5 s times 10,000,000 units. An empty optional equals no value, so this also proves that
    // the option was set.
    EXPECT_EQ(o.packets.start, 15000000);
    EXPECT_EQ(o.packets.stop, 20000000);
    EXPECT_EQ(o.packets.rate, 0.5);
    EXPECT_EQ(o.packets.pin, "Audio");
}

TEST(ParseOptionsTest, AbsentPositionsStayTheFiltersOwn) {
    Options o;
    ASSERT_EQ(Parse({"packets", "f.flv"}, &o), std::nullopt);
    EXPECT_FALSE(o.packets.start.has_value());
    EXPECT_FALSE(o.packets.stop.has_value());
    EXPECT_FALSE(o.packets.rate.has_value());
}

TEST(ParseOptionsTest, BadCommandLinesAreUsageErrors) {
    // The rows fail at different stages: an unknown subcommand or option stops in CLI11, while a
    // zero rate, a stop before the start, or extract without an output is caught by the checks
    // after parsing.
    const std::vector<std::vector<const char*>> bad = {
        {},
        {"play", "f.flv"},
        {"info"},
        {"info", "f.flv", "--bogus"},
        {"packets", "f.flv", "--rate", "0"},
        {"packets", "f.flv", "--rate", "-2"},
        {"packets", "f.flv", "--rate", "fast"},
        {"packets", "f.flv", "--start", "3", "--stop", "2"},
        {"packets", "f.flv", "--start", "-1"},
        {"extract", "f.flv"},
    };
    for (const auto& args : bad) {
        // Fresh for each row, so that no command or value carries over.
        Options o;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Parse(args, &o), std::optional<int>(kExitUsage)) << (args.empty() ? "(none)" : args[0]);
        EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    }
}

}  // namespace
