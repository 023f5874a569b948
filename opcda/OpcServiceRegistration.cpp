/*
 * Installs and removes a server's service unit through platform::IServiceControl, built from the
 * program path and unit template the object holds. Failures are logged with the control's last
 * error text and returned as E_FAIL.
 */
#include "opcda/OpcServiceRegistration.h"

namespace opcda
{
HRESULT COpcServiceRegistration::RegisterServer(const SServerIdentity& identity,
                                                ERegistrationScope scope)
{
    if (scope != ERegistrationScope::EntriesAndService)
        return S_OK;
    platform::EServiceState state{};
    // A service whose state can be queried is taken as installed and left unchanged.
    if (m_Control.QueryState(identity.serviceName, state) == platform::EServiceResult::Ok)
        return S_OK;
    const platform::SServiceDefinition definition{identity.serviceName, identity.description,
                                                  m_Program, m_UnitTemplate};
    if (m_Control.Install(definition) != platform::EServiceResult::Ok)
        return Failed("install", identity.serviceName);
    return S_OK;
}

HRESULT COpcServiceRegistration::UnregisterServer(const SServerIdentity& identity)
{
    const platform::EServiceResult result = m_Control.Remove(identity.serviceName);
    // Removing a service that is not installed counts as success.
    if (result != platform::EServiceResult::Ok && result != platform::EServiceResult::NotInstalled)
        return Failed("remove", identity.serviceName);
    return S_OK;
}

HRESULT COpcServiceRegistration::Failed(const std::string& action, const std::string& service)
{
    if (m_Log)
        m_Log('E',
              "Cannot " + action + " the service " + service + ": " + m_Control.LastErrorText());
    return E_FAIL;
}
} // namespace opcda
