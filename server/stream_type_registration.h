// The byte-stream media type of FLV files in the registry: the key
// HKCR\Media Type\{major}\{subtype} with its usage count, its source filter and its
// numbered check-byte patterns, which the system's asynchronous file source matches
// against a file's first bytes.
#pragma once

#include "platform/platform.h"

// Creates or opens the media type key and counts one more registration in
// "Usage Count" (1 for a new key; a missing or malformed count counts as 1), then
// writes "Source Filter". On success *key is the open key, which the caller closes;
// otherwise *key is null and a registry failure is returned as 0x80070000 combined
// with its error code.
[[nodiscard]] HRESULT RegisterStreamType(REFGUID major, REFGUID subtype, REFCLSID source, HKEY* key);

// Looks through the string values named 0, 1, 2, ... of key, up to the first number
// whose value is missing or not a string. TRUE when one of them holds exactly text
// (*number is its number); FALSE otherwise, *number then being that first free
// number. A value that cannot be read for comparison (no memory to read it into)
// counts as different: the search goes on rather than answer for a string it has not
// compared.
BOOL FindNumberedString(HKEY key, const char* text, int* number);

// Adds text as a numbered string value unless it is registered already (S_OK either
// way); a failed write gives 0x80070000 combined with its error code.
[[nodiscard]] HRESULT AddCheckBytes(HKEY key, const char* text);

// Registers the FLV stream type (MEDIATYPE_Stream / KFLV, source CLSID_AsyncReader)
// with its check bytes "0,3,,464c56" (the signature "FLV" at offset 0).
[[nodiscard]] HRESULT RegisterFlvStreamType();

// Removes the FLV stream type key whatever its usage count, and the .flv extension
// and thumbnail handler keys. Failures are not reported: always S_OK.
[[nodiscard]] HRESULT UnregisterStreamType();
