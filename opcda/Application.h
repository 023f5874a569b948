#pragma once
// The OPC server application: one instance that the server program sets up,
// starts and stops, and through which clients reach its address space.

#include "opcda/DaServer.h"

#include "platform/LogWriter.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

namespace opcda
{
// What identifies the server to clients and to its registration.
struct SServerIdentity
{
    std::uint16_t toolboxVersion = 0;
    std::uint32_t appType = 0;
    std::string clsid;
    std::string progId;
    std::string versionIndependentProgId;
    std::string description;
    std::string serviceName;
    std::uint16_t majorVersion = 0;
    std::uint16_t minorVersion = 0;
    std::uint16_t buildNumber = 0;
    std::string vendorInfo;
    std::string socketPath; // where clients connect; empty: not reachable by other processes
};

// What a registration covers: the self-registration at every start writes
// the ProgID entries only; an explicit -RegServer also installs the service.
enum class ERegistrationScope
{
    Entries,
    EntriesAndService,
};

// Where other processes reach the server (see COpcSocketServer).
struct SSocketConfig
{
    std::string path;
    // Group of the socket file (mode 0660); empty keeps the process's own.
    std::string group;
    // Log sink: level letter ('E', 'W', 'T') and text; may be empty.
    std::function<void(char level, const std::string& text)> log;
    // The user of a connection's peer; empty asks the socket (tests set it).
    std::function<uid_t(int fd)> peerUid = {};
};

class COpcSocketServer;

// Registers the server where clients look for it (set by the program that
// provides it; without one, registration options fail).
class IServerRegistration
{
public:
    virtual ~IServerRegistration() = default;
    virtual HRESULT RegisterServer(const SServerIdentity& identity, ERegistrationScope scope) = 0;
    virtual HRESULT UnregisterServer(const SServerIdentity& identity) = 0;
};

enum class TraceLevel
{
    Error,
    Warning,
    Info,
    Debug,
};

class Application
{
public:
    using ShutdownRequest = long (*)();

    // The one instance, made on first use; releaseApp terminates and frees it
    // (a second call does nothing).
    static Application* getApp();
    static void releaseApp();

    // ---- properties, set before initialize ----
    void setToolboxVersion(std::uint16_t version) { m_Identity.toolboxVersion = version; }
    void setAppType(std::uint32_t type) { m_Identity.appType = type; }
    void setClsid(std::string clsid) { m_Identity.clsid = std::move(clsid); }
    void setProgId(std::string progId) { m_Identity.progId = std::move(progId); }
    void setVersionIndependentProgId(std::string progId)
    {
        m_Identity.versionIndependentProgId = std::move(progId);
    }
    void setDescription(std::string text) { m_Identity.description = std::move(text); }
    void setMajorVersion(std::uint16_t v) { m_Identity.majorVersion = v; }
    void setMinorVersion(std::uint16_t v) { m_Identity.minorVersion = v; }
    void setBuildNumber(std::uint16_t v) { m_Identity.buildNumber = v; }
    void setVendorInfo(std::string text) { m_Identity.vendorInfo = std::move(text); }
    void setMinUpdateRate(std::uint32_t ms) { m_pServer->SetMinUpdateRate(ms); }
    std::uint32_t getMinUpdateRate() const { return m_pServer->MinUpdateRate(); }
    void setClientCheckPeriod(std::uint32_t ms) { m_dwClientCheckPeriod = ms; }
    std::uint32_t getClientCheckPeriod() const { return m_dwClientCheckPeriod; }
    // '\0' is no delimiter: item IDs then never split. Read from any thread.
    void setAddressSpaceDelimiter(char delimiter) { m_cAddressSpaceDelimiter = delimiter; }
    char getAddressSpaceDelimiter() const { return m_cAddressSpaceDelimiter; }
    void setPropertyDelimiter(char delimiter) { m_cPropertyDelimiter = delimiter; }
    char getPropertyDelimiter() const { return m_cPropertyDelimiter; }
    void setSupportDisableConditions(bool support) { m_bSupportDisableConditions = support; }
    bool getSupportDisableConditions() const { return m_bSupportDisableConditions; }
    // Called only when a client explicitly asks the server to shut down.
    void setShutdownRequest(ShutdownRequest callback) { m_pShutdownRequest = callback; }
    void setRegistration(IServerRegistration* registration) { m_pRegistration = registration; }
    // Makes the server reachable by other processes from start to terminate.
    void setSocket(SSocketConfig config);
    const SServerIdentity& getIdentity() const { return m_Identity; }

    // ---- operations, in the order the server program calls them ----
    // Takes ownership of the creator. Negative on failure.
    long initialize(Creator* creator);
    // The layer's own trace: one mask of trace groups per level, written to
    // fileName (rotated into fileName + ".1" past maxSize bytes).
    long enableTracing(std::uint32_t errorGroups, std::uint32_t warningGroups,
                       std::uint32_t infoGroups, std::uint32_t debugGroups,
                       const std::string& fileName, std::uint32_t maxSize, std::uint32_t count);
    long setServiceName(std::string name);
    // 0: no registration option; 1: "RegServer" or "UnRegServer" done;
    // negative: it failed. The server program's self-registration appends
    // the option with a closing quote ("-RegServer\""): that one writes the
    // ProgID entries only, a plain -RegServer also installs the service.
    long processCommandLine(const std::string& commandLine);
    long start();
    long ready();
    long stop();
    long terminate();
    void trace(TraceLevel level, std::uint32_t group, const std::string& objectText,
               const std::string& message);

    // An explicit shutdown request of a client: passed to the callback.
    long requestShutdown();

    // Sockets that serve clients right now (0 without a socket).
    int connectedClients() const;

    // A client session (in process, or for the protocol server).
    std::shared_ptr<CDaSession> openSession(const std::string& clientName);
    CDaServer& server() { return *m_pServer; }

private:
    Application();
    ~Application();

    static std::mutex s_Lock;
    static Application* s_pApp;

    SServerIdentity m_Identity;
    std::atomic<std::uint32_t> m_dwClientCheckPeriod{30000};
    std::atomic<char> m_cAddressSpaceDelimiter{'/'};
    std::atomic<char> m_cPropertyDelimiter{'#'};
    bool m_bSupportDisableConditions = false;
    std::atomic<ShutdownRequest> m_pShutdownRequest{nullptr};
    IServerRegistration* m_pRegistration = nullptr;
    std::shared_ptr<CDaServer> m_pServer;
    std::optional<SSocketConfig> m_SocketConfig;
    std::unique_ptr<COpcSocketServer> m_pSocketServer;

    std::array<std::atomic<std::uint32_t>, 4> m_TraceGroups{};
    platform::CLogWriter m_Trace;
};
} // namespace opcda
