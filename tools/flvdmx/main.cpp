// flvdmx: drives the FLV demultiplexer filter on a file, as a DirectShow graph would,
// and reports what the graph sees.
#include <cstdio>

#include "tools/flvdmx/commands.h"
#include "tools/flvdmx/options.h"

int main(int argc, char** argv) {
    // One large buffer for stdout: packet lines are flushed in blocks, never per line.
    static char outBuffer[1 << 20];
    std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
    Options options;
    if (const std::optional<int> exitCode = ParseOptions(argc, argv, &options)) return *exitCode;
    switch (options.command) {
    case Command::Info:
        return RunInfo(options.info);
    case Command::Packets:
        return RunPackets(options.packets);
    case Command::Extract:
        return RunExtract(options.extract);
    case Command::None:
        break;
    }
    return kExitUsage;
}
