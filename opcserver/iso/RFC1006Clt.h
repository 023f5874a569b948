#pragma once
// CRFC1006Clt: one ISO-on-TCP connection to port 102 of a PLC (RFC 1006,
// ISO 8073 class 0): connect request and confirm, data TPDUs cut to the
// negotiated TPDU size, an optional fast acknowledgement, and one request
// with its answer per Transact. Once connected the socket never blocks: every
// wait is a 5-ms slice, and an answer as a whole must arrive within the
// time-out, so a peer that trickles bytes cannot hold a job.

#include "opcserver/net/TcpBuffer.h"
#include "opcserver/net/TcpSocket.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace tagserver
{
// Result codes of the transport besides the Winsock numbers.
constexpr int RFC1006_E_NO_STARTUP = 5001;  // the object holds no start-up (not connected)
constexpr int RFC1006_E_BAD_CC = 5004;      // connect confirm not acceptable
constexpr int RFC1006_E_BAD_DT = 5005;      // data TPDU header not acceptable
constexpr int RFC1006_E_ANSWER_SIZE = 5006; // answer longer than the caller's buffer
constexpr std::uint16_t kIsoTcpPort = 102;

class CRFC1006Clt
{
public:
    CRFC1006Clt();
    virtual ~CRFC1006Clt();
    CRFC1006Clt(const CRFC1006Clt&) = delete;
    CRFC1006Clt& operator=(const CRFC1006Clt&) = delete;

    // 0 or an error code; on failure nothing stays open.
    int Connect(const char* szLocalAddress, const char* szRemoteHost, std::int32_t iRack,
                std::int32_t iSlot, std::int32_t iConnectionType, std::int32_t iFastAcknowledge);
    void Disconnect();
    bool IsConnected() const;
    // Sends the request and receives one complete answer into pAnswer; on
    // success nAnswerLength is the answer's length. Every failure is kept as
    // the last error, which every later call returns at once.
    int Transact(const std::uint8_t* pRequest, std::uint32_t nRequestLength, std::uint8_t* pAnswer,
                 std::uint32_t& nAnswerLength);

    // Port 102 unless another one is set (the simulator of the tests).
    void SetRemotePort(std::uint16_t usPort) { m_usRemotePort = usPort; }
    std::uint16_t GetRemotePort() const { return m_usRemotePort; }
    std::uint32_t TpduSize() const { return m_ulTpduSize; }
    std::uint32_t LastError() const { return m_ulLastError; }
    // The connection's byte log (off unless enabled).
    CTcpSocket& Socket() { return m_Tcp; }
    // From any thread: a connect or answer being waited for ends within a
    // slice with WSAEINTR, and so does every later one (the owner is stopping).
    void Abort() { m_bAborted = true; }
    bool IsAborted() const { return m_bAborted; }

private:
    int OpenAndConnect();
    int ExchangeConnect();
    int SendBytes(const std::uint8_t* pData, std::uint32_t nCount);
    // nCount bytes into pTarget before the deadline (a TickMs value).
    int ReceiveBytes(std::uint8_t* pTarget, std::uint32_t nCount, std::uint64_t ulDeadlineMs);
    int SendRequest();
    int ReceiveAnswer(std::uint32_t nMaxLength);
    void CloseSocket();
    int Fail(int iError);

    std::int32_t m_iTimeoutMs;
    std::string m_strRemoteHost;
    std::string m_strLocalAddress;
    std::int32_t m_iRack = 0;
    std::int32_t m_iSlot = 0;
    std::int32_t m_iConnectionType = 0;
    int m_iSocket = -1;
    std::int32_t m_iWinsockState = RFC1006_E_NO_STARTUP;
    std::uint8_t m_abCalledTsap[32] = {};
    std::uint32_t m_nCalledTsapLength = 0;
    std::uint8_t m_abCallingTsap[32] = {};
    std::uint32_t m_nCallingTsapLength = 0;
    std::uint32_t m_ulTpduSize = 0;
    CBuffer m_AnswerBuffer;
    std::uint32_t m_nAnswerLength = 0;
    CBuffer m_RequestBuffer;
    std::uint32_t m_nRequestLength = 0;
    CBuffer m_FrameBuffer;
    bool m_bFastAcknowledge = true;
    std::uint32_t m_ulLastError = 0;
    std::uint16_t m_usRemotePort = kIsoTcpPort;
    std::atomic<bool> m_bAborted{false};
    CTcpSocket m_Tcp{true, false, 0, false, false};
};
} // namespace tagserver
