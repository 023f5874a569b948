/*
 * Keeps one INI registration file of OPC servers, with a section per ProgID holding the CLSID,
 * description, socket and service name. Writes and removals go through ChangeFile, which
 * serialises every server's read-modify-write with an exclusive flock on a sibling lock file.
 * Lookups read the file without that lock and match ProgIDs without regard to case.
 * COpcFileRegistration writes the entries first and then hands an entries-and-service registration
 * on to its optional service part; unregistration tries both parts.
 */
#include "opcda/OpcRegistration.h"

#include "platform/ErrorText.h"
#include "platform/IniFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace opcda
{
namespace
{
std::string FromEnvironment(const char* variable, const char* defaultValue)
{
    // A variable that is set to the empty string counts as unset.
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0' ? value : defaultValue;
}

// Servers that start together must not lose each other's entries: the
// read-modify-write runs under a lock file beside the registration file,
// and the new contents replace the old whole (a full disk keeps the old).
template <class Change> bool ChangeFile(const std::filesystem::path& file, Change change)
{
    std::error_code error;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), error);
    // A directory that already exists is no error; any other failure returns false with errno set
    // to its code.
    if (error && error.value() != EEXIST)
    {
        errno = error.value(); // the reason the file cannot be written
        return false;
    }
    const std::string lockPath = file.string() + ".lock";
    // Every writer opens the same lock path, so they queue on it; the lock file is created with
    // mode 0644 when it is missing.
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0)
        return false;
    // flock blocks until other writers are done. The result of Load is not checked, so the change
    // and Save go ahead on whatever was loaded.
    bool ok = flock(lock, LOCK_EX) == 0;
    if (ok)
    {
        platform::CIniFile ini;
        ini.Load(file);
        change(ini);
        ok = ini.Save(file);
    }
    // errno is kept across close so that the caller's message shows the reason for the failed
    // step, not anything close did.
    const int reason = errno;
    close(lock);
    errno = reason;
    return ok;
}

void WriteEntry(platform::CIniFile& ini, const std::string& progId, const SServerIdentity& identity,
                const std::string& curVer)
{
    // Removing the section first drops keys from an earlier registration that the new one does not
    // set.
    ini.RemoveSection(progId);
    ini.SetValue(progId, "CLSID", identity.clsid);
    ini.SetValue(progId, "Description", identity.description);
    ini.SetValue(progId, "Socket", identity.socketPath);
    ini.SetValue(progId, "Service", identity.serviceName);
    if (!curVer.empty())
        ini.SetValue(progId, "CurVer", curVer);
}
} // namespace

std::filesystem::path RegistrationPath()
{
    return FromEnvironment(kRegistrationVariable, kDefaultRegistrationPath);
}

std::string DefaultSocketPath()
{
    return FromEnvironment(kSocketVariable, kDefaultSocketPath);
}

bool WriteRegistrationEntries(const std::filesystem::path& file, const SServerIdentity& identity)
{
    // Without a ProgID, false is returned and the file is not touched.
    if (identity.progId.empty())
        return false;
    return ChangeFile(file,
                      [&](platform::CIniFile& ini)
                      {
                          // The versioned entry gets no CurVer; the version-independent entry
                          // points at the versioned ProgID.
                          WriteEntry(ini, identity.progId, identity, "");
                          if (!identity.versionIndependentProgId.empty())
                              WriteEntry(ini, identity.versionIndependentProgId, identity,
                                         identity.progId);
                      });
}

bool RemoveRegistrationEntries(const std::filesystem::path& file, const SServerIdentity& identity)
{
    return ChangeFile(file,
                      [&](platform::CIniFile& ini)
                      {
                          ini.RemoveSection(identity.progId);
                          if (!identity.versionIndependentProgId.empty())
                              ini.RemoveSection(identity.versionIndependentProgId);
                      });
}

std::optional<SRegistrationEntry> ResolveProgId(const std::filesystem::path& file,
                                                std::string_view progId)
{
    platform::CIniFile ini;
    if (progId.empty() || !ini.Load(file))
        return std::nullopt;
    for (const std::string& section : ini.SectionNames())
    {
        // The first section that matches decides the answer; if it has no Socket, the result is
        // empty.
        if (!platform::EqualsNoCase(section, progId))
            continue;
        SRegistrationEntry entry;
        entry.progId = section;
        entry.clsid = ini.GetString(section, "CLSID", "");
        entry.description = ini.GetString(section, "Description", "");
        entry.socketPath = ini.GetString(section, "Socket", "");
        entry.serviceName = ini.GetString(section, "Service", "");
        entry.curVer = ini.GetString(section, "CurVer", "");
        if (entry.socketPath.empty())
            return std::nullopt;
        return entry;
    }
    return std::nullopt;
}

HRESULT COpcFileRegistration::RegisterServer(const SServerIdentity& identity,
                                             ERegistrationScope scope)
{
    const std::filesystem::path file = RegistrationPath();
    // errno is cleared so that the logged suffix reflects only the write.
    errno = 0;
    if (!WriteRegistrationEntries(file, identity))
    {
        if (m_Log)
            m_Log('E', "Cannot write the OPC registration file " + file.string() +
                           platform::ErrorSuffix(errno));
        return E_FAIL;
    }
    // Only an entries-and-service registration reaches the service part, and its result becomes
    // the result.
    if (scope == ERegistrationScope::EntriesAndService && m_pServicePart != nullptr)
        return m_pServicePart->RegisterServer(identity, scope);
    return S_OK;
}

HRESULT COpcFileRegistration::UnregisterServer(const SServerIdentity& identity)
{
    const std::filesystem::path file = RegistrationPath();
    HRESULT hr = S_OK;
    if (!RemoveRegistrationEntries(file, identity))
    {
        if (m_Log)
            m_Log('E', "Cannot write the OPC registration file " + file.string());
        hr = E_FAIL;
    }
    // The service part is tried even when the file could not be changed; its failure code replaces
    // E_FAIL.
    if (m_pServicePart != nullptr)
    {
        const HRESULT service = m_pServicePart->UnregisterServer(identity);
        if (!Succeeded(service))
            hr = service;
    }
    return hr;
}
} // namespace opcda
