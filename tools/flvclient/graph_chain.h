// The chain a graph holds, as an application built it: printed filter by filter, and
// checked for who demultiplexes the file.
#pragma once

#include "platform/platform.h"

#include <string>

// Prints one line per filter ("filter CLSID NAME"), per connection ("link FILTER/PIN ->
// FILTER/PIN MAJOR SUBTYPE") and per output pin left open ("open FILTER/PIN"). Returns
// "" when the FLV demultiplexer is in the graph once, every source feeds it alone, and
// every other filter with a connected input sits behind it (filters with nothing
// connected take no part); otherwise what breaks that.
std::string PrintChainAndCheck(IFilterGraph* graph);
