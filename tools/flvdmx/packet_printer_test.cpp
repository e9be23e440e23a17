/*
 * Checks the printer by letting it write to a temporary file and reading that file back. One test
 * parses JSON lines and compares whole objects, one looks for columns in a text line, and one
 * reads the file between calls to see when gathered sample lines reach it. The tests register
 * their pins first, since the later calls take the index AddPin returns.
 */
#include "tools/flvdmx/packet_printer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <sstream>

namespace {

// Returns the whole file and not just what is new: each read starts at the beginning, so a later
// result contains the earlier one.
std::string Captured(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fseek(f, 0, SEEK_END);  // the printer may write on after a look
    return text;
}

TEST(PacketPrinterTest, JsonLinesCarryTheContractFields) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    CPacketPrinter printer(f, true, true);
    const int video = printer.AddPin("Video");
    printer.NewSegment(video, 0, 125000000, 1.0);
    const BYTE abc[] = {'a', 'b', 'c'};
    SampleLine s;
    s.n = 0;
    s.hasTime = true;
    s.start = -400000;
    s.stop = 0;
    s.size = 3;
    s.sync = true;
    s.discontinuity = true;
    s.preroll = true;
    s.data = abc;
    printer.Sample(video, s);
    // Pushes the gathered sample line out ahead of its own, so this test needs no Flush before it
    // reads the file.
    printer.EndOfStream(video);
    printer.ErrorAbort(VFW_E_INVALID_FILE_FORMAT);

    std::istringstream lines(Captured(f));
    std::fclose(f);
    std::vector<nlohmann::json> j;
    for (std::string line; std::getline(lines, line);) j.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(j.size(), 4u);
    EXPECT_EQ(j[0], nlohmann::json::parse(
                        R"({"pin": "Video", "event": "new_segment", "start": 0, "stop": 125000000, "rate": 1.0})"));
    // The comparison above takes 1 and 1.0 as equal numbers, so the written form of the rate needs
    // a check of its own.
    EXPECT_TRUE(j[0]["rate"].is_number_float());
    EXPECT_EQ(j[1], nlohmann::json::parse(R"({"pin": "Video", "n": 0, "start": -400000, "stop": 0, "size": 3,
        "sync": true, "discontinuity": true, "preroll": true,
        "sha256": "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"})"));
    EXPECT_EQ(j[2], nlohmann::json::parse(R"({"pin": "Video", "event": "end_of_stream"})"));
    EXPECT_EQ(j[3], nlohmann::json::parse(R"({"event": "error_abort", "hr": "0x8004022F"})"));
}

TEST(PacketPrinterTest, TextLinesShowSecondsAndOmitTheHashUnasked) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    CPacketPrinter printer(f, false, false);
    const int audio = printer.AddPin("Audio");
    SampleLine s;
    s.n = 12;
    s.hasTime = true;
    s.start = 261224;
    s.stop = 522448;
    s.size = 417;
    s.sync = true;
    printer.Sample(audio, s);
    // One line is far below the 8192 bytes that would push it out, so without this call the file
    // would still be empty.
    printer.Flush();
    const std::string text = Captured(f);
    std::fclose(f);
    EXPECT_NE(text.find("Audio"), std::string::npos);
    // 261224 units of 100 ns are 0.0261224 s; the blanks on both sides ensure that no further
    // digits follow.
    EXPECT_NE(text.find(" 0.0261224 "), std::string::npos);
    EXPECT_NE(text.find(" 0.0522448 "), std::string::npos);
    EXPECT_NE(text.find(" 417 "), std::string::npos);
    EXPECT_EQ(text.find("disc"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

// Sample lines wait in their pin's buffer; the pin's end of stream writes its own
// out, and an error abort writes every pin's before its line.
TEST(PacketPrinterTest, GatheredLinesKeepTheirOrderAroundEvents) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    CPacketPrinter printer(f, false, false);
    const int video = printer.AddPin("Video");
    const int audio = printer.AddPin("Audio");
    SampleLine s;
    s.size = 1;
    printer.Sample(video, s);
    printer.Sample(audio, s);
    EXPECT_EQ("", Captured(f));
    printer.EndOfStream(audio);
    const std::string afterEnd = Captured(f);
    EXPECT_EQ(0u, afterEnd.find("Audio "));
    EXPECT_EQ(std::string::npos, afterEnd.find("Video"));
    EXPECT_NE(std::string::npos, afterEnd.find("Audio  end of stream\n"));
    printer.ErrorAbort(E_FAIL);
    const std::string all = Captured(f);
    std::fclose(f);
    // A missing Video line fails here too, since npos is not less than the position of the abort
    // line.
    EXPECT_LT(all.find("Video "), all.find("error abort"));
    EXPECT_EQ(all.size(), all.find("error abort 0x80004005\n") + std::string("error abort 0x80004005\n").size());
}

}  // namespace
