#pragma once
// One client connection to the server: connected and bound to the interface
// when made, one call at a time.

#include "common/ReceiveBuffer.h"
#include "common/rpc/RpcWire.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tov::rpc
{
class CRpcClientConnection
{
public:
    // Connects to the socket at path and binds to the interface; null when
    // either fails.
    static std::shared_ptr<CRpcClientConnection> Open(const std::string& path);
    ~CRpcClientConnection();
    CRpcClientConnection(const CRpcClientConnection&) = delete;
    CRpcClientConnection& operator=(const CRpcClientConnection&) = delete;

    // Callers hold it across a whole call (encode, transact, decode).
    std::mutex& Mutex() { return m_Mutex; }
    // Sends the finished frame in request and waits for the answer, whose
    // payload is then Answer(). False when the connection failed; it stays
    // failed.
    bool Transact(const std::vector<std::uint8_t>& request);
    std::span<const std::uint8_t> Answer() const { return m_Decoder.Payload(); }

    // The session's token on this connection (null before operation 0).
    CToken m_Token{};

private:
    explicit CRpcClientConnection(int fd) : m_Fd(fd) {}
    bool Bind();

    std::mutex m_Mutex;
    int m_Fd;
    bool m_Failed = false;
    CFrameDecoder m_Decoder;
    tov::CReceiveBuffer m_Inbox;
};
} // namespace tov::rpc
