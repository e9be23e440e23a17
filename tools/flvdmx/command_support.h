// What the subcommands share: opening a file in a session with the tool's error
// messages and exit codes, and reading what a connected pin agreed.
#pragma once

#include <optional>
#include <string>

#include "tools/flvdmx/graph_session.h"

// Checks the path and connects the filter to the file. Returns nothing when the
// session is ready; otherwise the exit code after one line on stderr: 2 for a path
// that is missing, unreadable or not a file, 1 for a file the filter refused.
std::optional<int> OpenSession(const std::string& path, CGraphSession* session);

// One line on stderr: "flvdmx: FILE: what (0x80040217)"; returns kExitRefused.
int ReportFailure(const std::string& path, const std::string& what, HRESULT hr);

// The output's media type: the connection's when the pin is connected, else the
// pin's first offered type. The format block is copied into format.
bool OutputMediaType(OutputPin& output, AM_MEDIA_TYPE* mt, std::vector<BYTE>* format);
