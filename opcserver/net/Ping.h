#pragma once
// CPing: one ICMP echo over a raw socket (root or CAP_NET_RAW), waiting for
// the answer in slices of 400 ms up to the time-out. Only the destination's
// reply to this very probe counts.

#include "opcserver/net/ConnectionLog.h"

#include <cstdint>

namespace tagserver
{
class CPing : public CLog
{
public:
    // 1 when the host answered (or the probe's TTL ran out on the way), else 0.
    int Ping(const char* szHost, std::int32_t iTimeoutMs, std::int32_t iTtl, std::int32_t iSize);

private:
    bool SetupForPing(const char* szHost, std::int32_t iTtl, int& iSocket,
                      std::uint32_t& ulDestination);
    // 0: a datagram in pBuffer (nLength, ulSource); -2: time-out; else a receive error.
    int RecvPing(int iSocket, std::uint8_t* pBuffer, std::size_t nSize, std::size_t& nLength,
                 std::uint32_t& ulSource);

    std::int32_t m_iResult = 0;
    std::int32_t m_iRemainingMs = 0;
};
} // namespace tagserver
