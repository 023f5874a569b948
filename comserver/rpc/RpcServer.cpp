/*
 * Builds the server's listener on a Unix-domain socket and ties it to the RPC stub over
 * CTovRpcOperations. The server drives it in order. UseEndpoint creates and starts the transport
 * listener and has to come before WaitForStop or StopListening, which use it. Listen only marks
 * the listener as listening, and WaitForStop serves calls on the calling thread. Transport
 * messages go into the server log under the method name Listener.
 */
#include "comserver/rpc/RpcServer.h"

#include "common/rpc/RpcSocket.h"
#include "comserver/core/TovLog.h"
#include "comserver/core/TovSettings.h"
#include "platform/IniFile.h"

#include <vector>

namespace
{
constexpr const char* kClass = "TovRPC::";

void LogTransport(char cLevel, const std::string& text)
{
    // Passing the text as a "%s" argument keeps any percent signs in it from being read as format
    // directives.
    LogMessage(cLevel, kClass, "Listener", nullptr, "%s", text.c_str());
}
} // namespace

std::unique_ptr<ITovListener> CreateTovListener(std::function<void()> shutdown)
{
    return std::make_unique<CTovRpcListener>(std::move(shutdown));
}

gid_t ReadSocketGroup()
{
    const std::string name = platform::LoadIniCached(TovSettings().paths.iniFile)
                                 .GetString("General", "SocketGroup", "");
    if (name.empty())
        return static_cast<gid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    if (!tov::rpc::LookupGroup(name, gid))
        LogMessage('E', kClass, "Listener", nullptr,
                   "SocketGroup '%s' not found, the socket keeps the server's group", name.c_str());
    return gid;
}

CTovRpcListener::~CTovRpcListener()
{
    // This does nothing unless Listen ran, so destroying an unstarted listener leaves m_pListener
    // untouched.
    StopListening();
}

std::uint32_t CTovRpcListener::UseEndpoint(std::uint32_t nMaxCalls)
{
    m_pListener = std::make_unique<tov::rpc::CRpcListener>(m_Stub, LogTransport, nMaxCalls);
    const std::string path = tov::rpc::SocketPath();
    LogMessage('T', kClass, "Listener", nullptr, "Socket '%s'", path.c_str());
    return static_cast<std::uint32_t>(m_pListener->Start({path, ReadSocketGroup()}));
}

std::uint32_t CTovRpcListener::RegisterInterface()
{
    return 0;
}

// Both arguments are ignored; the call limit was already given to the transport in UseEndpoint.
std::uint32_t CTovRpcListener::Listen(std::uint32_t, std::uint32_t)
{
    // Clients may connect from now on; their calls are served once the
    // service thread waits in the listener, after the server counts as listening.
    m_bListening = true;
    return 0;
}

std::uint32_t CTovRpcListener::WaitForStop()
{
    m_pListener->Run();
    return 0;
}

std::uint32_t CTovRpcListener::StopListening()
{
    // exchange clears the flag atomically, so only the first of repeated calls, for example an
    // explicit stop and then the destructor, reaches Stop. Later calls return
    // kTovListenerNotListening.
    if (!m_bListening.exchange(false))
        return kTovListenerNotListening;
    m_pListener->Stop();
    return 0;
}

std::uint32_t CTovRpcListener::UnregisterInterface()
{
    // Stopping already ended the connections; calls that run finish on their own.
    return 0;
}

std::string CTovRpcListener::Endpoint() const
{
    return tov::rpc::SocketPath();
}
