/*
 * Keeps registry values in one INI file per root. Each writer loads the whole file, changes one
 * line and saves it again. CRegistry keeps only the file and key at Open and reloads the file on
 * each Query, so it sees values written after Open. Stored values carry a "sz:" or "dword:"
 * prefix, which Query strips to find the type.
 */
#include "platform/Registry.h"

#include "platform/IniFile.h"

#include <cstdlib>
#include <optional>

namespace platform
{
namespace
{
constexpr std::string_view kTextPrefix = "sz:";
constexpr std::string_view kNumberPrefix = "dword:";

std::filesystem::path FromVariable(const char* variable)
{
    const char* value = std::getenv(variable);
    // An empty variable counts as unset.
    if (value != nullptr && *value != '\0')
        return value;
    return {};
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool WriteValue(ERegistryRoot root, const std::string& keyPath, const std::string& name,
                const std::optional<std::string>& line)
{
    const std::filesystem::path file = RegistryFile(root);
    std::error_code ec;
    // A failure here shows in Save's result.
    std::filesystem::create_directories(file.parent_path(), ec);
    CIniFile ini;
    ini.Load(file); // a missing file starts empty
    if (line)
        ini.SetValue(keyPath, name, *line);
    else
        ini.RemoveKey(keyPath, name);
    return ini.Save(file);
}
} // namespace

std::filesystem::path RegistryFile(ERegistryRoot root)
{
    if (root == ERegistryRoot::LocalMachine)
    {
        const std::filesystem::path set = FromVariable("RUVI_REGISTRY_HKLM");
        return set.empty() ? std::filesystem::path("/etc/ruvi/registry.ini") : set;
    }
    std::filesystem::path file = FromVariable("RUVI_REGISTRY_HKCU");
    if (!file.empty())
        return file;
    std::filesystem::path config = FromVariable("XDG_CONFIG_HOME");
    // With HOME unset as well, the path becomes the relative .config/ruvi/registry.ini.
    if (config.empty())
        config = FromVariable("HOME") / ".config";
    return config / "ruvi" / "registry.ini";
}

bool CRegistry::Open(ERegistryRoot root, const std::string& keyPath, std::uint32_t access)
{
    Close();
    const std::filesystem::path file = RegistryFile(root);
    CIniFile ini;
    if (!ini.Load(file) || !ini.HasSection(keyPath))
        return false;
    m_File = file;
    m_strKey = keyPath;
    // The access is kept but never checked.
    m_dwAccess = access;
    m_bOpen = true;
    return true;
}

bool CRegistry::Query(const std::string& valueName)
{
    // Cleared first, so any failed Query leaves GetType at -1 and GetValue null.
    m_bValid = false;
    if (!m_bOpen)
        return false;
    m_strValueName = valueName;
    CIniFile ini;
    if (!ini.Load(m_File))
        return false;
    const std::optional<std::string> stored = ini.GetValue(m_strKey, valueName);
    if (!stored)
        return false;
    std::string_view text = *stored;
    int nType = REG_SZ;
    // Prefixes match in any case: "DWORD:42" is the number 42, while "sz:abc" and a bare "abc" are
    // the text "abc".
    if (StartsWithNoCase(text, kNumberPrefix))
    {
        nType = REG_DWORD;
        text.remove_prefix(kNumberPrefix.size());
    }
    else if (StartsWithNoCase(text, kTextPrefix))
    {
        text.remove_prefix(kTextPrefix.size());
    }
    // One byte stays free for a terminator, so with the default 500 at most 499 characters pass.
    if (text.size() + 1 > m_nValueBufferSize)
        return false;
    // A number is kept as decimal text; text that parses to -1 shows as 4294967295 after the cast.
    m_Value = nType == REG_DWORD ? std::to_string(static_cast<std::uint32_t>(ParseProfileInt(text)))
                                 : std::string(text);
    m_nType = nType;
    m_bValid = true;
    return true;
}

void CRegistry::Close()
{
    // File and key stay, but Query refuses until the next Open succeeds.
    m_bOpen = false;
    m_bValid = false;
}

bool CreateRegistryKey(ERegistryRoot root, const std::string& keyPath)
{
    const std::filesystem::path file = RegistryFile(root);
    CIniFile ini;
    // A key that exists is left untouched and the file unwritten.
    if (ini.Load(file) && ini.HasSection(keyPath))
        return true;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    ini.AddSection(keyPath);
    return ini.Save(file);
}

bool SetRegistryString(ERegistryRoot root, const std::string& keyPath, const std::string& name,
                       const std::string& value)
{
    // Each value is one line of the file, and a line break would split it.
    if (value.find_first_of("\r\n") != std::string::npos)
        return false;
    // The prefix is always written, so text that itself begins with "dword:" is stored as
    // "sz:dword:..." and reads back as text.
    return WriteValue(root, keyPath, name, std::string(kTextPrefix) + value);
}

bool SetRegistryDword(ERegistryRoot root, const std::string& keyPath, const std::string& name,
                      std::uint32_t value)
{
    return WriteValue(root, keyPath, name, std::string(kNumberPrefix) + std::to_string(value));
}

bool DeleteRegistryValue(ERegistryRoot root, const std::string& keyPath, const std::string& name)
{
    return WriteValue(root, keyPath, name, std::nullopt);
}
} // namespace platform
