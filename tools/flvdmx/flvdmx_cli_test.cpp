// The tool as users and scripts run it: the built executable on committed samples
// and on small files made here, checked against the output contract and, where
// ffmpeg is installed, against its packet list and stream copies.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/support/ex_tag_writer.h"
#include "tests/support/flv_writer.h"
#include "tools/flvdmx/sha256_digest.h"

namespace {

using Json = nlohmann::json;

// What RunProgram brings back from one finished child process. Both streams are held whole, so a
// test can put r.err into its failure message whichever check fails.
struct RunResult {
    int exitCode = -1;  // -1: killed by a signal or timed out
    std::string out;
    std::string err;
};

// Reads the whole file as raw bytes. A path that cannot be opened gives an empty string and no
// error, so a comparison of two files read this way also needs a check that the data is not empty.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary mode keeps the bytes as given, and opening the stream truncates an existing file, so a
// name may be written again within a test.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Names of this test process's own: CTest runs the tests of this file in parallel.
std::string Temp(const std::string& name) {
    // No separator is added between the directory and the name: TempDir() is taken to end with
    // one. The process id keeps parallel test processes apart, and the caller's name keeps files
    // within one process apart.
    return testing::TempDir() + "flvdmx_cli_" + std::to_string(getpid()) + "_" + name;
}

// Runs program with args, stdout and stderr to files; kills it after 60 s.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    // Numbers the runs of this process, so each call gets its own pair of output files: the first
    // uses "out1" and "out1.err", the second "out2" and "out2.err".
    static int counter = 0;
    const std::string outPath = Temp("out" + std::to_string(++counter));
    const std::string errPath = outPath + ".err";
    const pid_t pid = fork();
    // The child's branch. It ends in execvp or _exit, so the child does not return into the test
    // framework and run the remaining tests a second time.
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Stdout and stderr go to files rather than pipes. The parent just polls for the exit, and
        // a child writing into a pipe that nobody reads would block once the pipe is full.
        dup2(out, 1);
        dup2(err, 2);
        // argv[0] is the program itself, then the arguments. execvp takes pointers to non-const
        // char but does not change the strings, which is what makes the casts acceptable.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        // execvp finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        // A name without a slash, such as "ffmpeg", is looked up in PATH; a name with a slash is
        // used as a path.
        execvp(program.c_str(), argv.data());
        // Reached if execvp fails. _exit skips the exit handlers and the stdio buffers that fork
        // copied from the test process, which exit would run and flush a second time. 127 is the
        // code a shell gives for a command it cannot find.
        _exit(127);
    }
    RunResult result;
    int status = 0;
    // The steady clock does not jump when the system time is set, so the limit holds whatever
    // happens to the wall clock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With WNOHANG, waitpid returns 0 while the child still runs. Once the child has ended it
    // returns the pid, fills status and reaps the child, which ends the loop.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // This wait blocks until the killed child is reaped. It also puts the signal into
            // status, so WIFEXITED is false below and exitCode keeps its -1.
            waitpid(pid, &status, 0);
            ADD_FAILURE() << program << " timed out";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    // Read after the child has ended, so the files hold everything it wrote. After a timeout they
    // hold what it had written up to then, which can help to explain the hang.
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return result;
}

RunResult Flvdmx(const std::vector<std::string>& args) { return RunProgram(FLVDMX_EXE, args); }

bool HaveProgram(const char* name) {
    // system() runs the line in a shell, where "command -v" succeeds if the name can be run. The
    // name goes into the line unquoted, so it must be a plain program name.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Takes a C string, so callers that build a name from parts pass the c_str() of a temporary; that
// is fine because the returned path is a string of its own.
std::string Sample(const char* name) { return std::string(FLVDMX_MEDIA_DIR) + "/" + name; }
const std::string kH263Mp3 = Sample("h263_mp3.flv");

// Parses text holding one JSON object per line. A line that does not parse, an empty one included,
// records a failure and is left out, so the result can be shorter than the text and later indexes
// shift.
std::vector<Json> JsonLines(const std::string& text) {
    std::vector<Json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        EXPECT_NO_THROW(lines.push_back(Json::parse(line))) << line;
    }
    return lines;
}

// The lines of one pin, in order.
std::map<std::string, std::vector<Json>> ByPin(const std::vector<Json>& lines) {
    std::map<std::string, std::vector<Json>> pins;
    for (const Json& j : lines) {
        // Lines without a "pin" field, such as the error_abort event, are dropped here; a test
        // that looks for them must use the list from JsonLines. The map sorts by name, so loops
        // visit "Audio" before "Video".
        if (j.contains("pin")) pins[j["pin"].get<std::string>()].push_back(j);
    }
    return pins;
}

// The stream rules every pin's lines keep: one new segment first, samples numbered
// from 0 with the contract's fields, one end of stream last.
void ExpectWellFormedPin(const std::string& name, const std::vector<Json>& lines, bool hashed) {
    // The least a pin may have is its segment and its end of stream, so a pin without samples
    // passes here. A test that needs samples must ask for them itself. The ASSERT leaves this
    // function and not the test that called it.
    ASSERT_GE(lines.size(), 2u) << name;
    // value() returns the empty string for a line without "event", so a sample in this place fails
    // the comparison instead of throwing.
    EXPECT_EQ(lines.front().value("event", ""), "new_segment") << name;
    EXPECT_EQ(lines.back().value("event", ""), "end_of_stream") << name;
    const std::regex hex64("[0-9a-f]{64}");
    // Walks the lines between the first and the last. With 5 lines, i runs from 1 to 3 and the
    // samples must be numbered 0 to 2, hence i - 1 below.
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        const Json& s = lines[i];
        ASSERT_FALSE(s.contains("event")) << name << " line " << i << ": " << s;
        EXPECT_EQ(s["n"], i - 1) << name;
        for (const char* field : {"start", "stop", "size"})
            EXPECT_TRUE(s[field].is_number_integer()) << name << " " << field;
        for (const char* field : {"sync", "discontinuity", "preroll"})
            EXPECT_TRUE(s[field].is_boolean()) << name << " " << field;
        // The first sample after the new segment carries the discontinuity flag, and no later one
        // may.
        EXPECT_EQ(s["discontinuity"], i == 1) << name;
        // Checked in both directions: without --hash the field must be absent, not merely empty.
        EXPECT_EQ(s.contains("sha256"), hashed);
        // The digest must be exactly 64 lower-case hex digits, since regex_match tests the whole
        // string. The reference lists are compared as text, so the letter case matters.
        if (hashed) {
            EXPECT_TRUE(std::regex_match(s["sha256"].get<std::string>(), hex64));
        }
    }
}

