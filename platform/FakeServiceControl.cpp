/*
 * Simulates a service manager in memory behind one mutex: each public call locks, checks the
 * manager and the service through Open, and records an errno and text through Fail when it
 * refuses. Start and Stop do not change the state at once; Pend sets a pending state that
 * QueryState counts down, so a test sees it for m_nPendingQueries queries before the final state.
 * The public flags choose refusals and final states.
 */
#include "platform/FakeServiceControl.h"

#include <cerrno>

namespace platform
{
// Only failures set these, so a later success leaves the previous failure readable through
// LastError and LastErrorText.
EServiceResult CFakeServiceControl::Fail(EServiceResult result, int error, const std::string& text)
{
    m_nLastError = error;
    m_LastErrorText = text;
    return result;
}

CFakeServiceControl::SService* CFakeServiceControl::Find(const std::string& name)
{
    auto it = m_Services.find(name);
    return it == m_Services.end() ? nullptr : &it->second;
}

EServiceResult CFakeServiceControl::Install(const SServiceDefinition& definition)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_bManagerAvailable)
        return Fail(EServiceResult::ManagerUnavailable, EACCES, "Permission denied");
    if (Find(definition.name))
        return Fail(EServiceResult::Failed, EEXIST, "File exists");
    SService service;
    service.definition = definition;
    service.unitText = RenderUnitFile(definition);
    // An empty rendering counts as an invalid definition, and the service is not added.
    if (service.unitText.empty())
        return Fail(EServiceResult::Failed, EINVAL, "Invalid argument");
    m_Services[definition.name] = service;
    return EServiceResult::Ok;
}

EServiceResult CFakeServiceControl::Remove(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    SService* service = nullptr;
    if (const EServiceResult r = Open(name, service); r != EServiceResult::Ok)
        return r;
    m_Services.erase(name);
    return EServiceResult::Ok;
}

EServiceResult CFakeServiceControl::QueryState(const std::string& name, EServiceState& state)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    ++m_nQueries;
    SService* service = nullptr;
    if (const EServiceResult r = Open(name, service); r != EServiceResult::Ok)
        return r;
    // Counts down only while queries are pending; once the count is zero the state stays as it is.
    if (service->nPendingQueries > 0 && --service->nPendingQueries == 0)
        service->state = service->after;
    state = service->state;
    return EServiceResult::Ok;
}

// Runs with m_Lock already held by the public method that calls it.
EServiceResult CFakeServiceControl::Open(const std::string& name, SService*& service)
{
    if (!m_bManagerAvailable)
        return Fail(EServiceResult::ManagerUnavailable, EACCES, "Permission denied");
    service = Find(name);
    if (service == nullptr)
        return Fail(EServiceResult::NotInstalled, ENOENT, "No such file or directory");
    return EServiceResult::Ok;
}

void CFakeServiceControl::Pend(SService& service, EServiceState pending, EServiceState after)
{
    service.state = pending;
    service.after = after;
    // One more than the setting, because the query that reaches zero already reports the final
    // state: with 2, the first two queries see the pending state and the third sees after.
    service.nPendingQueries = m_nPendingQueries + 1;
}

EServiceResult CFakeServiceControl::Start(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    SService* service = nullptr;
    if (const EServiceResult r = Open(name, service); r != EServiceResult::Ok)
        return r;
    // A pending or running service is refused the same way as when m_bRefuseStart is set.
    if (m_bRefuseStart || service->state != EServiceState::Stopped)
        return Fail(EServiceResult::Refused, EALREADY, "Operation already in progress");
    Pend(*service, EServiceState::StartPending,
         m_bFailToStart ? EServiceState::Stopped : EServiceState::Running);
    return EServiceResult::Ok;
}

EServiceResult CFakeServiceControl::Stop(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    SService* service = nullptr;
    if (const EServiceResult r = Open(name, service); r != EServiceResult::Ok)
        return r;
    if (service->state != EServiceState::Running)
        return Fail(EServiceResult::Refused, ESRCH, "The service is not running");
    Pend(*service, EServiceState::StopPending,
         m_bFailToStop ? EServiceState::Running : EServiceState::Stopped);
    return EServiceResult::Ok;
}

int CFakeServiceControl::LastError() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nLastError;
}

std::string CFakeServiceControl::LastErrorText() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_LastErrorText;
}
} // namespace platform
