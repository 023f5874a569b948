#pragma once
// A PLC on a fetch/write network: its address and the ports of its read
// and write connections, and the driver that reads and writes over them.

#include "opcserver/fetchwrite/RWTCPDriver.h"
#include "opcserver/networks/Station.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tagserver
{
class CRWTCPBUS;

class CRWTCPStation : public CStation
{
public:
    // Reads the station's section strSection of the network file.
    CRWTCPStation(const CProfileFile& file, const std::string& strSection, CRWTCPBUS& bus);
    // Closes the read connection, then the write connection, then the tag list goes.
    ~CRWTCPStation() override;

    std::uint32_t GetMaxRequestBytes() const override { return 4096; }
    OpcQuality WriteValueToPLC(const std::uint8_t* pData, S7ItemArea eArea, S7ItemType eType,
                               std::uint32_t dwDBNumber, std::uint32_t dwByteNumber,
                               std::uint32_t dwBit, std::uint32_t dwByteCount) override;
    // The tick of the timer thread, under the network lock: due records
    // queued, both connections kept, one step of the fetch in flight.
    void OnTimerEvent() override;
    // Exists exactly while the station is usable.
    CRWTCPDriver* GetDriver() { return m_pDriver.get(); }

    // Network order; all ones: the host text is a name to look up.
    std::uint32_t GetRemoteIPAddress() const { return m_dwRemoteIPAddress; }
    const std::string& GetRemoteAddressText() const { return m_strRemoteAddress; }
    const std::string& GetRemoteHostText() const { return m_strRemoteHost; }
    std::int32_t GetRemotePortRead() const { return m_nRemotePortRead; }
    std::int32_t GetRemotePortWrite() const { return m_nRemotePortWrite; }
    std::int32_t GetLocalPortRead() const { return m_nLocalPortRead; }
    std::int32_t GetLocalPortWrite() const { return m_nLocalPortWrite; }
    bool IsLogMessages() const { return m_nLogMessages != 0; }
    std::int32_t GetMaxGapSize() const { return m_nMaxGapSize; }
    bool IsPingEnabled() const { return m_nPingEnabled != 0; }

private:
    void CheckPorts(const CProfileFile& file);
    void CreateDriver(const CRWTCPBUS& bus);

    std::uint32_t m_dwRemoteIPAddress = 0;
    std::string m_strRemoteAddress;
    std::string m_strRemoteHost;
    std::int32_t m_nRemotePortRead = 0;
    std::int32_t m_nRemotePortWrite = 0;
    std::int32_t m_nLocalPortRead = 0;
    std::int32_t m_nLocalPortWrite = 0;
    std::int32_t m_nLogMessages = 0;
    std::int32_t m_nMaxGapSize = 30;
    std::int32_t m_nPingEnabled = 1;
    std::unique_ptr<CRWTCPDriver> m_pDriver;
};
} // namespace tagserver