// Checks the JSON report on a file with two playable streams: the fields of the file first, then
// those of each pin, then the relations between fields, such as buffer count against sample size.
TEST(FlvdmxInfoTest, JsonReportsBothPinsWithTheirTypesAndBuffers) {
    const RunResult r = Flvdmx({"info", kH263Mp3, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json j = Json::parse(r.out);
    EXPECT_EQ(j["file"], kH263Mp3);
    EXPECT_EQ(j["result"], "0x00000000");
    EXPECT_GT(j["duration"].get<long long>(), 0);
    // An FLV header takes 9 bytes, and its own data offset field counts from the start of the
    // file; the 4-byte previous tag size that follows the header is not included.
    EXPECT_EQ(j["data_offset"], 9);
    EXPECT_GT(j["avg_time_per_frame"].get<long long>(), 0);
    EXPECT_EQ(j["links"], 0);
    ASSERT_EQ(j["pins"].size(), 2u);

    // GUIDs are printed in braces with upper-case hex digits, and scripts may compare them as
    // text, so the pattern takes no lower-case letters.
    const std::regex guid("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
    const Json& video = j["pins"][0];
    const Json& audio = j["pins"][1];
    EXPECT_EQ(video["name"], "Video");
    EXPECT_EQ(video["number"], 1);
    EXPECT_EQ(audio["name"], "Audio");
    EXPECT_EQ(audio["number"], 2);
    EXPECT_EQ(video["major_type"], "{73646976-0000-0010-8000-00AA00389B71}");
    // The first group is the FourCC read as a little-endian number: bytes 53 32 36 33 are "S263",
    // the same code that the compression field gives as text.
    EXPECT_EQ(video["subtype"], "{33363253-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(video["format_type"], "{05589F80-C356-11CE-BF01-00AA0055595A}");
    EXPECT_EQ(video["video"]["compression"], "S263");
    EXPECT_EQ(video["video"]["avg_time_per_frame"], j["avg_time_per_frame"]);
    EXPECT_EQ(audio["major_type"], "{73647561-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(audio["audio"]["format_tag"], 85);
    for (const Json& pin : j["pins"]) {
        for (const char* field : {"major_type", "subtype", "format_type"})
            EXPECT_TRUE(std::regex_match(pin[field].get<std::string>(), guid)) << pin[field];
        const long long maxSize = pin["max_sample_size"];
        EXPECT_GT(maxSize, 0);
        EXPECT_EQ(pin["buffers"]["size"], maxSize);
        const long long count = pin["buffers"]["count"];
        // As many buffers as fit into 128 MiB, but at least 2 and at most 32. A largest sample of
        // 1 MiB would allow 128 and gets 32; one of 16 MiB gets 8; one of 100 MiB would allow 1
        // and gets 2. The long long literals give min and max arguments of one type.
        EXPECT_EQ(count, std::min(32LL, std::max(2LL, 134217728LL / maxSize)));
        EXPECT_TRUE(std::regex_match(pin["format_bytes"].get<std::string>(), std::regex("([0-9A-F]{2})+")));
    }
    // The block is printed as two hex digits per byte, so 88 bytes make 176 characters.
    EXPECT_EQ(video["format_bytes"].get<std::string>().size(), 2 * 88u);
    // A WAVEFORMATEX takes 18 bytes and is followed by cb_size bytes of its own extra data, so the
    // length has to agree with the size the block itself states.
    EXPECT_EQ(audio["format_bytes"].get<std::string>().size(), 2 * (18u + audio["audio"]["cb_size"].get<size_t>()));
}

// Pin numbers count the pins that exist, not the streams in the file: audio is number 2 beside a
// video pin, but number 1 here, where the video stream gets none.
TEST(FlvdmxInfoTest, ScreenVideoGetsNoPinSoAudioIsPinOne) {
    const RunResult r = Flvdmx({"info", Sample("screen_pcm.flv"), "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json j = Json::parse(r.out);
    ASSERT_EQ(j["pins"].size(), 1u);
    EXPECT_EQ(j["pins"][0]["name"], "Audio");
    EXPECT_EQ(j["pins"][0]["number"], 1);
    EXPECT_EQ(j["pins"][0]["subtype"], "{00000001-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(j["pins"][0]["audio"]["samples_per_sec"], 22050);
}

// Checks the report without --json for a few fragments, which leaves the layout of the rest of the
// table free to change.
TEST(FlvdmxInfoTest, TableNamesThePinsAndTheDuration) {
    const RunResult r = Flvdmx({"info", kH263Mp3});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* text : {"Pin 1: Video", "Pin 2: Audio", "Duration", "S263"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

// Runs the listing with its default range and with hashes, and applies the shared stream rules to
// both pins.
TEST(FlvdmxPacketsTest, EveryPinGetsSegmentNumberedSamplesAndOneEndOfStream) {
    const RunResult r = Flvdmx({"packets", kH263Mp3, "--json", "--hash"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto pins = ByPin(JsonLines(r.out));
    ASSERT_EQ(pins.size(), 2u);
    for (const auto& [name, lines] : pins) ExpectWellFormedPin(name, lines, true);
    const Json& segment = pins.at("Video").front();
    // Without --start and --rate, the segment begins at 0 and runs at normal speed.
    EXPECT_EQ(segment["start"], 0);
    EXPECT_EQ(segment["rate"], 1.0);
    EXPECT_TRUE(pins.at("Video")[1]["sync"].get<bool>());
}

struct ReferencePacket {
    long long pts;  // milliseconds
    long long size;
    bool key;
    std::string sha256;
};

// ffprobe's packet list of a committed sample (NAME.packets.csv beside it: type, pts
// in ms, size, flags, SHA-256, dts), the packets of one type ("video" or "audio").
std::vector<ReferencePacket> ReferencePackets(const std::string& sample, const std::string& type) {
    std::vector<ReferencePacket> packets;
    std::istringstream rows(ReadFile(Sample((sample + ".packets.csv").c_str())));
    for (std::string row; std::getline(rows, row);) {
        std::vector<std::string> f;
        std::istringstream fields(row);
        for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
        // Rows of the other stream and rows with fewer than five fields are passed over. The flags
        // field begins with K for a key frame. The hash is the text after the colon of
        // "SHA256:ab12"; without a colon, find gives npos, npos + 1 wraps to 0, and the whole
        // field is taken.
        if (f.size() >= 5 && f[0] == type)
            packets.push_back({std::stoll(f[1]), std::stoll(f[2]), f[3][0] == 'K', f[4].substr(f[4].find(':') + 1)});
    }
    return packets;
}

// Every committed sample: each pin delivers ffprobe's packets of its stream, with the
// times of its tags, the next tag's time as the stop (26 ms after the last start), and
// key frames as sync points.
TEST(FlvdmxPacketsTest, EverySampleDeliversFfprobesPacketsWithTheirTimes) {
    // The files without B-frames, whose stop times are the next packet's time.
    for (const char* sample : {"h263_mp3", "audio_first", "h263_nellymoser", "mp3_11025", "screen_pcm",
                               "h264_nobframes", "h263_aac", "aac_48k_mono", "aac_44k_stereo", "h264_5h"}) {
        const RunResult r = Flvdmx({"packets", Sample((std::string(sample) + ".flv").c_str()), "--json", "--hash"});
        ASSERT_EQ(r.exitCode, 0) << sample << ": " << r.err;
        const auto pins = ByPin(JsonLines(r.out));
        // With no pins the loop below would check nothing and the sample would pass unseen.
        ASSERT_FALSE(pins.empty()) << sample;
        for (const auto& [name, lines] : pins) {
            ExpectWellFormedPin(name, lines, true);
            const std::vector<ReferencePacket> ref = ReferencePackets(sample, name == "Video" ? "video" : "audio");
            // The two extra lines are the segment and the end of stream. This must be an ASSERT,
            // because the loop below indexes the lines by the number of reference packets.
            ASSERT_EQ(lines.size(), ref.size() + 2) << sample << " " << name;
            for (size_t i = 0; i < ref.size(); ++i) {
                const Json& s = lines[i + 1];
                // Times are in units of 100 ns, so 1 ms is 10000. If the last two packets are at
                // 23 and 46 ms, the first of them stops at 460000 and the last at 460000 + 260000
                // = 720000.
                const long long stop = i + 1 < ref.size() ? ref[i + 1].pts * 10000 : ref[i].pts * 10000 + 260000;
                EXPECT_EQ(s["start"], ref[i].pts * 10000) << sample << " " << name << " " << i;
                EXPECT_EQ(s["stop"], stop) << sample << " " << name << " " << i;
                EXPECT_EQ(s["size"], ref[i].size) << sample << " " << name << " " << i;
                EXPECT_EQ(s["sha256"], ref[i].sha256) << sample << " " << name << " " << i;
                // The key flag is compared for video; for audio, ExpectWellFormedPin has already
                // checked that the field is a boolean.
                if (name == "Video") {
                    EXPECT_EQ(s["sync"], ref[i].key) << sample << " " << i;
                }
            }
        }
    }
}

// Returns the path so that a test can build its input and name it on the command line in one
// expression.
std::string MakeFile(const std::string& name, const Bytes& bytes) {
    const std::string path = Temp(name);
    WriteFile(path, bytes);
    return path;
}

// A start after the filter's stop (the duration) goes to the filter as a graph passes
// it: each pin gets its segment and end of stream, exit 0, and a note on stderr. A
// file whose every tag is at 0 ms has a stop of 26 ms, the end of its last tag.
TEST(FlvdmxPacketsTest, StartPastTheStopPlaysAsTheFilterAnswers) {
    CFlvWriter still;
    still.AddVideo(0, H263Frame(1, 3));
    still.AddAudio(0, Mp3Frame(MpegHeader{}));
    // The start as typed, in seconds, and the segment's two times as printed, in units of 100 ns:
    // "1.5" becomes 15000000.
    struct Case {
        std::string path;
        const char* start;
        long long startTicks, stopTicks;
    };
    const Case cases[] = {
        {kH263Mp3, "20", 200000000, 30300000},
        {MakeFile("still.flv", still.Data()), "1.5", 15000000, 260000},
    };
    for (const Case& c : cases) {
        const RunResult r = Flvdmx({"packets", c.path, "--json", "--start", c.start});
        ASSERT_EQ(r.exitCode, 0) << c.path << ": " << r.err;
        // The exit code stays 0, so the note on stderr is what tells the user that the range is
        // odd. It must name the option as well as the reason.
        EXPECT_NE(r.err.find("--start"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("lies after the stop position"), std::string::npos) << r.err;
        const auto pins = ByPin(JsonLines(r.out));
        EXPECT_EQ(pins.size(), 2u) << c.path;
        for (const auto& [name, lines] : pins) {
            ASSERT_FALSE(lines.empty()) << name;
            // The segment carries the requested start unchanged, although it is greater than the
            // stop. How many samples come between the segment and the end of stream is left open.
            EXPECT_EQ(lines.front()["start"], c.startTicks) << name;
            EXPECT_EQ(lines.front()["stop"], c.stopTicks) << name;
            EXPECT_EQ(lines.back().value("event", ""), "end_of_stream") << name;
        }
    }
}

// Separates two time scales: the segment keeps times of the file, while sample times count from
// the start position and are divided by the rate.
TEST(FlvdmxPacketsTest, StartStopAndRateReachTheSegmentAndTheTimes) {
    const RunResult r = Flvdmx({"packets", kH263Mp3, "--json", "--start", "1", "--stop", "2.5", "--rate", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto pins = ByPin(JsonLines(r.out));
    for (const auto& [name, lines] : pins) {
        ExpectWellFormedPin(name, lines, false);
        const Json& segment = lines.front();
        EXPECT_EQ(segment["start"], 10000000) << name;
        EXPECT_EQ(segment["stop"], 25000000) << name;
        EXPECT_EQ(segment["rate"], 2.0) << name;
        // The last line is the end of stream, so the last sample is the one before it.
        const Json& last = lines[lines.size() - 2];
        // The run ends with the sample that passes the stop: (2.5 s − 1 s) / 2.
        EXPECT_GT(last["stop"].get<long long>(), 7500000 - 1) << name;
        EXPECT_LT(last["start"].get<long long>(), 7500000 + 1) << name;
        // A sample that ends at or before the start position is marked as preroll. One lasting
        // from 0.96 s to 1 s in the file gets (0.96 - 1) / 2 = -0.02 s as its start and 0 as its
        // stop, so it is still preroll; one that ends later is not.
        for (size_t i = 1; i + 1 < lines.size(); ++i)
            EXPECT_EQ(lines[i]["preroll"], lines[i]["stop"].get<long long>() <= 0) << name;
    }
}

TEST(FlvdmxPacketsTest, PinOptionConnectsOnlyThatPinAndTextHasColumns) {
    const RunResult json = Flvdmx({"packets", kH263Mp3, "--json", "--pin", "Audio"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto pins = ByPin(JsonLines(json.out));
    // The other pin must be absent altogether, without even a segment line of its own.
    ASSERT_EQ(pins.size(), 1u);
    ExpectWellFormedPin("Audio", pins.at("Audio"), false);

    const RunResult text = Flvdmx({"packets", kH263Mp3, "--pin", "Audio"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    std::istringstream lines(text.out);
    // In the text form too, the first line is the segment and the second is sample 0.
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_NE(first.find("new segment"), std::string::npos) << first;
    // The columns are pin, sample number, start, stop, size and flags. Times have seven decimals,
    // which is exactly the 100 ns unit of the JSON form, so nothing is lost to rounding.
    EXPECT_TRUE(std::regex_search(second, std::regex("^Audio +0 +0\\.0000000 +0\\.\\d{7} +\\d+ sync"))) << second;
}

// ---- errors ------------------------------------------------------------------------

struct ErrorCase {
    // The arguments after the program name. Except for the empty list, each case has at least two,
    // which the failure label in the loop relies on.
    std::vector<std::string> args;
    int exitCode;
    // Parts that must each be found somewhere in stderr, in no set order. An empty list still
    // requires that something is printed there.
    std::vector<std::string> inMessage;
};

TEST(FlvdmxErrorTest, RefusedFilesAndBadCommandLinesExitWithOneLineAndNoOutput) {
    const std::string text = MakeFile("text.flv", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'});
    // The flags passed to the writer say which streams the file declares. This one declares video
    // alone, so its message has no audio part.
    CFlvWriter codec5(kFlvFlagVideo);
    codec5.AddVideo(0, VideoPayload(1, 5, Bytes(16, 0)));
    const std::string codec5Path = MakeFile("codec5.flv", codec5.Data());
    CFlvWriter speex(kFlvFlagAudio);
    speex.AddAudio(0, AudioPayload(AudioTagByte(11, 3, true, false), Bytes(20)));
    const std::string speexPath = MakeFile("speex.flv", speex.Data());
    // Both streams are declared and both are refused, which shows that the two reasons are joined
    // with a semicolon on one line.
    CFlvWriter exAndNelly(kFlvFlagVideo | kFlvFlagAudio);
    exAndNelly.AddVideo(0, ExVideoPayload(kFlvFrameKey, kExVideoSequenceStart, kFlvFourccVvc, Bytes(8)));
    exAndNelly.AddAudio(0, AudioPayload(AudioTagByte(6, 3, true, false), Bytes(20)));
    const std::string exAndNellyPath = MakeFile("ex_nelly.flv", exAndNelly.Data());
    CFlvWriter vp6Inter(kFlvFlagVideo);
    vp6Inter.AddVideo(0, Vp6Frame(false, 15, 20));
    const std::string vp6InterPath = MakeFile("vp6_inter.flv", vp6Inter.Data());
    const std::string missing = Temp("does_not_exist.flv");
    // Exit code 1 means the filter refused the content of the file. Exit code 2 means the command
    // could not be carried out as given: a bad option or value, a missing file, a directory, or no
    // output asked for.
    const std::vector<ErrorCase> cases = {
        {{"info", text}, 1, {text, "not an FLV file", "0x8004022F"}},
        {{"packets", text, "--json"}, 1, {text, "not an FLV file", "0x8004022F"}},
        {{"extract", text, "--video", Temp("x.263")}, 1, {text, "not an FLV file"}},
        {{"info", codec5Path, "--json"},
         1,
         {codec5Path,
          "no stream the filter can play - Video: unsupported video codec On2 VP6 with alpha (FLV codec id 5)",
          "0x8004022F"}},
        {{"packets", speexPath},
         1,
         {"no stream the filter can play - Audio: unsupported audio format Speex (FLV sound format 11)"}},
        {{"info", exAndNellyPath},
         1,
         {"Video: unsupported video codec Enhanced FLV 'vvc1'; Audio: unsupported audio format Nellymoser (FLV "
          "sound format 6)"}},
        {{"info", vp6InterPath}, 1, {"the first VP6 frame is not a key frame", "0x8004022F"}},
        {{"info", missing}, 2, {missing}},
        {{"packets", testing::TempDir()}, 2, {"directory"}},
        {{"packets", kH263Mp3, "--rate", "0"}, 2, {"--rate"}},
        {{"packets", kH263Mp3, "--rate", "-1"}, 2, {"--rate"}},
        {{"packets", kH263Mp3, "--start", "2", "--stop", "1"}, 2, {"--stop"}},
        {{"packets", kH263Mp3, "--pin", "Subtitles"}, 2, {"Subtitles", "Video", "Audio"}},
        {{"packets", kH263Mp3, "--frobnicate"}, 2, {"frobnicate"}},
        {{"extract", kH263Mp3}, 2, {"--video"}},
        {{}, 2, {}},
    };
    for (const ErrorCase& c : cases) {
        const RunResult r = Flvdmx(c.args);
        const std::string what = c.args.empty() ? "(no arguments)" : c.args[0] + " " + c.args[1];
        EXPECT_EQ(r.exitCode, c.exitCode) << what << "\n" << r.err;
        // Stdout stays empty on failure, with --json as well, so a script reading it does not take
        // half a result for a whole one.
        EXPECT_EQ(r.out, "") << what;
        EXPECT_FALSE(r.err.empty()) << what;
        // A refused file gives exactly one line. The cases with exit code 2 may print more, so
        // they are not counted.
        if (c.exitCode == 1) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
        for (const std::string& part : c.inMessage)
            EXPECT_NE(r.err.find(part), std::string::npos) << what << ": '" << part << "' not in " << r.err;
    }
}

// Damages a well-formed file in four ways and runs the three subcommands on each. Playing or
// refusing the file are both accepted; a crash or a hang is not.
TEST(FlvdmxErrorTest, HostileFilesEndCleanlyInEverySubcommand) {
    CFlvWriter good;
    good.AddScript(0, OnMetaData(1.0));
    // Ten video and ten audio tags, from 0 to 360 ms, with the key frame at 0 alone.
    for (DWORD t = 0; t < 400; t += 40) {
        good.AddVideo(t, H263Frame(t == 0 ? 1 : 2, 3));
        good.AddAudio(t, Mp3Frame(MpegHeader{}));
    }
    const Bytes whole = good.Data();
    Bytes lying = whole;
    // The first tag starts at 13, after the 9-byte header and the 4-byte previous tag size. Its
    // byte 0 is the type and bytes 1 to 3 are the data size, highest byte first, so 0xFF here
    // claims at least 0xFF0000 = 16711680 bytes.
    lying[13 + 1] = 0xFF;  // the script tag's data size reaches far past the end
    Bytes noise = whole;
    // The first 200 bytes stay as they were, so the file still opens as FLV; after that, every
    // seventh byte is changed, whether it lies in a tag header or in a payload.
    for (size_t i = 200; i < noise.size(); i += 7) noise[i] ^= 0x5A;
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"header_only.flv", Bytes(whole.begin(), whole.begin() + 13)},
        {"cut.flv", Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2))},
        {"lying.flv", lying},
        {"noise.flv", noise},
    };
    for (const auto& [name, bytes] : files) {
        const std::string path = MakeFile(name, bytes);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"info", path, "--json"},
              {"packets", path, "--json", "--hash"},
              {"extract", path, "--video", Temp("h.263"), "--audio", Temp("h.mp3")}}) {
            const RunResult r = Flvdmx(args);
            // A crash or a timeout gives -1, and 2 would mean the command line was at fault, so
            // both fail here.
            EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << name << " " << args[0] << ": " << r.exitCode;
            if (r.exitCode == 0 && args[0] == "packets") {
                // The end of stream is not required. What a pin must keep, even on a damaged file,
                // is that its first line is the segment.
                for (const auto& [pin, lines] : ByPin(JsonLines(r.out)))
                    EXPECT_TRUE(lines.empty() || lines.front().value("event", "") == "new_segment") << name;
            }
        }
    }
}

// A tag larger than the pin's largest sample cannot fill a sample: the pin ends its
// stream and reports the error, which the list shows as a graph event.
TEST(FlvdmxPacketsTest, AStreamErrorIsListedAsAnErrorAbortEvent) {
    CFlvWriter flv(kFlvFlagVideo);
    flv.AddVideo(0, H263Frame(1, 6));  // 160 x 120
    // An inter frame with a 4 MiB payload of zeros, more than the pin's buffers can take for
    // pictures of this size. The good frame after it shows that delivery does not resume.
    flv.AddVideo(40, VideoPayload(2, 2, Bytes(4 * 1024 * 1024, 0)));
    flv.AddVideo(80, H263Frame(2, 6));
    const std::string path = MakeFile("oversized.flv", flv.Data());
    const RunResult r = Flvdmx({"packets", path, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<Json> lines = JsonLines(r.out);
    // Segment, sample 0, end of stream and error. A fifth line would mean that the frame at 80 ms
    // was still delivered.
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0]["event"], "new_segment");
    EXPECT_EQ(lines[1]["n"], 0);
    // Whole objects are compared, so an additional field would fail too. The order counts as well:
    // the pin ends its stream before the error is listed.
    EXPECT_EQ(lines[2], Json::parse(R"({"pin": "Video", "event": "end_of_stream"})"));
    EXPECT_EQ(lines[3], Json::parse(R"({"event": "error_abort", "hr": "0x8004020D"})"));
}

// ---- extract -------------------------------------------------------------------------

// Splits the extracted bytes by the delivered sample sizes and checks each piece's
// hash against the sample's.
void ExpectConcatenationOfSamples(const std::string& extracted, const std::vector<Json>& lines) {
    const CSha256Digest sha256;
    // Offset of the next sample's first byte. Sizes 100 and 50 give the pieces 0 to 99 and 100 to
    // 149, and leave it at 150.
    size_t at = 0;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        const size_t size = lines[i]["size"].get<size_t>();
        // Checked before the hash reads the piece, so a file that is too short ends the check
        // instead of being read past its end.
        ASSERT_LE(at + size, extracted.size());
        // 64 hex digits and the terminating null.
        char hex[65];
        ASSERT_TRUE(sha256.Hex(reinterpret_cast<const BYTE*>(extracted.data() + at), size, hex));
        EXPECT_EQ(lines[i]["sha256"], hex) << "sample " << i - 1;
        at += size;
    }
    // The file must end where the last sample ends, which rules out additional bytes after it.
    EXPECT_EQ(at, extracted.size());
}

// Extracts both streams in one run, then takes sizes and hashes from a separate run of the packets
// command, so the two subcommands are checked against each other.
TEST(FlvdmxExtractTest, VideoAndMp3AreTheDeliveredSamplesConcatenated) {
    const std::string video = Temp("video.263");
    const std::string audio = Temp("audio.mp3");
    const RunResult r = Flvdmx({"extract", kH263Mp3, "--video", video, "--audio", audio});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const RunResult packets = Flvdmx({"packets", kH263Mp3, "--json", "--hash"});
    const auto pins = ByPin(JsonLines(packets.out));
    ExpectConcatenationOfSamples(ReadFile(video), pins.at("Video"));
    ExpectConcatenationOfSamples(ReadFile(audio), pins.at("Audio"));
}

// What ffmpeg decodes from the extracted Annex B and ADTS streams equals what it
// decodes from the FLV file itself: the same pictures (in decode order, every frame
// kept) and the same sound.
TEST(FlvdmxExtractTest, AnnexBAndAdtsDecodeAsTheFlvFileDoes) {
    // GTEST_SKIP returns from the test, so it comes before anything is extracted.
    if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // The flags say which streams of the sample to extract and compare; h264_mp3, for one, is used
    // for its pictures alone.
    struct Case {
        const char* sample;
        bool video;
        bool audio;
    };
    const Case cases[] = {{"h264_aac", true, true},  {"h264_1080p", true, false},   {"h264_mp3", true, false},
                          {"h263_aac", false, true}, {"aac_48k_mono", false, true}, {"h264_5h", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        const std::string flv = Sample((std::string(c.sample) + ".flv").c_str());
        const std::string h264 = Temp(std::string(c.sample) + ".h264");
        const std::string adts = Temp(std::string(c.sample) + ".aac");
        std::vector<std::string> args{"extract", flv};
        if (c.video) args.insert(args.end(), {"--video", h264});
        if (c.audio) args.insert(args.end(), {"--audio", adts});
        const RunResult r = Flvdmx(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Decodes one input to raw data on stdout. An extracted file holds a single stream and
        // needs no map; for the FLV file the map selects the same kind of stream. The passthrough
        // mode keeps ffmpeg from dropping or repeating frames to even out the timing.
        const auto decode = [](const std::string& input, const char* map, const char* format) {
            std::vector<std::string> a{"-v", "error", "-i", input};
            if (map != nullptr) a.insert(a.end(), {"-map", map});
            a.insert(a.end(), {"-fps_mode", "passthrough", "-f", format, "-"});
            const RunResult d = RunProgram("ffmpeg", a);
            EXPECT_EQ(d.exitCode, 0) << input << ": " << d.err;
            return d.out;
        };
        if (c.video) {
            const std::string extracted = decode(h264, nullptr, "rawvideo");
            // Two failed decodes would both give empty output and compare as equal.
            EXPECT_FALSE(extracted.empty());
            // The operands are compared inside EXPECT_TRUE because EXPECT_EQ would print both on a
            // mismatch, and these are whole decoded videos.
            EXPECT_TRUE(extracted == decode(flv, "0:v", "rawvideo")) << "the pictures differ";
            unlink(h264.c_str());
        }
        if (c.audio) {
            const std::string extracted = decode(adts, nullptr, "s16le");
            EXPECT_FALSE(extracted.empty());
            EXPECT_TRUE(extracted == decode(flv, "0:a", "s16le")) << "the sound differs";
            unlink(adts.c_str());
        }
    }
}

// The MD5 of each picture of an ffmpeg framemd5 listing, in order.
std::vector<std::string> FrameHashes(const std::string& listing) {
    std::vector<std::string> hashes;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        // Lines that begin with # are the listing's header and say nothing about a frame.
        if (line.empty() || line[0] == '#') continue;
        // The hash is the last field, so the search goes from the right, and padding blanks after
        // the comma are skipped. "0, 0, 0, 1, 38016, ab12" gives "ab12". Timestamps are thrown
        // away, so two listings agree if the pictures and their order do.
        const size_t comma = line.rfind(',');
        if (comma != std::string::npos) hashes.push_back(line.substr(line.find_first_not_of(' ', comma + 1)));
    }
    return hashes;
}

// HEVC written as Annex B and AV1 and VP9 as IVF decode, in Debian's ffmpeg, to the
// pictures that ffmpeg 7.1 decodes from the FLV files (NAME.framemd5, made with the
// files): the same frames in the same order. (Debian 12's ffmpeg cannot read these
// FLV files itself.)
TEST(FlvdmxExtractTest, HevcAsAnnexBAndAv1Vp9AsIvfDecodeToTheReferencePictures) {
    if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const char* const samples[] = {"hevc_aac", "hevc_nobframes", "hevc_resize", "hevc_hdr10",
                                   "av1_aom",  "av1_svt",        "vp9"};
    for (const std::string sample : samples) {
        SCOPED_TRACE(sample);
        // rfind with position 0 tests for a prefix: "hevc_aac" gets ".hevc", while "av1_aom" and
        // "vp9" get ".ivf".
        const std::string out = Temp(sample + (sample.rfind("hevc", 0) == 0 ? ".hevc" : ".ivf"));
        const RunResult r = Flvdmx({"extract", Sample((sample + ".flv").c_str()), "--video", out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const RunResult d =
            RunProgram("ffmpeg", {"-v", "error", "-i", out, "-fps_mode", "passthrough", "-f", "framemd5", "-"});
        ASSERT_EQ(d.exitCode, 0) << d.err;
        const std::vector<std::string> reference = FrameHashes(ReadFile(Sample((sample + ".framemd5").c_str())));
        // ReadFile gives an empty string for a missing listing; this makes that a failure of its
        // own with a clear cause.
        EXPECT_FALSE(reference.empty());
        EXPECT_EQ(reference, FrameHashes(d.out));
        unlink(out.c_str());
    }
}

// The crafted Enhanced FLV files: what extract writes (Opus as Ogg, FLAC as a native
// FLAC stream, AC-3 and E-AC-3 raw, AAC as ADTS, MP3 as is) decodes in ffmpeg to the
// PCM the encoder's own output decodes to (NAME.pcm.md5, made by make_crafted.sh).
TEST(FlvdmxExtractTest, CraftedAudioDecodesAsTheEncodersOutputDoes) {
    if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // The sample's name and the extension of the extracted file. For multitrack_audio this is ogg,
    // because the track on its pin is Opus, as the info test of that file shows.
    const std::pair<const char*, const char*> cases[] = {{"opus", "ogg"},
                                                         {"flac", "flac"},
                                                         {"ac3", "ac3"},
                                                         {"eac3", "eac3"},
                                                         {"aac_fourcc", "aac"},
                                                         {"mp3_fourcc", "mp3"},
                                                         {"multitrack_audio", "ogg"},
                                                         {"modex_ac3", "ac3"}};
    for (const auto& [name, extension] : cases) {
        SCOPED_TRACE(name);
        const std::string crafted = Sample("crafted/") + name;
        const std::string out = Temp(std::string(name) + "." + extension);
        const RunResult r = Flvdmx({"extract", crafted + ".flv", "--audio", out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // By default the md5 format hashes the audio decoded to 16-bit PCM, so the comparison is
        // of the sound and not of the container around it.
        const RunResult d = RunProgram("ffmpeg", {"-v", "error", "-i", out, "-f", "md5", "-"});
        EXPECT_EQ(d.exitCode, 0) << d.err;
        std::string expected = ReadFile(crafted + ".pcm.md5");
        // Strips the trailing newlines. In a file without other characters, find_last_not_of gives
        // npos, which wraps to 0, and the whole string is erased.
        expected.erase(expected.find_last_not_of("\n") + 1);
        // ffmpeg prints the digest as "MD5=" followed by the hex digits and a newline.
        EXPECT_EQ("MD5=" + expected + "\n", d.out);
        unlink(out.c_str());
    }
}

// The Enhanced FLV pins' format blocks: HEVC in an MPEG2VIDEOINFO with its colour, AV1
// and VP9 with their records after a VIDEOINFOHEADER2; every track is listed.
TEST(FlvdmxInfoTest, EnhancedFormatBlocksAndTracks) {
    // Not const, because r and j are used again for the files in the loop below.
    RunResult r = Flvdmx({"info", Sample("hevc_hdr10.flv"), "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Json j = Json::parse(r.out);
    ASSERT_EQ(j["pins"].size(), 1u);
    EXPECT_EQ(j["pins"][0]["subtype"], "{43564548-0000-0010-8000-00AA00389B71}");
    // A reference into j. The loop below assigns a new report to j, so the checks through this
    // reference have to stay above it.
    const Json& hevc = j["pins"][0]["video"];
    EXPECT_EQ(hevc["compression"], "HEVC");
    EXPECT_EQ(hevc["width"], 160);
    EXPECT_EQ(hevc["profile"], 2);
    EXPECT_EQ(hevc["nal_length_size"], 4);
    EXPECT_EQ(hevc["colour"]["primaries"], 9);
    EXPECT_EQ(hevc["colour"]["transfer_function"], 15);
    // Each parameter set follows its 2-byte length: 0x0018 is 24 bytes, and 0x40 is the first byte
    // of the NAL header, whose type is 0x40 >> 1 = 32, the VPS.
    EXPECT_EQ(hevc["sequence_header"].get<std::string>().substr(0, 6), "001840");  // the VPS first
    EXPECT_EQ(j["video_tracks"], Json::parse(R"([{"track": 0, "fourcc": "hvc1", "on_pin": true}])"));
    // onMetaData's videocodecid holds the FourCC as a number.
    ASSERT_EQ(j["metadata_codecs"].size(), 1u);
    // The four characters as a big-endian number: "hvc1" is 0x68766331 = 1752589105.
    EXPECT_EQ(j["metadata_codecs"][0]["codec_id"], 1752589105u);
    EXPECT_EQ(j["metadata_codecs"][0]["fourcc"], "hvc1");

    // Both codecs share the format type and the picture size, so the table lists just what
    // differs: the subtype and the record, written as hex.
    for (const auto& [file, subtype, record] :
         {std::tuple{"av1_aom.flv", "{31305641-0000-0010-8000-00AA00389B71}", "81000C000A0B00000003BD7C79B5F30080"},
          std::tuple{"vp9.flv", "{30395056-0000-0010-8000-00AA00389B71}", "01000000000A820202020000"}}) {
        SCOPED_TRACE(file);
        r = Flvdmx({"info", Sample(file), "--json"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        j = Json::parse(r.out);
        EXPECT_EQ(j["pins"][0]["subtype"], subtype);
        EXPECT_EQ(j["pins"][0]["format_type"], "{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}");
        EXPECT_EQ(j["pins"][0]["video"]["width"], 176);
        EXPECT_EQ(j["pins"][0]["video"]["height"], 144);
        EXPECT_EQ(j["pins"][0]["video"]["codec_record"], record);
    }
    const RunResult text = Flvdmx({"info", Sample("vp9.flv")});
    EXPECT_NE(text.out.find("Video track 0           vp09 (the Video pin)"), std::string::npos) << text.out;
    // The printed length counts bytes, not digits: the 24 hex digits are 12 bytes.
    EXPECT_NE(text.out.find("codec record          12 bytes: 01000000000A820202020000"), std::string::npos) << text.out;
}

// Enhanced FLV audio: the Opus and FLAC configurations after the WAVEFORMATEX, and
// every track the file names with the one the pin carries.
TEST(FlvdmxInfoTest, EnhancedAudioConfigsAndTracks) {
    RunResult r = Flvdmx({"info", Sample("crafted/multitrack_audio.flv"), "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Json j = Json::parse(r.out);
    ASSERT_EQ(j["pins"].size(), 1u);
    // Points into j, which is assigned again for the FLAC file below, so the Opus checks must come
    // first.
    const Json& opus = j["pins"][0]["audio"]["opus"];
    EXPECT_EQ(opus["channels"], 2);
    EXPECT_EQ(opus["pre_skip"], 312);
    EXPECT_EQ(opus["input_rate"], 48000);
    EXPECT_EQ(opus["mapping_family"], 0);
    // JSON arrays compare in order, and this one is not sorted by number: track 1 comes first, yet
    // track 0 is the one on the pin. Track 2 has another codec and is listed all the same.
    EXPECT_EQ(j["audio_tracks"], Json::parse(R"([{"track": 1, "fourcc": "Opus", "on_pin": false},
                                                 {"track": 0, "fourcc": "Opus", "on_pin": true},
                                                 {"track": 2, "fourcc": "mp4a", "on_pin": false}])"));
    r = Flvdmx({"info", Sample("crafted/flac.flv"), "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    j = Json::parse(r.out);
    const Json& flac = j["pins"][0]["audio"]["flac"];
    EXPECT_EQ(flac["rate"], 48000);
    EXPECT_EQ(flac["channels"], 2);
    EXPECT_EQ(flac["bits_per_sample"], 16);
    EXPECT_EQ(flac["max_block_size"], 4608);
    EXPECT_EQ(j["audio_tracks"], Json::parse(R"([{"track": 0, "fourcc": "fLaC", "on_pin": true}])"));

    const RunResult text = Flvdmx({"info", Sample("crafted/multitrack_audio.flv")});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("Audio track 0           Opus (the Audio pin)"), std::string::npos) << text.out;
    // The newline straight after the codec shows that a track which is not on the pin gets no
    // remark.
    EXPECT_NE(text.out.find("Audio track 2           mp4a\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  Opus                  2 ch, pre-skip 312"), std::string::npos) << text.out;
}

TEST(FlvdmxInfoTest, AvcAndAacFormatBlocks) {
    const RunResult r = Flvdmx({"info", Sample("h264_aac.flv"), "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json j = Json::parse(r.out);
    ASSERT_EQ(j["pins"].size(), 2u);
    const Json& video = j["pins"][0]["video"];
    // As with the other FourCC subtypes, the first group read as little-endian bytes, 41 56 43 31,
    // spells "AVC1".
    EXPECT_EQ(j["pins"][0]["subtype"], "{31435641-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(video["width"], 320);
    EXPECT_EQ(video["height"], 240);
    EXPECT_EQ(video["profile"], 100);
    EXPECT_EQ(video["level"], 13);
    EXPECT_EQ(video["nal_length_size"], 4);
    // The SPS (its 2-byte length 0x0019 and header byte 0x67) comes first.
    EXPECT_EQ(video["sequence_header"].get<std::string>().substr(0, 6), "001967");
    const Json& aac = j["pins"][1]["audio"]["aac"];
    EXPECT_EQ(aac["object_type"], 2);
    EXPECT_EQ(aac["rate"], 44100);
    EXPECT_EQ(aac["channels"], 2);
    // The first two bytes, 0x12 0x10, are the bits 00010 0100 0010 000: object type 2, rate index
    // 4 for 44100 Hz and 2 channels, the same values as the three fields above.
    EXPECT_EQ(aac["config"], "121056E500");
    // Both streams have a pin, so the list of those left out must be empty.
    EXPECT_TRUE(j["streams_without_pin"].empty());

    const RunResult text = Flvdmx({"info", Sample("h264_1080p.flv")});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("1920x1080 (aspect 16:9), AVC1"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("NAL length size 4"), std::string::npos) << text.out;
}

TEST(FlvdmxInfoTest, AStreamWithoutAPinIsNamedWithItsReasonAndTheOtherPlays) {
    struct Case {
        const char* name;
        Bytes video;
        Bytes audio;  // configs first, then frames
        // The names of the pin that exists and of the one that does not, then the result code and
        // the text given for the missing one.
        std::string pin, missing, result, reason;
    };
    // Packet type 0 marks the configuration; the frames built in the loop below use type 1. Its
    // two bytes say AAC-LC, 44100 Hz, stereo.
    const Bytes aacConfig = AacPayload(0, {0x12, 0x10});
    // The result codes tell the cases apart: an unsupported codec has one code for video and
    // another for audio, while a supported codec with a missing or unusable configuration gives
    // 0x8004022F.
    const Case cases[] = {
        // H.264 whose first tag is NAL units, beside AAC whose config is fine.
        {"no_sequence_header", AvcNalUnits(1, 0, {{0x65, 0x88, 0x84}}), aacConfig, "Audio", "Video", "0x8004022F",
         "no usable AVC sequence header"},
        {"codec_id_5_mp3", VideoPayload(1, 5, Bytes(8)), Mp3Frame(MpegHeader{}), "Audio", "Video", "0x8004025D",
         "unsupported video codec On2 VP6 with alpha (FLV codec id 5)"},
        {"ex_header_aac", ExVideoPayload(kFlvFrameKey, kExVideoSequenceStart, kFlvFourccVvc, Bytes(8)), aacConfig,
         "Audio", "Video", "0x8004025D", "unsupported video codec Enhanced FLV 'vvc1'"},
        {"ex_bad_record_aac", ExVideoPayload(kFlvFrameKey, kExVideoSequenceStart, kFlvFourccHevc, Bytes(8)), aacConfig,
         "Audio", "Video", "0x8004022F", "no usable configuration for Enhanced FLV 'hvc1'"},
        {"h263_speex", H263Frame(1, 3), AudioPayload(AudioTagByte(11, 3, true, false), Bytes(20)), "Video", "Audio",
         "0x8004025C", "unsupported audio format Speex (FLV sound format 11)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFlvWriter flv(kFlvFlagVideo | kFlvFlagAudio);
        // Five tags per stream, at 0, 23, 46, 69 and 92 ms.
        for (DWORD t = 0; t <= 92; t += 23) {
            flv.AddVideo(t, c.video);
            // For AAC, the configuration goes out once at 0 ms and the four later tags are frames.
            // For the other formats the test against aacConfig is true each time, so the same
            // payload is repeated. The video payload is repeated in all cases.
            flv.AddAudio(t, t == 0 || c.audio != aacConfig ? c.audio : AacPayload(1, Bytes(30)));
        }
        const std::string path = MakeFile(std::string(c.name) + ".flv", flv.Data());
        const RunResult r = Flvdmx({"info", path, "--json"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Json j = Json::parse(r.out);
        ASSERT_EQ(j["pins"].size(), 1u);
        EXPECT_EQ(j["pins"][0]["name"], c.pin);
        ASSERT_EQ(j["streams_without_pin"].size(), 1u);
        EXPECT_EQ(j["streams_without_pin"][0]["stream"], c.missing);
        EXPECT_EQ(j["streams_without_pin"][0]["result"], c.result);
        EXPECT_EQ(j["streams_without_pin"][0]["reason"], c.reason);
        const RunResult text = Flvdmx({"info", path});
        // The text report must give the same reason and code as the JSON one, on a single line
        // with the missing pin's name.
        EXPECT_NE(text.out.find("No " + c.missing + " pin            " + c.reason + " (" + c.result + ")"),
                  std::string::npos)
            << text.out;
        // The stream beside it plays.
        const RunResult packets = Flvdmx({"packets", path, "--json"});
        ASSERT_EQ(packets.exitCode, 0) << packets.err;
        const auto pins = ByPin(JsonLines(packets.out));
        // One pin here means that the refused stream adds no lines, not even an empty segment.
        ASSERT_EQ(pins.size(), 1u);
        EXPECT_EQ(pins.begin()->first, c.pin);
    }
}

TEST(FlvdmxExtractTest, PcmBecomesAWavFileThatFfprobeReads) {
    CFlvWriter flv(kFlvFlagAudio);
    flv.AddScript(0, OnMetaData(0.5));
    Bytes pcm(4410 * 4);  // 0.1 s of 16-bit stereo at 44100 Hz per tag
    // The cast keeps the low 8 bits, so the values run through a changing pattern in which shifted
    // or swapped bytes would show; silence would hide them.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<BYTE>(i * 7);
    // Tags at 0, 100, 200, 300 and 400 ms, each holding exactly the sound up to the next.
    for (DWORD t = 0; t < 500; t += 100) flv.AddAudio(t, AudioPayload(AudioTagByte(3, 3, true, true), pcm));
    const std::string path = MakeFile("pcm.flv", flv.Data());
    const std::string wav = Temp("pcm.wav");
    const RunResult r = Flvdmx({"extract", path, "--audio", wav});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string bytes = ReadFile(wav);
    // A 44-byte WAV header and then the payloads without gaps: 44 + 5 * 17640 = 88244 bytes.
    ASSERT_EQ(bytes.size(), 44 + 5 * pcm.size());
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // Compares the first tag's payload, directly behind the header; the size check above covers
    // the other four by length.
    EXPECT_EQ(bytes.compare(44, pcm.size(), reinterpret_cast<const char*>(pcm.data()), pcm.size()), 0);
    // Placed after the checks that need no other program, so those run even where ffprobe is not
    // installed.
    if (!HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    const RunResult probe = RunProgram(
        "ffprobe",
        {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels,duration", "-of", "json", wav});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    const Json stream = Json::parse(probe.out)["streams"][0];
    EXPECT_EQ(stream["codec_name"], "pcm_s16le");
    // ffprobe writes the sample rate and the duration as JSON strings but the channel count as a
    // number, hence the mixed types here.
    EXPECT_EQ(stream["sample_rate"], "44100");
    EXPECT_EQ(stream["channels"], 2);
    // Five tags of 0.1 s each. ffprobe works this out from the file's header and length, so a
    // wrong size field would show here.
    EXPECT_EQ(stream["duration"], "0.500000");
}

// The same check on a mono file at another rate, which shows that the header follows the stream's
// format and is not fixed to 44100 Hz stereo.
TEST(FlvdmxExtractTest, CommittedPcmSampleBecomesAWavFileOfItsFormat) {
    if (!HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    const std::string wav = Temp("screen_pcm.wav");
    const RunResult r = Flvdmx({"extract", Sample("screen_pcm.flv"), "--audio", wav});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const RunResult probe = RunProgram(
        "ffprobe",
        {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels,duration", "-of", "json", wav});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    const Json stream = Json::parse(probe.out)["streams"][0];
    EXPECT_EQ(stream["codec_name"], "pcm_s16le");
    EXPECT_EQ(stream["sample_rate"], "22050");
    EXPECT_EQ(stream["channels"], 1);
    EXPECT_EQ(stream["duration"], "3.000000");
}

TEST(FlvdmxCliTest, HelpAndVersion) {
    // Version and help are answers the user asked for, so they go to stdout with exit code 0,
    // unlike the messages about a wrong command line.
    const RunResult version = Flvdmx({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_NE(version.out.find("flvdmx"), std::string::npos);
    for (const char* sub : {"info", "packets", "extract"}) {
        const RunResult help = Flvdmx({sub, "--help"});
        EXPECT_EQ(help.exitCode, 0) << sub;
        // FILE is the placeholder for the input in the usage text that each of the three
        // subcommands prints.
        EXPECT_NE(help.out.find("FILE"), std::string::npos) << sub;
    }
    const RunResult packetsHelp = Flvdmx({"packets", "--help"});
    // Looks for each option by name, so one that disappears from the help text fails here with its
    // name in the message.
    for (const char* option : {"--start", "--stop", "--rate", "--pin", "--hash", "--json"})
        EXPECT_NE(packetsHelp.out.find(option), std::string::npos) << option;
}

}  // namespace
