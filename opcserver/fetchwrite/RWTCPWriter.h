#pragma once
// The write side of a fetch/write station: one write request with its data
// on the write connection, then the wait for the PLC's acknowledge. Runs in
// the OPC write transaction under the network lock; works on an IRWTCPLink.

#include "opcserver/datapoints/OpcQuality.h"
#include "opcserver/fetchwrite/RWTCPLink.h"
#include "opcserver/fetchwrite/RWTCPReader.h"

#include <cstdint>

namespace tagserver
{
// An acknowledge that does not come fails after "FetchWriteAckTimeout" (5000 ms).
std::uint32_t WriteAckTimeoutMs();

class CRWTCPWriter
{
public:
    CRWTCPWriter(IRWTCPLink& link, const SRWTCPStationNames& names);

    // 0xC0 when the PLC acknowledged the write, 0x18 for connection trouble
    // and time-outs, 0x00 for a refused or malformed acknowledge.
    OpcQuality WriteValueToPLC(const std::uint8_t* pData, S7ItemArea eArea, S7ItemType eType,
                               std::uint32_t ulBstNr, std::uint32_t ulByteNr, std::uint32_t ulBit,
                               std::uint32_t ulCountBytes);
    // A tick between writes: a write connection that the PLC closed is
    // renewed, so that the next write does not go into a dead connection.
    void RenewClosedConnection();

private:
    // Drops what is left on the connection (a late acknowledge).
    void DropLeftOver();

    IRWTCPLink& m_Link;
    const SRWTCPStationNames& m_Names;
};
} // namespace tagserver
