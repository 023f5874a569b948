/*
 * Keeps the records due for reading in one list and the records not due in another, with a map
 * from each record to the list that holds it and its iterator there, so that moving or forgetting
 * a record needs no search. GetFirst moves the head of the queue to the end of the waiting list,
 * AddTail moves it back once the due scan finds it due, and Wait and DeleteFifoEntry add or drop a
 * record. Each call holds the mutex.
 */
#include "opcserver/fetchwrite/RWTCPFifo.h"

#include "opcserver/base/Log.h"

namespace tagserver
{
CRWTCPRequestListRecord* CRWTCPFifo::GetFirst()
{
    std::lock_guard lock(m_Lock);
    if (m_Queue.empty())
        return nullptr;
    CRWTCPRequestListRecord* pRecord = m_Queue.front();
    // splice relinks the node without copying it, so the iterator now points into m_Waiting and
    // the map entry only needs its flag and iterator updated.
    m_Waiting.splice(m_Waiting.end(), m_Queue, m_Queue.begin());
    m_Places[pRecord] = {false, std::prev(m_Waiting.end())};
    return pRecord;
}

void CRWTCPFifo::AddTail(CRWTCPRequestListRecord* pRecord)
{
    std::lock_guard lock(m_Lock);
    const auto it = m_Places.find(pRecord);
    if (it == m_Places.end())
    {
        // A record the FIFO has never seen goes straight to the queue, without waiting first.
        m_Places[pRecord] = {true, m_Queue.insert(m_Queue.end(), pRecord)};
        return;
    }
    // A record that is already queued keeps its place; a second AddTail does not queue it twice.
    if (it->second.bQueued)
        return;
    m_Queue.splice(m_Queue.end(), m_Waiting, it->second.it);
    it->second = {true, std::prev(m_Queue.end())};
}

bool CRWTCPFifo::Contains(const CRWTCPRequestListRecord* pRecord) const
{
    std::lock_guard lock(m_Lock);
    const auto it = m_Places.find(pRecord);
    return it != m_Places.end() && it->second.bQueued;
}

void CRWTCPFifo::DeleteFifoEntry(const CRWTCPRequestListRecord* pRecord)
{
    std::lock_guard lock(m_Lock);
    const auto it = m_Places.find(pRecord);
    if (it == m_Places.end())
        return;
    const bool bQueued = it->second.bQueued;
    (bQueued ? m_Queue : m_Waiting).erase(it->second.it);
    m_Places.erase(it);
    if (bQueued)
        Log('T', "CRWTCPFifo::", "DeleteFifoEntry", this,
            "pRequestListRecord %p in CRWTCPFifo removed", static_cast<const void*>(pRecord));
}

void CRWTCPFifo::Wait(CRWTCPRequestListRecord* pRecord)
{
    std::lock_guard lock(m_Lock);
    // A record that is already queued or waiting keeps its place.
    if (!m_Places.contains(pRecord))
        m_Places[pRecord] = {false, m_Waiting.insert(m_Waiting.end(), pRecord)};
}

std::vector<CRWTCPRequestListRecord*> CRWTCPFifo::Waiting() const
{
    std::lock_guard lock(m_Lock);
    // A copy, so the due scan can call AddTail on these records, which moves them out of
    // m_Waiting, while it walks them.
    return {m_Waiting.begin(), m_Waiting.end()};
}
} // namespace tagserver
