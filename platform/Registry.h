#pragma once
// The registry stand-in: keys of the local machine (HKLM) and of the user
// (HKCU) in one INI-style file each, a section per key path (spelled as on
// Windows, "SOFTWARE\Ruvi GmbH\Ruvi OPC"), one line per value. Values carry
// their type, so that a reader can insist on text: "Name=sz:text" is a text
// value, "Name=dword:123" a number; a line without a known prefix is text.
// Files: RUVI_REGISTRY_HKLM (default /etc/ruvi/registry.ini) and
// RUVI_REGISTRY_HKCU (default $XDG_CONFIG_HOME/ruvi/registry.ini, else
// ~/.config/ruvi/registry.ini).

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform
{
enum class ERegistryRoot
{
    LocalMachine,
    CurrentUser,
};

// The value types' Windows numbers.
constexpr int REG_SZ = 1;
constexpr int REG_DWORD = 4;

// Access rights as the callers name them; the file store checks none of them.
constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr std::uint32_t KEY_SET_VALUE = 0x0002;
constexpr std::uint32_t KEY_READ = 0x20019;

std::filesystem::path RegistryFile(ERegistryRoot root);

// One value under one key, read the way the programs read the registry.
class CRegistry
{
public:
    static constexpr std::size_t kValueBufferSize = 500;

    // Values of nValueBufferSize bytes and more are refused.
    explicit CRegistry(std::size_t nValueBufferSize = kValueBufferSize)
        : m_nValueBufferSize(nValueBufferSize)
    {
    }
    ~CRegistry() { Close(); }
    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;

    // Closes any open key and opens keyPath; false when the key does not exist.
    bool Open(ERegistryRoot root, const std::string& keyPath, std::uint32_t access = KEY_READ);
    // Reads the value into the buffer; false when no key is open, the value
    // does not exist or does not fit the buffer.
    bool Query(const std::string& valueName);
    // The type of the value read (REG_SZ, REG_DWORD), -1 while none is valid.
    int GetType() const { return m_bValid ? m_nType : -1; }
    // The value as text (a number in decimal), nullptr while none is valid.
    const char* GetValue() const { return m_bValid ? m_Value.c_str() : nullptr; }
    void Close();

private:
    std::size_t m_nValueBufferSize;
    bool m_bOpen = false;
    std::filesystem::path m_File;
    std::string m_strKey;
    std::string m_strValueName;
    std::uint32_t m_dwAccess = 0;
    std::string m_Value;
    int m_nType = -1;
    bool m_bValid = false;
};

// Makes the key when it is missing; false when the store cannot be written.
bool CreateRegistryKey(ERegistryRoot root, const std::string& keyPath);
// Writers for the programs that store settings (the key is made when missing).
bool SetRegistryString(ERegistryRoot root, const std::string& keyPath, const std::string& name,
                       const std::string& value);
bool SetRegistryDword(ERegistryRoot root, const std::string& keyPath, const std::string& name,
                      std::uint32_t value);
bool DeleteRegistryValue(ERegistryRoot root, const std::string& keyPath, const std::string& name);
} // namespace platform
