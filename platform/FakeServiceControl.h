#pragma once
// A service manager in memory, for the tests of every program that installs,
// starts or stops a service.

#include "platform/ServiceControl.h"

#include <map>
#include <mutex>

namespace platform
{
class CFakeServiceControl : public IServiceControl
{
public:
    struct SService
    {
        SServiceDefinition definition;
        std::string unitText;
        EServiceState state = EServiceState::Stopped;
        int nPendingQueries = 0; // queries that still see the pending state
        EServiceState after = EServiceState::Stopped;
    };

    EServiceResult Install(const SServiceDefinition& definition) override;
    EServiceResult Remove(const std::string& name) override;
    EServiceResult QueryState(const std::string& name, EServiceState& state) override;
    EServiceResult Start(const std::string& name) override;
    EServiceResult Stop(const std::string& name) override;
    int LastError() const override;
    std::string LastErrorText() const override;

    // What the tests set up and look at.
    bool m_bManagerAvailable = true;
    bool m_bRefuseStart = false;
    bool m_bFailToStart = false; // the start ends in Stopped instead of Running
    bool m_bFailToStop = false;  // the stop ends in Running instead of Stopped
    int m_nPendingQueries = 2;   // how long start and stop stay pending
    int m_nQueries = 0;
    std::map<std::string, SService> m_Services;

private:
    EServiceResult Fail(EServiceResult result, int error, const std::string& text);
    SService* Find(const std::string& name);
    // The service when the manager is there and knows it.
    EServiceResult Open(const std::string& name, SService*& service);
    void Pend(SService& service, EServiceState pending, EServiceState after);

    mutable std::mutex m_Lock;
    int m_nLastError = 0;
    std::string m_LastErrorText;
};
} // namespace platform
