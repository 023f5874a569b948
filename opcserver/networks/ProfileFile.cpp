#include "opcserver/networks/ProfileFile.h"

#include "platform/Cp1252.h"
#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"

namespace tagserver
{
CProfileFile::CProfileFile(const std::filesystem::path& projectFolder,
                           std::string_view strStoredName)
    : m_Path(platform::ResolveStoredName(projectFolder, platform::Cp1252ToUtf8(strStoredName)))
{
    m_strName =
        m_Path ? m_Path->string() : (projectFolder / "").string() + std::string(strStoredName);
}

CProfileFile::CProfileFile(const std::filesystem::path& file)
    : m_Path(file), m_strName(file.string())
{
}

std::string CProfileFile::GetString(const char* szSection, const char* szKey, const char* szDefault,
                                    std::uint32_t nBufferSize) const
{
    if (!m_Path)
        return std::string(szDefault).substr(0, nBufferSize - 1);
    std::string buffer(nBufferSize, '\0');
    const std::uint32_t nLength = platform::GetPrivateProfileString(
        szSection, szKey, szDefault, buffer.data(), nBufferSize, *m_Path);
    buffer.resize(nLength);
    return buffer;
}

std::int32_t CProfileFile::GetInt(const char* szSection, const char* szKey,
                                  std::int32_t nDefault) const
{
    return m_Path ? platform::GetPrivateProfileInt(szSection, szKey, nDefault, *m_Path) : nDefault;
}

bool CProfileFile::GetSectionNames(std::vector<std::string>& names) const
{
    names.clear();
    if (!m_Path)
        return true;
    // As the profile call fills the buffer: each name with its NUL, one more NUL at the end.
    std::size_t nBytes = 0;
    for (std::string& strName : platform::LoadIniCached(*m_Path).SectionNamesAsWritten())
    {
        nBytes += strName.size() + 1;
        if (nBytes > SectionNamesBufferSize - 1)
            return false;
        if (!strName.empty())
            names.push_back(std::move(strName));
    }
    return true;
}
} // namespace tagserver
