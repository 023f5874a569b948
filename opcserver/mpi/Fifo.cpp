/*
 * Keeps the queue of request-list records that are due for reading, and runs the thread that fills
 * it. Run loops with a kFifoPassMs sleep, measures each pass with FifoPassElapsed and hands that
 * time to QueueDueRecords. QueueDueRecords takes the network lock and then the FIFO lock, and
 * appends each unqueued record whose gathered time exceeds its update time. The reader takes
 * records out with GetFirst. A queued record carries m_bQueued and its list iterator, so AddTail
 * ignores duplicates and DeleteFifoEntry erases in constant time. The destructor sets m_bStop,
 * waits for m_EndEvent and then joins the thread.
 */
#include "opcserver/mpi/Fifo.h"

#include "opcserver/base/Log.h"
#include "opcserver/mpi/MPINetwork.h"
#include "opcserver/mpi/RequestList.h"
#include "platform/Clock.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace tagserver
{
namespace
{
constexpr const char* kClass = "CFifo::";
// Sleep between passes; the real length of a pass is measured rather than assumed to be this
// value.
constexpr std::uint32_t kFifoPassMs = 10;
} // namespace

std::uint32_t FifoPassElapsed(std::int64_t previousUnixMs, std::int64_t currentUnixMs)
{
    // The double modulo keeps negative timestamps in 0..999 as well; for example -1 gives
    // ((-1)+1000)%1000 = 999.
    const auto millis = [](std::int64_t unixMs)
    { return static_cast<std::int32_t>(((unixMs % 1000) + 1000) % 1000); };
    std::int32_t nElapsed = millis(currentUnixMs) - millis(previousUnixMs);
    // A wrap past the second is undone here. Previous 980 ms and current 5 ms give 5-980 = -975,
    // plus 1000, which is 25. Equal millisecond fields count as a full 1000, never 0.
    if (nElapsed <= 0)
        nElapsed += 1000;
    return static_cast<std::uint32_t>(nElapsed);
}

CFifo::CFifo(IMPINetwork& network) : m_Network(network) {}

CFifo::~CFifo()
{
    if (!IsStarted())
        return;
    m_bStop.store(true);
    if (m_EndEvent.Wait(platform::Timeout("FifoThreadStop", 5000)))
        Log('T', kClass, "~CFifo", this, "Thread normal termination");
    else
        Log('E', kClass, "~CFifo", this, "Thread didnt normal terminate");
    // Joined in either case: the thread uses this object until its pass ends.
    Wait();
}

bool CFifo::EnableThread()
{
    // A non-zero Resume result means the suspended thread did not start, and the caller treats the
    // FIFO as failed.
    if (Resume() != 0)
    {
        Log('E', kClass, "EnableThread", this, "can not start thread");
        return false;
    }
    return true;
}

CRequestListRecord* CFifo::GetFirst()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_Queue.empty())
        return nullptr;
    CRequestListRecord* pRecord = m_Queue.front();
    m_Queue.pop_front();
    // Clearing the flag lets a later pass of QueueDueRecords queue the record again.
    pRecord->m_bQueued = false;
    return pRecord;
}

void CFifo::AddTail(CRequestListRecord* pRecord)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // A record is queued at most once.
    if (pRecord->m_bQueued)
        return;
    pRecord->m_bQueued = true;
    // std::list iterators stay valid while other elements are inserted or erased, so the stored
    // iterator can be erased directly later.
    pRecord->m_itQueue = m_Queue.insert(m_Queue.end(), pRecord);
}

bool CFifo::Contains(const CRequestListRecord* pRecord)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Answers from the record's flag instead of scanning the queue.
    return pRecord->m_bQueued;
}

void CFifo::DeleteFifoEntry(CRequestListRecord* pRecord)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Removing a record that is not queued does nothing.
    if (!pRecord->m_bQueued)
        return;
    m_Queue.erase(pRecord->m_itQueue);
    pRecord->m_bQueued = false;
    Log('T', kClass, "DeleteFifoEntry", this, "pRequestListRecord %p in CFifo removed",
        static_cast<void*>(pRecord));
}

std::size_t CFifo::Size()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_Queue.size();
}

void CFifo::QueueDueRecords(std::uint32_t ulElapsedMs)
{
    CNetworkLock busLock(m_Network);
    CFifoLock lock(*this);
    CRequestList* pList = m_Network.GetRequestList();
    // With no request list the pass queues nothing.
    if (!pList)
        return;
    for (const auto& pRecord : pList->Records())
    {
        CRequestListRecord& r = *pRecord;
        // Queued records gather no time. Their count restarts from the zero set when they were
        // queued.
        if (r.m_bQueued)
            continue;
        r.m_ulElapsed += ulElapsedMs;
        // The update time must be strictly exceeded. With an update time of 100 and passes of
        // about 10 ms, the eleventh pass reaches 110 and queues the record.
        if (r.m_ulElapsed <= r.m_ulUpdateTime)
            continue;
        r.m_ulElapsed = 0;
        AddTail(&r);
        Log('T', kClass, "WorkerThreadFifo", this,
            "Request in Foto, pRequestListRecord=%p,m_eS7Object=%d, m_ulBstNr=%ld, "
            "m_ulByteNr=%ld, m_ulCountBytes=%ld",
            static_cast<void*>(&r), r.m_eS7Object, long(r.m_ulBstNr), long(r.m_ulByteNr),
            long(r.m_ulCountBytes));
    }
}

void CFifo::Run()
{
    Log('T', kClass, "CFifo", this, "WorkerThreadFifo created, ThreadID=%d ",
        static_cast<int>(::syscall(SYS_gettid)));
    Log('T', "::", "WorkerThreadFifo", nullptr, "Entry, pParam=%p", static_cast<void*>(&m_Network));
    platform::IClock& clock = platform::Clock();
    std::int64_t previous = clock.UnixMs();
    while (!m_bStop.load())
    {
        const std::int64_t now = clock.UnixMs();
        const std::uint32_t ulElapsed = FifoPassElapsed(previous, now);
        previous = now;
        QueueDueRecords(ulElapsed);
        clock.SleepMs(kFifoPassMs);
    }
    // Setting the event here lets the destructor's timed wait end.
    m_EndEvent.Set();
    Log('T', "::", "WorkerThreadFifo", nullptr, "Exit: WorkerThreadFifo beendet");
}
} // namespace tagserver
