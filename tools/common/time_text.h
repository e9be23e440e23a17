// 100-ns times as the text reports print them.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"

// Writes the time in seconds with all seven decimals ("12.5000000", "-0.0400000")
// into buffer (at least 32 bytes) and returns the number of characters written.
int FormatSeconds(REFERENCE_TIME ticks, char* buffer, size_t size);

// A double as JSON's shortest form that still reads back exactly, always with a
// decimal point or exponent ("1.0", "0.5", "1e+300"); returns the characters written.
int FormatJsonDouble(double value, char* buffer, size_t size);

// FormatSeconds as a string, for the reports that are not on a sample path.
std::string SecondsText(REFERENCE_TIME ticks);
