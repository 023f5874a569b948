#pragma once
// Installing, removing, starting, stopping and querying a service, the way the
// programs' -install/-remove/-start/-stop options and the editor's service
// commands need it. The systemd backend writes and enables a unit file and
// asks systemctl; the fake backend keeps services in memory for tests.
// Service side: NotifyServiceManager reports the states of a running service.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace platform
{
// The numbers of the Windows service states, which callers show and compare.
enum class EServiceState : std::uint32_t
{
    Stopped = 1,
    StartPending = 2,
    StopPending = 3,
    Running = 4,
};

enum class EServiceResult
{
    Ok,
    ManagerUnavailable, // no service manager to talk to
    NotInstalled,       // the service does not exist
    Refused,            // the manager refused the request (start, or stop of a stopped service)
    Failed,             // anything else; LastError tells
};

struct SServiceDefinition
{
    std::string name; // also the unit name: <name>.service
    std::string description;
    std::filesystem::path program; // absolute path, run without arguments
    // Unit text with the placeholders @NAME@, @DESCRIPTION@ and @EXEC@.
    std::string unitTemplate;
};

class IServiceControl
{
public:
    virtual ~IServiceControl() = default;

    // Creates the service, set to start at boot. An existing service is not replaced.
    virtual EServiceResult Install(const SServiceDefinition& definition) = 0;
    // Deletes the service (a running one is not stopped by this).
    virtual EServiceResult Remove(const std::string& name) = 0;
    virtual EServiceResult QueryState(const std::string& name, EServiceState& state) = 0;
    // Asks for the start and returns; the state goes through StartPending.
    virtual EServiceResult Start(const std::string& name) = 0;
    // Sends the stop request and returns; Refused when the service is not running.
    virtual EServiceResult Stop(const std::string& name) = 0;

    // The error number and its text for the last result that was not Ok.
    virtual int LastError() const = 0;
    virtual std::string LastErrorText() const = 0;
};

// systemd: unit files in RUVI_SYSTEMD_UNIT_DIR (default /etc/systemd/system),
// requests through RUVI_SYSTEMCTL (default systemctl from PATH).
std::unique_ptr<IServiceControl> CreateSystemdServiceControl();

// The unit text of a definition: the placeholders replaced, the program path
// quoted for ExecStart. Empty when the definition cannot be written safely
// (a line break in a field, a relative program path).
std::string RenderUnitFile(const SServiceDefinition& definition);

// While the service reports `pending`: waits the poll time (named time-out
// "ServicePoll", 1000 ms, on the process clock), queries, and calls onRound
// when it is still pending. Stops when a query fails, and once limitMs (0: no
// limit) have passed on the process clock. Answers the last state known,
// starting from `pending`.
EServiceState WaitWhilePending(IServiceControl& control, const std::string& name,
                               EServiceState pending, const std::function<void()>& onRound,
                               std::uint32_t limitMs = 0);

// Tells the service manager about the running service's state (systemd's
// notification socket: Running is READY=1, StopPending and Stopped are
// STOPPING=1). True when sent, or when no manager listens.
bool NotifyServiceManager(EServiceState state);
} // namespace platform
