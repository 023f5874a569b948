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
} // namespace platform
