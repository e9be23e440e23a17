// The words the tool uses for a connection the filter refused.
#pragma once

#include <string>

#include "platform/platform.h"

// A short plain-language reason for a failed connection result, e.g. "not an FLV file"
// for VFW_E_INVALID_FILE_FORMAT; a generic text for codes without a meaning of their own.
const char* RefusalReason(HRESULT hr);

// The reason for the file at path: the filter reports every kind of unusable FLV
// stream as VFW_E_INVALID_FILE_FORMAT, so for that result the file's header and first
// video tag are looked at to tell a file that is no FLV from one whose video codec
// the filter does not handle, or one whose codec header is damaged.
std::string DescribeRefusal(const std::string& path, HRESULT hr);
