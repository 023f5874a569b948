#pragma once
// CFifo: the records of an MPI network that are due for reading, in the
// order they became due. Its thread (WorkerThreadFifo) queues every record
// that is not queued once its update time has passed; the reader takes them
// out. The records stay owned by the request list. Lock order: network lock,
// then FIFO lock.

#include "opcserver/base/Thread.h"
#include "platform/Event.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>

namespace tagserver
{
class CRequestListRecord;
class IMPINetwork;

// Milliseconds of one pass of the FIFO thread from the millisecond fields of
// its start and end: 1 to 1000.
std::uint32_t FifoPassElapsed(std::int64_t previousUnixMs, std::int64_t currentUnixMs);

class CFifo : private CThread
{
public:
    // The thread is created suspended.
    explicit CFifo(IMPINetwork& network);
    // Stops the thread: waits at most "FifoThreadStop" (5000 ms) for its end.
    ~CFifo() override;

    bool IsInitOk() const { return m_bInitOk; }
    bool EnableThread();

    void Lock() { m_Lock.lock(); }
    void Unlock() { m_Lock.unlock(); }

    // The record at the head, taken out; null when the queue is empty.
    CRequestListRecord* GetFirst();
    void AddTail(CRequestListRecord* pRecord);
    bool Contains(const CRequestListRecord* pRecord);
    void DeleteFifoEntry(CRequestListRecord* pRecord);
    std::size_t Size();

    // One pass of the thread: under the network and FIFO locks, every record
    // that is not queued gathers the elapsed time and is queued once that
    // exceeds its update time.
    void QueueDueRecords(std::uint32_t ulElapsedMs);

private:
    void Run() override;

    bool m_bInitOk = true;
    // Each queued record holds its place, so that it leaves in constant time.
    std::list<CRequestListRecord*> m_Queue;
    std::recursive_mutex m_Lock;
    IMPINetwork& m_Network;
    std::atomic<bool> m_bStop{false};
    platform::CEvent m_EndEvent{false, false};
};

// Holds the FIFO lock for a scope.
class CFifoLock
{
public:
    explicit CFifoLock(CFifo& fifo) : m_Fifo(fifo) { m_Fifo.Lock(); }
    ~CFifoLock() { m_Fifo.Unlock(); }
    CFifoLock(const CFifoLock&) = delete;
    CFifoLock& operator=(const CFifoLock&) = delete;

private:
    CFifo& m_Fifo;
};
} // namespace tagserver
