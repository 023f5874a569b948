/*
 * Implements the file, folder and registry services over std::filesystem, the dynamic loader and
 * the platform registry wrapper. Listing reads the folder's entry names into a local list, filters
 * them with the wildcard matcher, sorts them without regard to case, and only then keeps the
 * regular files, each path built as folder plus name. Status queries go through StatusOf, which
 * turns errors into a status instead of an exception, so the existence tests answer false rather
 * than throw.
 */
#include "editor/model/Files.h"

#include "editor/model/RuntimeError.h"
#include "editor/model/TextRules.h"
#include "platform/IniFile.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>

namespace editor
{
namespace
{
namespace fs = std::filesystem;

// ASCII-only: bytes outside a-z, including those of multibyte UTF-8 characters, pass unchanged, so
// only a-z and A-Z match across case.
char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Wildcard match with "*" and "?", letter case ignored (A-Z).
bool Matches(std::string_view name, std::string_view pattern)
{
    // Greedy match with one backtrack point: starP is the last "*" seen and starN the name
    // position it absorbs from. On a mismatch the star takes one more character and matching
    // resumes after it. Example: "ab.txt" against "*.TXT": the star takes "ab", then ".txt"
    // matches ".TXT".
    std::size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size())
    {
        if (p < pattern.size() && (pattern[p] == '?' || Upper(pattern[p]) == Upper(name[n])))
            ++n, ++p;
        else if (p < pattern.size() && pattern[p] == '*')
            starP = p++, starN = n;
        else if (starP != std::string_view::npos)
            p = starP + 1, n = ++starN;
        else
            return false;
    }
    // Trailing stars match the empty rest, so "abc" matches "abc*"; any other pattern left over
    // means the name ended too soon.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool LessNoCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Upper(x) < Upper(y); });
}

// An empty path gives a default status without touching the file system; the error_code overload
// reports failures through ec, so callers only ever see "not a file" or "not a folder".
fs::file_status StatusOf(std::string_view szPath)
{
    std::error_code ec;
    return szPath.empty() ? fs::file_status() : fs::status(fs::path(szPath), ec);
}
} // namespace

// find gives npos when there is no NUL, and substr with npos keeps the whole text unchanged.
std::string StripNulls(std::string& szText)
{
    szText = szText.substr(0, szText.find('\0'));
    return szText;
}

std::optional<std::vector<std::string>> ListFiles(std::string& szFolder, std::string_view szPattern)
{
    // An empty folder becomes "/", the root folder.
    if (szFolder.empty() || szFolder.back() != '/')
        szFolder += '/';
    std::vector<std::string> files;
    // These two patterns bypass Matches, which would refuse a name without a dot for "*.*".
    const bool bEveryName = szPattern == "*" || szPattern == "*.*";
    const bool bListed =
        RunGuarded("modFiles.ListFiles",
                   [&]
                   {
                       std::error_code ec;
                       fs::directory_iterator entry(fs::path(szFolder), ec);
                       if (ec)
                           return; // no folder, no listing
                       std::vector<std::string> names;
                       // increment(ec) sets ec instead of throwing; the check at the top stops
                       // before a failed entry is read.
                       for (; entry != fs::directory_iterator(); entry.increment(ec))
                       {
                           if (ec)
                               break;
                           std::string szName = entry->path().filename().string();
                           StripNulls(szName);
                           if (bEveryName || Matches(szName, szPattern))
                               names.push_back(std::move(szName));
                       }
                       // Raised inside the guard, so RunGuarded reports it and ListFiles gives
                       // nullopt instead of a partial list.
                       if (ec)
                           Raise(errPathAccess);
                       // The status is read by full path after sorting, so links to regular files
                       // count and folders are dropped.
                       std::sort(names.begin(), names.end(), LessNoCase);
                       for (const std::string& szName : names)
                           if (fs::is_regular_file(StatusOf(szFolder + szName)))
                               files.push_back(szFolder + szName);
                   });
    if (!bListed)
        return std::nullopt;
    return files;
}

std::string SystemDirectory()
{
    // A function that only the C library defines, so that the answer is its
    // file and not that of a library that wraps the common functions.
    void* pSymbol = ::dlsym(RTLD_DEFAULT, "gnu_get_libc_version");
    Dl_info info{};
    if (pSymbol == nullptr || ::dladdr(pSymbol, &info) == 0 || info.dli_fname == nullptr)
        return "";
    std::error_code ec;
    // canonical resolves links, so the folder is that of the real library file; on failure the
    // empty result is refused below.
    const std::string szFolder = fs::canonical(fs::path(info.dli_fname), ec).parent_path().string();
    if (ec || szFolder.empty() || CharacterCount(szFolder) >= 512)
        return "";
    return szFolder;
}

bool FileExists(std::string_view szPath)
{
    return fs::is_regular_file(StatusOf(szPath));
}

bool FolderExists(std::string_view szPath)
{
    return fs::is_directory(StatusOf(szPath));
}

std::string BrowseForFolder(IFolderDialog& owner, std::string_view szTitle)
{
    const std::optional<std::string> chosen =
        owner.ChooseFolder(szTitle.empty() ? "Wählen Sie einen Ordner aus" : szTitle);
    if (!chosen)
        return "";
    std::string szPath = *chosen;
    StripNulls(szPath);
    // A path of 260 characters or more gives "", the same answer as a cancel.
    return CharacterCount(szPath) < 260 ? szPath : "";
}

std::string GetRegValue(platform::ERegistryRoot root, const std::string& szKeyPath,
                        const std::string& szValueName, const std::string& szDefault)
{
    // The value buffer of the Windows call holds 255 characters with the NUL.
    constexpr std::size_t kBufferSize = 255;
    platform::CRegistry registry;
    registry.Open(root, szKeyPath, platform::KEY_QUERY_VALUE);
    if (!registry.Query(szValueName))
        return szDefault;
    std::string szValue = registry.GetValue();
    registry.Close();
    // A value of kBufferSize characters or more gives the default, so at most 254 characters come
    // back.
    return szValue.size() < kBufferSize ? szValue : szDefault;
}
} // namespace editor
