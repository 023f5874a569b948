#pragma once
// RFC 1006 over one TCP socket: the connect request and confirm, and user
// messages in DT TPDUs. Errors are Winsock numbers (10060 for a time-out,
// 11001 for a host that cannot be resolved) or result codes.
//
// A failure inside a message, or a failed send, closes the socket: the rest
// of that message may still be on its way, and an answer that arrives late
// must never be taken for the answer to the next request.

#include "common/ReceiveBuffer.h"
#include "common/TovResult.h"
#include "comserver/iso/TovRfc1006Frame.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CTovRFC1006
{
public:
    static constexpr std::uint16_t kIsoTcpPort = 102;
    // The largest message that is reassembled: one data buffer of the adapter.
    static constexpr std::size_t kMaxMessage = 2048;

    CTovRFC1006() = default;
    ~CTovRFC1006();
    CTovRFC1006(const CTovRFC1006&) = delete;
    CTovRFC1006& operator=(const CTovRFC1006&) = delete;

    // TCP connect from the local address (empty: any) to port 102 of the
    // remote host, then CR and CC. Any failure leaves the socket closed.
    TovResult ConnectLine(const std::string& strLocalIp, const std::string& strRemoteHost,
                          std::int32_t lSlot);
    TovResult SendDT(const std::uint8_t* pData, std::size_t nLength);
    // One whole message into pDest; waits up to ms for its first byte.
    // Nothing within ms: 0 with nLength 0. One caller at a time.
    TovResult ReceiveDT(std::uint8_t* pDest, std::size_t nDestSize, std::size_t& nLength,
                        std::uint32_t ms);
    TovResult SendFastAck();
    void Disconnect();
    bool IsConnected() const;
    void SetFastAck(bool bFastAck) { m_bFastAck = bFastAck; }
    std::uint32_t GetTpduSize() const { return m_uTpduSize; }
    // Another port than 102 (the tests' simulator).
    void SetPort(std::uint16_t uPort) { m_uPort = uPort; }

private:
    // Keeps the socket's descriptor from being closed (and reused) while a
    // call uses it; Disconnect shuts the socket down at once, which wakes it.
    class CUse
    {
    public:
        explicit CUse(CTovRFC1006& owner);
        ~CUse();
        CUse(const CUse&) = delete;
        CUse& operator=(const CUse&) = delete;
        int Socket() const { return m_iSocket; }
        std::uint64_t Connection() const { return m_uConnection; }

    private:
        CTovRFC1006& m_Owner;
        int m_iSocket;
        std::uint64_t m_uConnection;
    };

    TovResult Connect(int& iSocket, const std::string& strLocalIp,
                      const std::string& strRemoteHost);
    TovResult SendCR(int iSocket, std::uint8_t uSlot);
    TovResult WaitForCC(int iSocket);
    TovResult Fail(TovResult result); // closes the socket, returns result

    mutable std::mutex m_Lock; // the descriptor and its users
    int m_iSocket = -1;
    int m_nUsers = 0;
    std::vector<int> m_Closing;      // shut down, closed when the last user leaves
    std::uint64_t m_uConnection = 0; // counts the connections made

    // ReceiveDT's bytes received ahead, of the connection it counts, and the
    // receive time-out set on that connection's socket (0: not known).
    tov::CReceiveBuffer m_Inbox;
    std::uint64_t m_uInboxConnection = 0;
    std::uint32_t m_uReceiveWaitMs = 0;

    std::uint16_t m_uPort = kIsoTcpPort;
    std::atomic<std::uint32_t> m_uTpduSize{0};
    std::uint16_t m_uPeerRef = 0; // kept, not used
    std::atomic<bool> m_bFastAck{false};
};
