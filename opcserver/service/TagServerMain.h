#pragma once
// The server's life cycle: the OPC layer set up, registered, started, the
// project loaded, ready; then, once EndEvent is set, the fixed stop order.

#include <string>

namespace opcda
{
class Application;
class Creator;
} // namespace opcda

namespace tagserver
{
// Sets EndEvent when it exists (signal handlers, service stop, client shutdown).
void SignalEndEvent();
// The OPC layer's shutdown request of a client.
long OnShutdownRequest();

// The identity and the settings of the OPC layer ([General] read before).
void ApplySettings(opcda::Application& app);

// The creator of the server's elements, owned by the layer once initialised.
opcda::Creator* CreateMyCreator();
// A line of the OPC layer into the server's log.
void LogLayerLine(char cLevel, const std::string& text);

// Runs the server until EndEvent; 1 when the OPC layer cannot be initialised, else 0.
int _tmain(int argc, char** argv);
} // namespace tagserver
