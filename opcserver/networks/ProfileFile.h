#pragma once
// A project file or network file read with the server's rules: the Windows
// profile reads of the platform with the buffer sizes the server uses, the
// file found without regard to case inside the project folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

    // The value cut to nBufferSize - 1 characters; the default when the key is missing.
    std::string GetString(const char* szSection, const char* szKey, const char* szDefault,
                          std::uint32_t nBufferSize) const;
    std::int32_t GetInt(const char* szSection, const char* szKey, std::int32_t nDefault) const;
    // False when the list fills its SectionNamesBufferSize buffer.
    bool GetSectionNames(std::vector<std::string>& names) const;

private:
    std::optional<std::filesystem::path> m_Path;
    std::string m_strName;
};
} // namespace tagserver
