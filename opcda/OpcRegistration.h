#pragma once
// Where OPC servers are found: one registration file that lists, per ProgID,
// the server's CLSID, description, socket path and service name. Servers
// write their two ProgID entries at every start; clients resolve a ProgID
// there without regard to case.

#include "opcda/Application.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace opcda
{
constexpr const char* kRegistrationVariable = "RUVI_OPC_REGISTRATION";
constexpr const char* kDefaultRegistrationPath = "/etc/ruvi/opc-servers.ini";
constexpr const char* kSocketVariable = "RUVI_OPC_SOCKET";
constexpr const char* kDefaultSocketPath = "/run/ruvi/opc/RUVI.OPCServer.1.sock";

// RUVI_OPC_REGISTRATION when set and not empty, else the default.
std::filesystem::path RegistrationPath();
// RUVI_OPC_SOCKET when set and not empty, else the tag server's default.
std::string DefaultSocketPath();

struct SRegistrationEntry
{
    std::string progId; // as registered
    std::string clsid;
    std::string description;
    std::string socketPath;
    std::string serviceName;
    std::string curVer; // the versioned ProgID, for a version-independent entry
};

// The entries of identity.progId and identity.versionIndependentProgId
// replaced, every other server's kept. False when the file cannot be written.
bool WriteRegistrationEntries(const std::filesystem::path& file, const SServerIdentity& identity);
bool RemoveRegistrationEntries(const std::filesystem::path& file, const SServerIdentity& identity);
// The entry of a ProgID, found without regard to case.
std::optional<SRegistrationEntry> ResolveProgId(const std::filesystem::path& file,
                                                std::string_view progId);

// The layer's registration: the ProgID entries in the registration file, and
// for an explicit registration also the service, through servicePart (a
// registration of the service unit; none: the service is not touched).
class COpcFileRegistration : public IServerRegistration
{
public:
    using FLog = std::function<void(char level, const std::string& text)>;

    explicit COpcFileRegistration(FLog log = {}, IServerRegistration* servicePart = nullptr)
        : m_Log(std::move(log)), m_pServicePart(servicePart)
    {
    }

    HRESULT RegisterServer(const SServerIdentity& identity, ERegistrationScope scope) override;
    HRESULT UnregisterServer(const SServerIdentity& identity) override;

private:
    FLog m_Log;
    IServerRegistration* m_pServicePart;
};
} // namespace opcda
