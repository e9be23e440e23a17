// The client's command line after the command name: the file, then options.
#pragma once

#include "tools/flvclient/client_commands.h"

#include <string>

struct ClientOptions {
    std::wstring file;
    bool acm = false;              // --acm: the audio through the ACM wrapper
    bool dmo = false;              // --dmo: the audio through the MP3 decoder DMO
    bool defaultRenderer = false;  // --default-renderer: amstream plays the audio instead
    double seek = -1;              // --seek S, seconds; < 0: none
    double seekRunning = -1;       // --seek-running S
    double timeoutSeconds = 30;    // --timeout S: the longest wait for one EC_COMPLETE
};

// Parses file and options; the options a command takes are named in allowed (for
// example L"--acm --seek"). False with a message when the line does not fit, or the
// file does not exist.
bool ParseClientOptions(const Arguments& args, const std::wstring& allowed, ClientOptions* options, std::string* error);

// Prints the message and the command's usage; returns 2.
int UsageError(const std::string& error);
