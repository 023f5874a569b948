#pragma once
// The fetch/write front end: the fetch port and the write port of one
// simulated CPU on its address, each connection served by a
// CFetchWriteSession of its port.

#include "sim/FetchWriteSession.h"
#include "sim/TcpFrontEnd.h"

#include <cstdint>
#include <string>

namespace sim
{
struct SFetchWriteSettings
{
    std::uint16_t uFetchPort = 0; // 0: any free port (see FetchPort())
    std::uint16_t uWritePort = 0;
    SFetchWriteSessionSettings session;
    std::size_t uMaxConnections = 8;
};

class CFetchWriteServer
{
public:
    CFetchWriteServer(CSimCpu& cpu, CSimFaults& faults, CSimStats& stats,
                      const std::string& address, const SFetchWriteSettings& settings);

    // 0 when both ports listen, else the errno of the failed step; the
    // endpoint that failed goes to pFailed.
    int Start(std::string* pFailed = nullptr);
    void Stop();
    std::uint16_t FetchPort() const { return m_Fetch.Port(); }
    std::uint16_t WritePort() const { return m_Write.Port(); }
    std::size_t OpenConnections() const;
    // Closes every open connection of both ports.
    void DropConnections();

private:
    CTcpFrontEnd m_Fetch;
    CTcpFrontEnd m_Write;
};
} // namespace sim
