// The player's commands; each returns the process exit status.
#pragma once

#include "tools/flvgraph/options.h"

int RunInfo(const Options& o);
int RunPackets(const Options& o);
// The filter mapper's answer for an input of MEDIATYPE_Stream / KFLV, one JSON line per filter.
int RunMapper(const Options& o);
// The media types the system's source offers for the file, one JSON line each.
int RunSource(const Options& o);
// DllCanUnloadNow of the registered library while a graph plays the file and after it is gone.
int RunUnload(const Options& o);
// A refused file, then a good one, through the same graph and demultiplexer.
int RunReuse(const Options& o);
