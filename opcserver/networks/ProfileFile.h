#pragma once
// A project file or network file read with the server's rules: the Windows
// profile reads of the platform with the buffer sizes the server uses, the
// file found without regard to case inside the project folder. The file is
// read once, when the object is made: a project of thousands of stations
// asks its network file tens of thousands of keys.

#include "platform/IniFile.h"
#include "platform/RegularFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tagserver
{
// The buffer of a section-name list; a list that fills it is refused.
inline constexpr std::uint32_t SectionNamesBufferSize = 100000;

class CProfileFile
{
public:
    // A name stored in the project ("\" separators and any case allowed);
    // one that leads outside the folder reads as a file that cannot be opened.
    CProfileFile(const std::filesystem::path& projectFolder, std::string_view strStoredName);
    // A file named by the program itself.
    explicit CProfileFile(const std::filesystem::path& file);

    // The name for messages: the resolved file, else folder and stored name.
    const std::string& GetName() const { return m_strName; }
    // False when the file is there but was not read: no regular file (a
    // FIFO, a device, a folder) or larger than kMaxConfigFileBytes.
    bool IsReadable() const;
    platform::EFileRead GetReadResult() const { return m_eRead; }

    // The value cut to nBufferSize - 1 characters; the default when the key is missing.
    std::string GetString(const char* szSection, const char* szKey, const char* szDefault,
                          std::uint32_t nBufferSize) const;
    std::int32_t GetInt(const char* szSection, const char* szKey, std::int32_t nDefault) const;
    // False when the list fills its SectionNamesBufferSize buffer.
    bool GetSectionNames(std::vector<std::string>& names) const;

private:
    void Read();

    const std::string* FindValue(const char* szSection, const char* szKey) const;

    std::optional<std::filesystem::path> m_Path;
    std::string m_strName;
    platform::EFileRead m_eRead = platform::EFileRead::Missing;
    std::vector<std::string> m_SectionNames; // as written, repeated ones too
    // Lowered section name -> lowered key -> cleaned value: the first section
    // of a name and its first key of a name, as the profile functions read.
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> m_Values;
};
} // namespace tagserver
