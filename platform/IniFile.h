#pragma once
// Private-profile INI files with the semantics of the Windows profile
// functions: section and key names compared without regard to case, values
// trimmed and stripped of one pair of surrounding quotes, the first of
// duplicate sections or keys wins, LF or CRLF read, CRLF written. Bytes are
// kept as they are (the files are Windows-1252).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{
class CIniFile
{
public:
    CIniFile() = default;

    // Builds the document from file contents; never fails.
    static CIniFile Parse(std::string_view text);
    // False (and an empty document) when the file cannot be read or is no
    // regular file of at most kMaxConfigFileBytes (RegularFile.h).
    bool Load(const std::filesystem::path& path);
    // Replaces the file whole (platform::ReplaceFile): false, with errno set,
    // when any step failed, and the old file is then as it was.
    bool Save(const std::filesystem::path& path) const;
    std::string ToText() const;

    std::optional<std::string> GetValue(std::string_view section, std::string_view key) const;
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view defaultValue) const;
    // The leading decimal number of the value (with sign); 0 when the value
    // has none; the default when the key is absent.
    std::int32_t GetInt(std::string_view section, std::string_view key,
                        std::int32_t defaultValue) const;
    bool HasSection(std::string_view section) const;
    std::vector<std::string> SectionNames() const;
    // Every section header in file order, also one whose name repeats an
    // earlier one in another case (its keys are never read).
    std::vector<std::string> SectionNamesAsWritten() const;
    std::vector<std::string> KeyNames(std::string_view section) const;
    // The section's keys as "key=value" (the value cleaned), in file order.
    std::vector<std::string> SectionEntries(std::string_view section) const;
    // The section's keys in file order with their cleaned values, each line
    // its own (a repeated key too), in one pass that ends early once visit
    // answers false: a reader of a large section needs no search per key.
    void ForEachSectionEntry(
        std::string_view section,
        const std::function<bool(std::string_view key, std::string_view value)>& visit) const;
    // The same straight from file contents, without building the document:
    // a reader of one section of a large file pays for no more than it reads.
    static void ForEachSectionEntry(
        std::string_view text, std::string_view section,
        const std::function<bool(std::string_view key, std::string_view value)>& visit);
    // Every key of every section in file order with its cleaned value, also
    // those of a section whose name repeats an earlier one: nSection (the
    // section's place in the file) tells them apart. For readers that index
    // a large file once instead of searching it for every key.
    void ForEachKey(
        const std::function<void(std::size_t nSection, std::string_view section,
                                 std::string_view key, std::string_view value)>& visit) const;

    // An empty section at the end, unless one of that name exists.
    void AddSection(std::string_view section);
    void SetValue(std::string_view section, std::string_view key, std::string_view value);
    void RemoveKey(std::string_view section, std::string_view key);
    void RemoveSection(std::string_view section);

private:
    struct SLine
    {
        std::string key;   // empty for comments and blank lines
        std::string value; // cleaned value
        std::string raw;   // the line as read, written back unchanged
        bool isKey = false;
    };
    struct SSection
    {
        std::string name;
        std::string raw;
        std::vector<SLine> lines;
    };

    const SSection* FindSection(std::string_view name) const;
    SSection* FindSection(std::string_view name);
    static const SLine* FindKey(const SSection& section, std::string_view key);

    bool m_Bom = false;            // written back so that a saved file reads the same again
    std::vector<SLine> m_Preamble; // lines before the first section
    std::vector<SSection> m_Sections;
};

bool EqualsNoCase(std::string_view a, std::string_view b);
// The text with A-Z lowered, as EqualsNoCase compares: the key of an index.
std::string LowerNoCase(std::string_view text);
std::string_view TrimBlanks(std::string_view text);
// The leading decimal integer of a text as the profile functions read it.
std::int32_t ParseProfileInt(std::string_view text);

// The Windows-shaped profile calls that the services are written against.
// A null section lists section names, a null key lists the keys of a section
// (each name NUL-terminated, the list ends with a second NUL); a list that does
// not fit answers size - 2, a value that does not fit size - 1.
std::uint32_t GetPrivateProfileString(const char* section, const char* key,
                                      const char* defaultValue, char* buffer, std::uint32_t size,
                                      const std::filesystem::path& file);
// The whole section as "key=value" entries, each NUL-terminated, the list
// closed by a second NUL (an empty or missing section: a NUL alone, answer 0).
std::uint32_t GetPrivateProfileSection(const char* section, char* buffer, std::uint32_t size,
                                       const std::filesystem::path& file);
std::uint32_t GetPrivateProfileSectionNames(char* buffer, std::uint32_t size,
                                            const std::filesystem::path& file);
std::int32_t GetPrivateProfileInt(const char* section, const char* key, std::int32_t defaultValue,
                                  const std::filesystem::path& file);
// A null key removes the section, a null value the key.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::filesystem::path& file);

// The parsed file, read again only when its size or time changed.
CIniFile LoadIniCached(const std::filesystem::path& file);
} // namespace platform
