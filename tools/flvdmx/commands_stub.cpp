/*
 * Answers every subcommand with exit code 1, ignoring its options.
 */
#include "tools/flvdmx/commands.h"
int RunInfo(const InfoOptions&) { return 1; }
int RunPackets(const PacketOptions&) { return 1; }
int RunExtract(const ExtractOptions&) { return 1; }
