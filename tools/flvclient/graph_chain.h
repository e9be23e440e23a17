// The chain a graph holds, as an application built it: printed filter by filter, and
// checked for who demultiplexes the file.
#pragma once

#include "platform/platform.h"

#include <string>

// Prints one line per filter ("filter CLSID NAME"), per connection ("link FILTER/PIN ->
// FILTER/PIN MAJOR SUBTYPE") and per output pin left open ("open FILTER/PIN"). Returns
// "" when the FLV demultiplexer is in the graph once, every source hands its stream to
// it, and every other filter sits behind it; otherwise what breaks that.
std::string PrintChainAndCheck(IFilterGraph* graph);
