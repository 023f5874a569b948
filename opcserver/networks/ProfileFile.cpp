/*
 * Reads a profile file once, at construction, into a table of lowered section and key names, and
 * answers later lookups from that table without touching the file again. The first constructor
 * finds the stored name inside the project folder, while the second takes a path as given. Read
 * parses the text with CIniFile, keeps the section names in the order written, and stores only the
 * first section of each name and the first key of each name within it. GetString, GetInt and
 * GetSectionNames then copy the truncation and buffer limits of the Windows profile calls.
 */
#include "opcserver/networks/ProfileFile.h"

#include "platform/Cp1252.h"
#include "platform/ProgramFolder.h"

namespace tagserver
{
CProfileFile::CProfileFile(const std::filesystem::path& projectFolder,
                           std::string_view strStoredName)
    : m_Path(platform::ResolveStoredName(projectFolder, platform::Cp1252ToUtf8(strStoredName)))
{
    // When the name cannot be resolved, the message name is the folder with a trailing separator
    // followed by the stored name exactly as given, with no code-page conversion.
    m_strName =
        m_Path ? m_Path->string() : (projectFolder / "").string() + std::string(strStoredName);
    Read();
}

CProfileFile::CProfileFile(const std::filesystem::path& file)
    : m_Path(file), m_strName(file.string())
{
    Read();
}

void CProfileFile::Read()
{
    // With no resolved path nothing is read and m_eRead keeps its Missing default, so every lookup
    // returns its default.
    if (!m_Path)
        return;
    std::string strText;
    // On any result but Ok both tables stay empty, and lookups fall back to their defaults.
    m_eRead = platform::ReadRegularFile(*m_Path, platform::kMaxConfigFileBytes, strText);
    if (m_eRead != platform::EFileRead::Ok)
        return;
    const platform::CIniFile ini = platform::CIniFile::Parse(strText);
    m_SectionNames = ini.SectionNamesAsWritten();
    std::unordered_map<std::string, std::size_t> firstSection;
    // emplace keeps the first index of a lowered name; for sections "Net" then "NET", "net" maps
    // to 0.
    for (std::size_t i = 0; i < m_SectionNames.size(); ++i)
        firstSection.emplace(platform::LowerNoCase(m_SectionNames[i]), i);
    ini.ForEachKey(
        [&](std::size_t nSection, std::string_view strSection, std::string_view strKey,
            std::string_view strValue)
        {
            std::string strLowered = platform::LowerNoCase(strSection);
            // Keys from a later section of the same name are dropped, and the inner emplace keeps
            // the first key of each lowered name.
            if (firstSection[strLowered] == nSection)
                m_Values[std::move(strLowered)].emplace(platform::LowerNoCase(strKey), strValue);
        });
}

const std::string* CProfileFile::FindValue(const char* szSection, const char* szKey) const
{
    const auto section = m_Values.find(platform::LowerNoCase(szSection));
    if (section == m_Values.end())
        return nullptr;
    const auto value = section->second.find(platform::LowerNoCase(szKey));
    return value == section->second.end() ? nullptr : &value->second;
}

bool CProfileFile::IsReadable() const
{
    // Only NotRegular and TooLarge make this false; a Missing file still counts as readable and
    // just yields the defaults.
    return m_eRead != platform::EFileRead::NotRegular && m_eRead != platform::EFileRead::TooLarge;
}

std::string CProfileFile::GetString(const char* szSection, const char* szKey, const char* szDefault,
                                    std::uint32_t nBufferSize) const
{
    std::string strValue;
    if (const std::string* pValue = FindValue(szSection, szKey))
        strValue = *pValue;
    else
    {
        // The default loses its trailing blanks, as with the profile functions.
        std::string_view strDefault = szDefault;
        // Only the default loses trailing blanks; a value found in the file is returned as stored.
        while (!strDefault.empty() && strDefault.back() == ' ')
            strDefault.remove_suffix(1);
        strValue = strDefault;
    }
    // The cut leaves room for a terminating NUL: with nBufferSize 200, at most 199 characters
    // remain.
    if (strValue.size() > nBufferSize - 1)
        strValue.resize(nBufferSize - 1);
    return strValue;
}

std::int32_t CProfileFile::GetInt(const char* szSection, const char* szKey,
                                  std::int32_t nDefault) const
{
    const std::string* pValue = FindValue(szSection, szKey);
    // The default applies only when the key is absent; a present value always goes through
    // ParseProfileInt.
    return pValue ? platform::ParseProfileInt(*pValue) : nDefault;
}

bool CProfileFile::GetSectionNames(std::vector<std::string>& names) const
{
    names.clear();
    // As the profile call fills the buffer: each name with its NUL, one more NUL at the end.
    std::size_t nBytes = 0;
    for (const std::string& strName : m_SectionNames)
    {
        // Each name costs its length plus a NUL, so "A" and "BC" cost 5 bytes. The check fails
        // once those bytes plus the final NUL would exceed the buffer. The names pushed so far
        // remain in the vector when it returns false.
        nBytes += strName.size() + 1;
        if (nBytes > SectionNamesBufferSize - 1)
            return false;
        // An empty section name still uses its NUL byte but is not returned.
        if (!strName.empty())
            names.push_back(strName);
    }
    return true;
}
} // namespace tagserver
