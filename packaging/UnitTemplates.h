#pragma once
// The systemd unit templates of the services, built into the programs that
// install them (placeholders as platform::RenderUnitFile fills them), and
// the polkit rules that go with them.

#include <string_view>

namespace packaging
{
// The template of a service by its name ("TovcomHost"); empty when there is none.
std::string_view UnitTemplate(std::string_view serviceName);
// The polkit rule written beside the service's unit; empty when it has none.
std::string_view PolkitRule(std::string_view serviceName);
} // namespace packaging
