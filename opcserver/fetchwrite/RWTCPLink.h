#pragma once
// What the fetch/write reader and writer need of a TCP connection, so that
// their state machines can be fed bytes without a socket.

#include <cstdint>

namespace tagserver
{
class IRWTCPLink
{
public:
    virtual ~IRWTCPLink() = default;
    virtual bool bIsConnected() = 0;
    virtual bool bSendBusy() = 0;
    virtual bool bSend(const std::uint8_t* pData, std::uint32_t nCount) = 0;
    // What is there, at most nCount bytes; false when nothing arrived.
    virtual bool bReceive(std::uint8_t* pBuffer, std::uint32_t& nCount) = 0;
    // The PLC closed the connection; nothing more will arrive on it.
    virtual bool bIsClosedByPeer() = 0;
    // Closes the connection and creates its socket anew; the next tick connects.
    virtual void Reconnect() = 0;
};
} // namespace tagserver
