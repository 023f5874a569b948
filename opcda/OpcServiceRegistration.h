#pragma once
// The service part of an explicit registration: -RegServer writes and enables
// the systemd unit of the server's service, -UnRegServer removes it. The
// ProgID entries are COpcFileRegistration's; it hands an explicit
// registration on to this one.

#include "opcda/Application.h"

#include "platform/ServiceControl.h"

#include <filesystem>
#include <functional>
#include <string>

namespace opcda
{
class COpcServiceRegistration : public IServerRegistration
{
public:
    using FLog = std::function<void(char level, const std::string& text)>;

    // program: the server's executable (absolute); unitTemplate: its unit
    // text with the placeholders of platform::RenderUnitFile.
    COpcServiceRegistration(platform::IServiceControl& control, std::filesystem::path program,
                            std::string unitTemplate, FLog log = {})
        : m_Control(control), m_Program(std::move(program)),
          m_UnitTemplate(std::move(unitTemplate)), m_Log(std::move(log))
    {
    }

    // Installs the service named by identity.serviceName; one that exists
    // already is kept as it is.
    HRESULT RegisterServer(const SServerIdentity& identity, ERegistrationScope scope) override;
    // Removes the service; one that is not installed is no failure.
    HRESULT UnregisterServer(const SServerIdentity& identity) override;

private:
    HRESULT Failed(const std::string& action, const std::string& service);

    platform::IServiceControl& m_Control;
    const std::filesystem::path m_Program;
    const std::string m_UnitTemplate;
    FLog m_Log;
};
} // namespace opcda
