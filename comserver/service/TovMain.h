#pragma once
// The server's main routine and its stop.

#include <memory>

class ITovListener;

namespace tov
{
// The start-up: folders, settings, process priority, log, services trace, the
// server object and its listener; blocks until the listener is stopped and
// answers 0 then. Ends the process with -1 when the server cannot be created
// or its listener cannot be started.
int _tmain(int argc, char** argv);
// The same with the listener given.
int RunTovServer(std::unique_ptr<ITovListener> pListener);

// Stops the listener, so that _tmain returns; from any thread (the signal
// handlers, the RPC operation that shuts the server down). Safe before the
// listener runs: the stop then takes effect as soon as it does.
void ServiceStop();
} // namespace tov
