/*
 * Turns names stored in the project into paths inside the project folder, reads files whole and
 * writes them through platform::ReplaceFile. Every file read or written is noted in
 * Main().gProjectFilesSeen, which IsForeignProjectFile uses to tell the project's files from files
 * other programs left there. CProjectFileReader parses a file and remembers each section and key
 * asked for, so that UnreadKeys can hand the rest to CProjectFileText::Keep. CProjectFileText
 * builds Windows-1252 text with CR LF line ends for WriteProjectFile. The parsing helpers at the
 * end turn the runtime errors of the number calls into nullopt.
 */
#include "editor/model/ProjectFiles.h"

#include "editor/model/Numbers.h"
#include "editor/model/ProgramState.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/TextRules.h"
#include "editor/model/Texts.h"
#include "platform/Cp1252.h"
#include "platform/FileReplace.h"
#include "platform/ProgramFolder.h"

#include <fstream>
#include <sstream>

namespace editor
{
namespace
{
namespace fs = std::filesystem;

// The profile calls read a value into a buffer of 255 bytes.
constexpr std::size_t kValueBytes = 254;

std::optional<std::string> ReadWhole(const fs::path& path)
{
    // Binary mode passes the CR LF bytes unchanged. An empty file gives an empty string, not
    // nullopt.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return text.str();
}

// Other spellings of the file's name in its folder.
std::vector<std::string> CaseTwins(const fs::path& path)
{
    std::vector<std::string> twins;
    const std::string name = path.filename().string();
    std::error_code ec;
    // With the error code set, an unreadable folder yields no entries and therefore no twins. With
    // "Proj.ini" and "PROJ.INI" both present, the twins of "Proj.ini" are {"PROJ.INI"}, and the
    // exact name itself is never among them.
    for (const auto& entry : fs::directory_iterator(path.parent_path(), ec))
    {
        const std::string other = entry.path().filename().string();
        if (other != name && platform::EqualsNoCase(other, name))
            twins.push_back(other);
    }
    return twins;
}

std::function<void(const fs::path&)>& FileReplacedHook()
{
    // The hook is empty until SetFileReplacedHook sets it, so Replace tests it before calling it.
    static std::function<void(const fs::path&)> hook;
    return hook;
}

// Replaces the file whole; a file written is one of the project's.
bool Replace(const fs::path& path, std::string_view bytes)
{
    // A nonzero result from ReplaceFile means failure. The file is recorded only after a
    // successful replace, and the hook runs after that record.
    if (platform::ReplaceFile(path, bytes) != 0)
        return false;
    Main().gProjectFilesSeen.Note(path);
    if (FileReplacedHook())
        FileReplacedHook()(path);
    return true;
}
} // namespace

std::optional<fs::path> ProjectFilePath(std::string_view szName)
{
    const std::string& szFolder = Main().gszProjectPath;
    if (szFolder.empty())
        return std::nullopt;
    return platform::ResolveStoredName(fs::path(szFolder), szName);
}

namespace
{
// The path of the stored name when it is a regular file of the project folder.
std::optional<fs::path> RegularFilePath(std::string_view szName)
{
    auto path = ProjectFilePath(szName);
    std::error_code ec;
    // A directory, a missing path and a status error all reset the path, so only regular files are
    // returned.
    if (path && !fs::is_regular_file(fs::status(*path, ec)))
        path.reset();
    return path;
}
} // namespace

bool ProjectFileExists(std::string_view szName)
{
    return RegularFilePath(szName).has_value();
}

bool IsForeignProjectFile(std::string_view szName)
{
    const auto path = ProjectFilePath(szName);
    std::error_code ec;
    // Resolving found the name in some letter case when the path exists.
    if (!path || !fs::exists(fs::symlink_status(*path, ec)))
        return false;
    const CFileRecord& seen = Main().gProjectFilesSeen;
    // The name counts as foreign when the file itself or any other spelling of it was never seen.
    // With "a.ini" seen and an unseen "A.INI" beside it, the answer is true.
    if (!seen.Contains(*path))
        return true;
    for (const std::string& twin : CaseTwins(*path))
        if (!seen.Contains(path->parent_path() / twin))
            return true;
    return false;
}

std::optional<std::string> ReadProjectFile(std::string_view szName)
{
    const auto path = RegularFilePath(szName);
    if (!path)
        return std::nullopt;
    auto bytes = ReadWhole(*path);
    if (bytes)
        Main().gProjectFilesSeen.Note(*path);
    return bytes;
}

bool CProjectFileReader::Load(std::string_view szName)
{
    // The reader is emptied first, so after a failed load it holds nothing from an earlier file.
    m_Ini = platform::CIniFile();
    const auto bytes = ReadProjectFile(szName);
    if (!bytes)
        return false;
    m_Ini = platform::CIniFile::Parse(*bytes);
    return true;
}

void CProjectFileReader::NoteAsked(std::string_view szSection, std::string_view szKey) const
{
    // Capitals make a request in any letter case match the same key in UnreadKeys.
    m_Asked.emplace(UCase(szSection), UCase(szKey));
}

std::optional<std::string> CProjectFileReader::RawValue(std::string_view szSection,
                                                        std::string_view szKey) const
{
    NoteAsked(szSection, szKey);
    const auto value = m_Ini.GetValue(platform::Utf8ToCp1252(szSection), szKey);
    if (!value)
        return std::nullopt;
    // The value is cut to 254 bytes while still in Windows-1252, one byte per character, so a
    // 300-character value keeps its first 254 characters.
    return platform::Cp1252ToUtf8(std::string_view(*value).substr(0, kValueBytes));
}

std::optional<std::string> CProjectFileReader::Value(std::string_view szSection,
                                                     std::string_view szKey) const
{
    NoteAsked(szSection, szKey);
    const auto value = m_Ini.GetValue(platform::Utf8ToCp1252(szSection), szKey);
    if (!value)
        return std::nullopt;
    // The cut comes before ParseINISetting cleans the value, the same order as for RawValue.
    return platform::Cp1252ToUtf8(ParseINISetting(std::string_view(*value).substr(0, kValueBytes)));
}

std::vector<std::string> CProjectFileReader::SectionNames() const
{
    std::vector<std::string> names;
    for (const std::string& name : m_Ini.SectionNamesAsWritten())
        if (!Trim(name).empty() && name != "General")
            names.push_back(platform::Cp1252ToUtf8(name));
    return names;
}

CKeptKeys CProjectFileReader::UnreadKeys(std::string_view szSection) const
{
    CKeptKeys keys;
    const std::string szFileSection = platform::Utf8ToCp1252(szSection);
    const std::string szUpperSection = UCase(szSection);
    for (const std::string& szFileKey : m_Ini.KeyNames(szFileSection))
    {
        const std::string szKey = platform::Cp1252ToUtf8(szFileKey);
        // Blank keys and keys already asked for, in any case, are not kept.
        if (Trim(szKey).empty() || m_Asked.contains({szUpperSection, UCase(szKey)}))
            continue;
        const auto value = m_Ini.GetValue(szFileSection, szFileKey);
        keys.emplace_back(szKey, platform::Cp1252ToUtf8(value.value_or("")));
    }
    return keys;
}

void CProjectFileText::Line(std::string_view szLine)
{
    m_Bytes += platform::Utf8ToCp1252(szLine);
    m_Bytes += "\r\n";
}

void CProjectFileText::Section(std::string_view szName)
{
    // Starting a section empties the key set, so Keep compares only against the keys of the
    // current section.
    m_SectionKeys.clear();
    Line("[" + std::string(szName) + "]");
}

void CProjectFileText::Key(std::string_view szKey, std::string_view szValue)
{
    m_SectionKeys.insert(UCase(szKey));
    Line(std::string(szKey) + "=" + std::string(szValue));
}

void CProjectFileText::Key(std::string_view szKey, std::int32_t nValue)
{
    Key(szKey, std::to_string(nValue));
}

void CProjectFileText::Keep(const CKeptKeys& keys)
{
    for (const auto& [szKey, szValue] : keys)
        if (!m_SectionKeys.contains(UCase(szKey)))
            Key(szKey, szValue);
}

void CProjectFileText::Append(const CProjectFileText& other)
{
    m_Bytes += other.m_Bytes;
    // The other text's key set is taken over because its last section goes on after the append.
    m_SectionKeys = other.m_SectionKeys;
}

void CProjectFileText::EndSection()
{
    Line("");
}

void SetFileReplacedHook(std::function<void(const fs::path&)> hook)
{
    FileReplacedHook() = std::move(hook);
}

bool WriteProjectFile(std::string_view szName, const CProjectFileText& text,
                      std::int32_t nWarningType)
{
    const auto path = ProjectFilePath(szName);
    if (!path)
        return false;
    for (const std::string& twin : CaseTwins(*path))
        Main().gSaveWarnings().AddWarning(nWarningType, std::string(szName),
                                          GetText(212) + " (" + twin + ")");
    return Replace(*path, text.Bytes());
}

bool ProjectFileWritable(std::int32_t nType, const std::string& szFileName,
                         std::int32_t nNoNameText, std::string_view szObjectName)
{
    cWarnings& warnings = Main().gSaveWarnings();
    if (szFileName.empty())
    {
        warnings.AddWarning(nType, "", GetText(nNoNameText) + " " + std::string(szObjectName));
        return false;
    }
    if (Main().gszProjectPath.empty())
    {
        warnings.AddWarning(nType, szFileName, GetText(214) + " ");
        return false;
    }
    return true;
}

std::optional<std::int32_t> CountValue(std::string_view szValue)
{
    try
    {
        // "-1" fails the sign test. A value beyond 32 bits makes CLng raise a CRuntimeError, which
        // becomes nullopt below.
        if (!IsNumeric(szValue) || Val(szValue) < 0)
            return std::nullopt;
        return CLng(szValue);
    }
    catch (const CRuntimeError&)
    {
        return std::nullopt;
    }
}

std::optional<double> LeadingNumber(std::string_view szValue)
{
    try
    {
        // The same CRuntimeError from Val becomes nullopt, so callers never see the exception.
        return Val(szValue);
    }
    catch (const CRuntimeError&)
    {
        return std::nullopt;
    }
}

std::string ReadError(std::string_view szKey, std::string_view szValue)
{
    return GetText(207) + " " + std::string(szKey) + " (" + std::string(szValue) + ")";
}
} // namespace editor
