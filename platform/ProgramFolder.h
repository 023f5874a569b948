#pragma once
// Where a program finds its folders: "beside the program" is the folder of
// the running executable, unless the program's root variable overrides it.

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform
{
// The folder of the running executable (from /proc/self/exe).
std::filesystem::path GetExecutableFolder();

// The program's root folder: the environment variable rootVariable when it is
// set and not empty (TOVCOM_ROOT, TAGSERVER_ROOT, ...), else the executable's folder.
std::filesystem::path GetProgramFolder(const char* rootVariable);

// A file name stored in a project (possibly written on Windows, with "\"
// separators and any case) resolved inside folder: each component matches an
// existing entry without regard to case, a missing component keeps its
// spelling. Absolute names, "..", drive letters and empty names are refused
// (nullopt), so a stored name never leads outside the folder.
std::optional<std::filesystem::path> ResolveInFolder(const std::filesystem::path& folder,
                                                     std::string_view storedName);

// A stored name given in UTF-8 (a project file's Windows-1252 text converted)
// resolved as ResolveInFolder does, to the file named in UTF-8, as Linux names
// files; else to a file named with the Windows-1252 bytes, as a copy from
// Windows without conversion leaves it; a file of neither name takes the
// UTF-8 form. So the editor and the tag server find the same file.
std::optional<std::filesystem::path> ResolveStoredName(const std::filesystem::path& folder,
                                                       std::string_view utf8Name);
} // namespace platform
