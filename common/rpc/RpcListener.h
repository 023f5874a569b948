#pragma once
// Serves the RPC interface on a Unix-domain stream socket: one thread per
// connection (one connection per session), the bind handshake, contexts as
// tokens bound to their connection, at most maxCalls calls running at once
// (further calls wait), and the rundown of a context whose connection
// closes; when it closes during a call, the context's calls are cancelled
// first, so that the call's waits end.
// Each peer (user id) gets at most a share of the call slots and of the
// connections (CPeerQuota); the bind and every frame that has begun have a
// deadline; only root and the server's own user may stop the server.

#include "common/rpc/RpcManager.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

namespace tov::rpc
{
class CAcceptor;

struct SRpcListenerConfig
{
    std::string path;
    // Group of the socket file (mode 0660); -1 keeps the process's own group.
    gid_t group = static_cast<gid_t>(-1);
    // The user of a connection's peer; empty asks the socket (tests set it).
    std::function<uid_t(int fd)> peerUid = {};
};

// Connections served at once; further ones are closed as they come.
constexpr unsigned kMaxConnections = 256;

// Log sink: level letter ('T', 'E', ...) and text.
using FRpcLog = std::function<void(char level, const std::string& text)>;

class CRpcListener
{
public:
    CRpcListener(CRpcServerStub& stub, FRpcLog log, unsigned maxCalls = 20,
                 unsigned maxConnections = kMaxConnections);
    ~CRpcListener();
    CRpcListener(const CRpcListener&) = delete;
    CRpcListener& operator=(const CRpcListener&) = delete;

    // Creates the socket file and listens; 0 or the errno of the failing step.
    // A socket file that no server answers on any more is replaced; anything
    // else at the path is left alone and refused.
    int Start(const SRpcListenerConfig& config);
    // Accepts connections until Stop; then ends every idle connection and
    // waits a bounded time (time-out "RpcStopWait") for running calls.
    // The bind has the time-out "RpcBindWait", a frame that has begun
    // "RpcFrameWait".
    void Run();
    // Callable from any thread, also from inside a call, and before Start.
    void Stop();

    // Connections served right now (for tests).
    int ActiveConnections() const;

    struct SShared;

private:
    void CloseListenSocket();
    void Accept(CAcceptor& acceptor, bool& atLimit);
    void CancelHungUpCalls();

    std::shared_ptr<SShared> m_Shared;
    int m_ListenFd = -1;
    int m_WakeFd = -1;
    std::string m_Path;
};
} // namespace tov::rpc
