#pragma once
// Serves the OPC layer to other processes on a Unix-domain stream socket:
// one session of the layer per connection, requests answered in order on
// the connection's thread, data changes and the shutdown notice pushed
// through a per-connection queue so that a slow client never holds up the
// layer's update thread. A client that sends nothing for the application's
// clientCheckPeriod, or whose queue overflows, is dropped, and its session
// closed (its items removed). Hello and every frame that has begun have a
// deadline (time-outs "OpcHelloWait", "OpcFrameWait"), and no peer (user
// id) takes more than three quarters of the connections.

#include "opcda/Application.h"

#include <memory>

namespace opcda
{
class COpcSocketServer
{
public:
    // At most this many clients at once; more are closed at accept.
    static constexpr int kMaxClients = 64;
    // Bytes waiting for a client beyond which it counts as gone.
    static constexpr std::size_t kMaxQueuedBytes = 8u << 20;

    explicit COpcSocketServer(Application& app);
    ~COpcSocketServer();
    COpcSocketServer(const COpcSocketServer&) = delete;
    COpcSocketServer& operator=(const COpcSocketServer&) = delete;

    // Creates the socket (mode 0660, the configured group) and accepts on a
    // thread of its own. E_FAIL when the socket cannot be made (logged).
    HRESULT Start(const SSocketConfig& config);
    // Ends every connection and closes their sessions; removes the socket file.
    void Stop();
    int ConnectedClients() const;

    struct SShared;

private:
    std::shared_ptr<SShared> m_Shared;
};
} // namespace opcda
