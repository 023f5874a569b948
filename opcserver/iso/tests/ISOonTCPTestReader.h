#pragma once
// Test support: the reader of one ISO-on-TCP station without a project, its
// request list and SPS on the caller's station lock and FIFO.

#include "opcserver/iso/ISOonTCPRequestList.h"
#include "opcserver/iso/ISOonTCPSPS.h"

#include <memory>
#include <mutex>

namespace tagserver::test
{
// The SPS connects to the port of a simulated CPU and asks for iMaxPduSize.
inline void MakeTestReader(IDataPointBus& bus, std::recursive_mutex& stationLock,
                           CISOonTCPFifo& fifo, std::uint16_t uPort, std::int32_t iMaxPduSize,
                           std::unique_ptr<CISOonTCPRequestList>& pRequestList,
                           std::unique_ptr<CISOonTCPSPS>& pSPS)
{
    pRequestList =
        std::make_unique<CISOonTCPRequestList>(stationLock, fifo,
                                               [&pSPS](CISOonTCPRequestListRecord* pRecord)
                                               {
                                                   if (pSPS)
                                                       pSPS->DeleteRequestListRecord(pRecord);
                                               });
    SISOonTCPConnection connection;
    connection.iMaxPduSize = iMaxPduSize;
    pSPS = std::make_unique<CISOonTCPSPS>(bus, stationLock, *pRequestList, fifo, connection);
    pSPS->Client().SetRemotePort(uPort);
}
} // namespace tagserver::test
