// The subcommands: each returns the process's exit code.
#pragma once

#include "tools/flvdmx/options.h"

int RunInfo(const InfoOptions& options);
int RunPackets(const PacketOptions& options);
int RunExtract(const ExtractOptions& options);
