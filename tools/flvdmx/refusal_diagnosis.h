// Why flvdmx could not use a file: the refusal's words (tools/common/refusal_reason.h)
// made precise by a look at the file itself.
#pragma once

#include <string>

#include "platform/platform.h"

// The reason for the file at path: the filter reports every kind of unusable FLV
// stream as VFW_E_INVALID_FILE_FORMAT, so for that result the file's header and first
// video tag are looked at to tell a file that is no FLV from one whose video codec
// the filter does not handle, or one whose codec header is damaged.
std::string DescribeRefusal(const std::string& path, HRESULT hr);
