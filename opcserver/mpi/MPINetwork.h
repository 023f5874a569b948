#pragma once
// What the MPI machinery (request list, FIFO, reader) needs of its network:
// the server and network locks, the other two parts and the names for log lines.

#include <cstdint>
#include <mutex>
#include <string>

namespace tagserver
{
class CRequestList;
class CFifo;
class CMPISPS;

class IMPINetwork
{
public:
    virtual ~IMPINetwork() = default;

    // The server's outermost lock, taken before the network lock.
    virtual std::recursive_mutex& GetServerLock() = 0;
    // The network lock; re-entrant for the thread that holds it.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

    virtual CRequestList* GetRequestList() = 0;
    virtual CFifo* GetFifo() = 0;
    // None until the network has created its reader.
    virtual CMPISPS* GetReader() = 0;

    virtual const std::string& GetBusName() const = 0;
    // The name of the first station with this MPI address; null after
    // logging "Station for MPI-Slave %d not found". Takes no lock: the
    // reader asks while it holds the session lock.
    virtual const std::string* GetStationNameFromMpiSlaveNo(std::int32_t iMPISlaveNo) const = 0;
};

// Holds the network lock for a scope.
class CNetworkLock
{
public:
    explicit CNetworkLock(IMPINetwork& network) : m_Network(network) { m_Network.Lock(); }
    ~CNetworkLock() { m_Network.Unlock(); }
    CNetworkLock(const CNetworkLock&) = delete;
    CNetworkLock& operator=(const CNetworkLock&) = delete;

private:
    IMPINetwork& m_Network;
};
} // namespace tagserver
