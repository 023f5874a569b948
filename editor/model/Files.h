#pragma once
// The editor's file, folder and registry services: free functions without
// state of their own. Paths are UTF-8 and folders end in "/".

#include "editor/model/Interfaces.h"
#include "platform/Registry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor
{
// Cuts the text before its first NUL, in the caller's variable too.
std::string StripNulls(std::string& szText);

// The full paths of the regular files in the folder whose names match the
// pattern ("*" and "*.*" every name, dot-files too; other patterns with "*"
// and "?", letter case ignored), sorted by name without regard to case. The
// folder gets its trailing "/" in the caller's variable. A folder that does
// not exist gives an empty list; an unexpected failure is reported and gives
// no list at all.
std::optional<std::vector<std::string>> ListFiles(std::string& szFolder,
                                                  std::string_view szPattern);

// The folder of the C library the program runs with, in place of the Windows
// system folder; "" when it cannot be found or has 512 characters or more.
std::string SystemDirectory();

// True for a regular file (also behind a symbolic link); false for a folder,
// a FIFO or device, a missing path and any failure.
bool FileExists(std::string_view szPath);
// True for an existing folder (links followed).
bool FolderExists(std::string_view szPath);

// The folder the user chooses in the owner's dialog ("Wählen Sie einen Ordner
// aus" without a title, in every language); "" when cancelled or when the path
// has 260 characters or more.
std::string BrowseForFolder(IFolderDialog& owner, std::string_view szTitle = {});

// A registry value as text of at most 254 characters (a number value as its
// decimal text); the default when the key or the value is missing or longer.
std::string GetRegValue(platform::ERegistryRoot root, const std::string& szKeyPath,
                        const std::string& szValueName, const std::string& szDefault);
} // namespace editor
