// The .flv file type in the registry: the extension's source filter and stream type,
// the system media player's file type lists and extension key, and the shell's
// thumbnail handler entry.
#pragma once

#include "platform/platform.h"

struct FileTypeEntry {
    const char* description;        // the media player's Descriptions list
    const char* formatDescription;  // the media player's MUIDescriptions list
    const char* wildcard;           // the media player's Types list
    const char* extension;          // name of the extension keys, searched for in Types
};

// The one file type of the library, .flv.
const FileTypeEntry* FileTypeEntries();
int FileTypeEntryCount();

// For each entry: HKCR\Media Type\Extensions\<ext> ("Source Filter", "Media Type",
// "Subtype"); one new numbered value in each of the media player's Types,
// Descriptions and MUIDescriptions lists unless a Types value already contains the
// extension; HKLM\...\WMPlayer\Extensions\<ext> ("Runtime" 7, "Permissions" 15); and
// HKCR\<ext>\ShellEx\{IExtractImage} naming the video thumbnail extractor. The media
// player's keys are only written into when they exist already.
//
// Returns the result of the last entry: S_OK, or the bare system error code (a
// positive value) when its extension key could not be written, in which case the
// entry's other keys were skipped. Nothing here fails a registration.
[[nodiscard]] HRESULT RegisterFileTypes(const FileTypeEntry* entries, int count, REFGUID major, REFGUID subtype,
                                        REFCLSID source);

// Removes the entry's extension key and thumbnail handler key; the extension's own
// key and the media player's entries stay.
void RemoveFileTypeKeys(const FileTypeEntry& entry);
