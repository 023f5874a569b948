/*
 * Opens a Unix-socket connection, sends a bind frame, and keeps the connection only on an Accepted
 * acknowledgement. Each later call goes through Transact, which sends one frame and reads one
 * answer frame into the decoder.
 */
#include "common/rpc/RpcClientConnection.h"

#include "common/rpc/RpcSocket.h"

#include <sys/socket.h>
#include <unistd.h>

namespace tov::rpc
{
std::shared_ptr<CRpcClientConnection> CRpcClientConnection::Open(const std::string& path)
{
    const int fd = ConnectUnix(path);
    if (fd < 0)
        return nullptr;
    // When the bind fails, the last shared pointer goes away and the destructor closes the
    // descriptor.
    std::shared_ptr<CRpcClientConnection> connection(new CRpcClientConnection(fd));
    if (!connection->Bind())
        return nullptr;
    return connection;
}

CRpcClientConnection::~CRpcClientConnection()
{
    close(m_Fd);
}

bool CRpcClientConnection::Bind()
{
    std::vector<std::uint8_t> frame;
    EncodeBind(frame, kInterfaceUuid, kVersionMajor, kVersionMinor);
    EBindStatus status = EBindStatus::UnknownInterface;
    return Transact(frame) && DecodeBindAck(Answer(), status) && status == EBindStatus::Accepted;
}

bool CRpcClientConnection::Transact(const std::vector<std::uint8_t>& request)
{
    // Once failed, the connection tries no further writes.
    if (m_Failed)
        return false;
    m_Decoder.Next();
    if (!WriteAll(m_Fd, request.data(), request.size()) || !ReadFrame(m_Fd, m_Inbox, m_Decoder))
    {
        m_Failed = true;
        // Nothing more goes over a connection that lost its framing.
        shutdown(m_Fd, SHUT_RDWR);
        return false;
    }
    return true;
}
} // namespace tov::rpc
