/*
 * Finds a program's root folder and turns file names stored in projects into paths inside a
 * folder. ResolveInFolder splits a name on either separator and refuses names that could leave the
 * folder. Each component missing on disk is then matched against the directory's entries without
 * regard to case. ResolveStoredName runs this for the UTF-8 name and, when that file is absent,
 * for the Windows-1252 bytes.
 */
#include "platform/ProgramFolder.h"

#include "platform/Cp1252.h"
#include "platform/IniFile.h"

#include <cstdlib>
#include <system_error>
#include <vector>

namespace platform
{
std::filesystem::path GetExecutableFolder()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Without /proc the current folder is returned instead; when that fails too, the path is
    // empty.
    if (ec)
        return std::filesystem::current_path(ec);
    return exe.parent_path();
}

std::filesystem::path GetProgramFolder(const char* rootVariable)
{
    if (rootVariable != nullptr)
        if (const char* root = std::getenv(rootVariable); root != nullptr && *root != '\0')
            return std::filesystem::path(root);
    return GetExecutableFolder();
}

std::optional<std::filesystem::path> ResolveInFolder(const std::filesystem::path& folder,
                                                     std::string_view storedName)
{
    std::vector<std::string_view> parts;
    if (storedName.empty() || storedName.front() == '/' || storedName.front() == '\\')
        return std::nullopt;
    // A drive letter such as "C:\data" has ':' as its second character.
    if (storedName.size() >= 2 && storedName[1] == ':')
        return std::nullopt;
    while (!storedName.empty())
    {
        const std::size_t sep = storedName.find_first_of("/\\");
        const std::string_view part = storedName.substr(0, sep);
        storedName =
            sep == std::string_view::npos ? std::string_view{} : storedName.substr(sep + 1);
        // Doubled separators and "." drop out: "sub\.\a.txt" gives "sub" and "a.txt". A name such
        // as "./" leaves no part and is refused below.
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return std::nullopt;
        parts.push_back(part);
    }
    if (parts.empty())
        return std::nullopt;

    std::filesystem::path result = folder;
    for (const auto part : parts)
    {
        std::error_code ec;
        std::filesystem::path next = result / std::string(part);
        // Only a missing exact name triggers the directory search, and the first matching entry in
        // directory order wins. An unreadable directory sets ec, the loop does not run, and the
        // spelling stays.
        if (!std::filesystem::exists(next, ec))
            for (const auto& entry : std::filesystem::directory_iterator(result, ec))
                if (EqualsNoCase(entry.path().filename().string(), part))
                {
                    next = entry.path();
                    break;
                }
        result = std::move(next);
    }
    return result;
}

std::optional<std::filesystem::path> ResolveStoredName(const std::filesystem::path& folder,
                                                       std::string_view utf8Name)
{
    auto resolved = ResolveInFolder(folder, utf8Name);
    const std::string windowsName = Utf8ToCp1252(utf8Name);
    std::error_code ec;
    // An ASCII-only name converts to itself, so the second lookup is skipped.
    if (!resolved || windowsName == utf8Name || std::filesystem::exists(*resolved, ec))
        return resolved;
    auto windows = ResolveInFolder(folder, windowsName);
    return windows && std::filesystem::exists(*windows, ec) ? windows : resolved;
}
} // namespace platform
