#pragma once
// The records of a fetch/write station that are due for reading, in the
// order they became due. The records stay owned by the request list.

#include <deque>
#include <mutex>

namespace tagserver
{
class CRWTCPRequestListRecord;

class CRWTCPFifo
{
public:
    // The head record, removed; null when the queue is empty.
    CRWTCPRequestListRecord* GetFirst();
    void AddTail(CRWTCPRequestListRecord* pRecord);
    bool Contains(const CRWTCPRequestListRecord* pRecord) const;
    void DeleteFifoEntry(const CRWTCPRequestListRecord* pRecord);

private:
    mutable std::mutex m_Lock;
    std::deque<CRWTCPRequestListRecord*> m_Queue;
};
} // namespace tagserver
