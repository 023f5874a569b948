/*
 * Stop and Start both query the service, send their request and poll while the service reports the
 * matching pending state, bounded by the named time-out "ServiceCommandBound". Result codes come
 * from where this sequence ends: a failed query or request returns before any waiting, and a
 * finished poll is judged by the state it left in m_eLastState. That member persists across calls,
 * gives each query its starting value, and changes only after a query that did not fail or after a
 * poll.
 */
#include "tagparse/ServiceCommands.h"

#include "platform/Clock.h"

namespace tagparse
{
namespace
{
using platform::EServiceResult;
using platform::EServiceState;

// The first query stands for opening the manager and the service: a manager
// that cannot be reached, or whose tool fails, is the manager's failure.
bool IsManagerFailure(EServiceResult eResult)
{
    // Any result other than these two and NotInstalled lets the command go on with the state the
    // query wrote.
    return eResult == EServiceResult::ManagerUnavailable || eResult == EServiceResult::Failed;
}
} // namespace

void CServiceCommands::WaitWhile(platform::IServiceControl& control, EServiceState ePending)
{
    // The poll's final state replaces m_eLastState, so a poll cut off by the bound leaves the
    // pending state there. Setting the named time-out in platform::CTimeouts overrides
    // ServiceCommandBoundMs.
    m_eLastState =
        platform::WaitWhilePending(control, OpcServiceName, ePending, nullptr,
                                   platform::Timeout("ServiceCommandBound", ServiceCommandBoundMs));
}

EStopResult CServiceCommands::Stop(platform::IServiceControl& control)
{
    // The query writes into this copy; it reaches m_eLastState only once the query has not failed.
    EServiceState eState = m_eLastState;
    const EServiceResult eQuery = control.QueryState(OpcServiceName, eState);
    if (eQuery == EServiceResult::NotInstalled)
        return StopNoService;
    if (IsManagerFailure(eQuery))
        return StopNoManager;
    m_eLastState = eState;

    const EServiceResult eStop = control.Stop(OpcServiceName);
    if (eStop == EServiceResult::NotInstalled)
        return StopNoService;
    if (eStop == EServiceResult::ManagerUnavailable)
        return StopNoManager;
    // Stop does not check the queried state, so refusing a stop of a service that is not running
    // is left to control.Stop.
    if (eStop != EServiceResult::Ok)
        return StopRefused;
    WaitWhile(control, EServiceState::StopPending);
    return m_eLastState == EServiceState::Stopped ? StopDone : StopNotStopped;
}

EStartResult CServiceCommands::Start(platform::IServiceControl& control)
{
    EServiceState eState = m_eLastState;
    const EServiceResult eQuery = control.QueryState(OpcServiceName, eState);
    if (eQuery == EServiceResult::NotInstalled)
        return StartNoService;
    if (IsManagerFailure(eQuery))
        return StartNoManager;
    m_eLastState = eState;
    // A running service gets no start request and no waiting; one query decides the result.
    if (eState == EServiceState::Running)
        return StartWasRunning;

    const EServiceResult eStart = control.Start(OpcServiceName);
    if (eStart == EServiceResult::NotInstalled)
        return StartNoService;
    if (eStart == EServiceResult::ManagerUnavailable)
        return StartNoManager;
    if (eStart != EServiceResult::Ok)
        return StartRefused;
    WaitWhile(control, EServiceState::StartPending);
    return m_eLastState == EServiceState::Running ? StartDone : StartNotRunning;
}
} // namespace tagparse
