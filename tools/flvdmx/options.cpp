/*
 * Builds the command line with CLI11 and then checks the values and combinations it was not told
 * about. Most options are written straight into Options, but the positions and the rate of packets
 * first land as text in RawTimes, which CheckPacketValues converts after parsing. Errors go
 * through Usage to stderr and yield kExitUsage, while an empty result tells the caller to run the
 * chosen subcommand. CheckInputFile is not part of parsing, so a successful parse says nothing
 * about whether the input exists.
 */
#include "tools/flvdmx/options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include <CLI/CLI.hpp>

namespace {

// Largest number of seconds whose 100-ns count fits a signed 64-bit value.
constexpr double kMaxSeconds = 9.2e11;

bool ParseRate(const std::string& text, double* rate) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so end must have reached the terminator:
    // "2x" is refused. It also accepts "inf" and "nan", which isfinite turns away.
    if (errno != 0 || *end != '\0' || !std::isfinite(value) || value <= 0.0) return false;
    *rate = value;
    return true;
}

// Kept as text so that error messages can quote what was typed. An empty string counts as not
// given.
struct RawTimes {
    std::string start;
    std::string stop;
    std::string rate;
};

void AddInfo(CLI::App& app, Options* o) {
    CLI::App* info = app.add_subcommand("info", "Connect the file and report the pins, media types and buffers");
    info->add_option("FILE", o->info.file, "FLV file")->required()->type_name("");
    info->add_flag("--json", o->info.json, "One JSON object instead of a table");
    // Runs during app.parse when this subcommand was named, and is the only place that records the
    // choice.
    info->callback([o] { o->command = Command::Info; });
}

// CLI11 keeps references to the bound variables, so o and raw must live until parsing is over.
void AddPackets(CLI::App& app, Options* o, RawTimes* raw) {
    CLI::App* p = app.add_subcommand("packets", "Play the file as a graph would and list every sample and event");
    p->add_option("FILE", o->packets.file, "FLV file")->required()->type_name("");
    p->add_flag("--json", o->packets.json, "One JSON object per line");
    p->add_flag("--hash", o->packets.hash, "Add the SHA-256 of each sample's payload");
    p->add_option("--start", raw->start, "Start position in seconds (default: the filter's)")->type_name("SECONDS");
    p->add_option("--stop", raw->stop, "Stop position in seconds (default: the filter's, the duration)")
        ->type_name("SECONDS");
    p->add_option("--rate", raw->rate, "Playback rate, greater than 0 (default 1)")->type_name("RATE");
    p->add_option("--pin", o->packets.pin, "Connect and report only the pin of this name (Video or Audio)")
        ->type_name("NAME");
    p->callback([o] { o->command = Command::Packets; });
}

void AddExtract(CLI::App& app, Options* o) {
    CLI::App* x = app.add_subcommand("extract", "Write the elementary streams as the pins deliver them");
    x->add_option("FILE", o->extract.file, "FLV file")->required()->type_name("");
    x->add_option(
         "--video", o->extract.video,
         "Output file for the video samples, concatenated (H.264 and HEVC as Annex B, AV1, VP9 and VP8 as IVF)")
        ->type_name("OUT");
    x->add_option("--audio", o->extract.audio, "Output file for the audio (PCM as WAV, MPEG audio as is, AAC as ADTS)")
        ->type_name("OUT");
    x->callback([o] { o->command = Command::Extract; });
}

int Usage(const std::string& message) {
    std::cerr << "flvdmx: " << message << "\n";
    return kExitUsage;
}

// Turns the textual positions and rate into values and checks them together.
std::optional<int> CheckPacketValues(const RawTimes& raw, PacketOptions* p) {
    REFERENCE_TIME ticks = 0;
    if (!raw.start.empty()) {
        if (!ParseSeconds(raw.start, &ticks))
            return Usage("--start: '" + raw.start + "' is not a number of seconds of 0 or more");
        p->start = ticks;
    }
    if (!raw.stop.empty()) {
        if (!ParseSeconds(raw.stop, &ticks))
            return Usage("--stop: '" + raw.stop + "' is not a number of seconds of 0 or more");
        p->stop = ticks;
    }
    // Checked only when both are given, since the filter's own defaults are not known here. Equal
    // positions pass.
    if (p->start && p->stop && *p->stop < *p->start)
        return Usage("--stop " + raw.stop + " lies before --start " + raw.start);
    if (!raw.rate.empty()) {
        double rate = 0.0;
        if (!ParseRate(raw.rate, &rate)) return Usage("--rate: '" + raw.rate + "' is not a number greater than 0");
        p->rate = rate;
    }
    return std::nullopt;
}

}  // namespace

// The sign test up front refuses "-0" and "+1", which strtod would accept. strtod skips leading
// blanks, so " -1" gets past that test and is caught by the comparison with zero.
bool ParseSeconds(const std::string& text, REFERENCE_TIME* ticks) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text.c_str(), &end);
    // The upper limit keeps llround in range: 9.2e11 seconds are 9.2e18 units, just under the
    // signed 64-bit maximum of about 9.22e18. ticks is written only after all checks have passed.
    if (errno != 0 || *end != '\0' || !std::isfinite(seconds) || seconds < 0.0 || seconds > kMaxSeconds) return false;
    *ticks = static_cast<REFERENCE_TIME>(std::llround(seconds * 1e7));
    return true;
}

bool CheckInputFile(const std::string& path, std::string* message) {
    // stat follows symbolic links, so a link to a regular file is accepted.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        *message = path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *message = path + ": is a directory, not a file";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *message = path + ": is not a regular file";
        return false;
    }
    // stat succeeds without read permission on the file itself, so only opening it shows whether
    // it can be read.
    std::ifstream probe(path, std::ios::binary);
    if (!probe) {
        *message = path + ": cannot be opened for reading";
        return false;
    }
    return true;
}

std::optional<int> ParseOptions(int argc, const char* const* argv, Options* options) {
    CLI::App app{"flvdmx: runs the FLV demultiplexer filter on a file and reports what a graph sees", "flvdmx"};
    app.set_version_flag("--version", std::string("flvdmx ") + FLVDMX_VERSION);
    // Exactly one subcommand must be given; none at all is a parse error.
    app.require_subcommand(1);
    RawTimes raw;
    AddInfo(app, options);
    AddPackets(app, options, &raw);
    AddExtract(app, options);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // The help and version exceptions derive from ParseError, so their handlers must come
        // before that one, or --help would end as a usage error. app.exit prints the text and
        // returns 0.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return Usage(std::string(e.what()) + " (see flvdmx --help)");
    }
    if (options->command == Command::Packets) return CheckPacketValues(raw, &options->packets);
    if (options->command == Command::Extract && !options->extract.video && !options->extract.audio)
        return Usage("extract: give --video OUT, --audio OUT or both");
    return std::nullopt;
}
