#pragma once
// An S7 PLC on an ISO-on-TCP network: its address, slot and connection
// settings, and its own reader (request list, FIFO and SPS with the worker
// thread), through which its writes go too.

#include "opcserver/iso/ISOonTCPRequestList.h"
#include "opcserver/iso/ISOonTCPSPS.h"
#include "opcserver/networks/Station.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tagserver
{
class CISOonTCPBUS;

class CISOonTCPStation : public CStation
{
public:
    // Reads the station's section strSection of the network file.
    CISOonTCPStation(const CProfileFile& file, const std::string& strSection, CISOonTCPBUS& bus);
    ~CISOonTCPStation() override;

    std::uint32_t GetMaxRequestBytes() const override { return 65534; }
    OpcQuality WriteValueToPLC(const std::uint8_t* pData, S7ItemArea eArea, S7ItemType eType,
                               std::uint32_t dwDBNumber, std::uint32_t dwByteNumber,
                               std::uint32_t dwBit, std::uint32_t dwByteCount) override;

    const std::string& GetRemoteIPAddress() const { return m_strRemoteIPAddress; }
    std::int32_t GetSlot() const { return m_nSlot; }
    bool IsPingEnabled() const { return m_nPingEnabled != 0; }
    bool IsFastAckEnabled() const { return m_nFastAckEnabled > 0; }
    std::int32_t GetMaxPduSize() const { return m_nMaxPduSize; }
    // 102 unless the key RemotePort names another.
    std::int32_t GetRemotePort() const { return m_nRemotePort; }
    std::int32_t GetCyclicTime() const { return m_nCyclicTime; }
    const std::string& GetLocalIPAddress() const { return m_strLocalIPAddress; }

    // The reader's parts; null while the station is not usable.
    CISOonTCPRequestList* GetRequestList() const { return m_pRequestList.get(); }
    CISOonTCPSPS* GetSPS() const { return m_pSPS.get(); }
    // Tells the worker thread to end, without waiting for it.
    void RequestStopReader();
    // Ends the worker thread; later writes find the station out of service.
    void StopReader();

private:
    std::string m_strRemoteIPAddress;
    std::int32_t m_nSlot = -1;
    std::int32_t m_nPingEnabled = 1;
    std::int32_t m_nFastAckEnabled = 0;
    std::int32_t m_nMaxPduSize = 960;
    std::int32_t m_nRemotePort = kIsoTcpPort;
    std::int32_t m_nCyclicTime = 1;
    std::string m_strLocalIPAddress;
    std::recursive_mutex m_StationLock;
    std::unique_ptr<CISOonTCPFifo> m_pFifo;
    std::unique_ptr<CISOonTCPRequestList> m_pRequestList;
    std::unique_ptr<CISOonTCPSPS> m_pSPS;
};
} // namespace tagserver
