#pragma once
// The records of a fetch/write station that are due for reading, in the
// order they became due, and the records that wait for their next due scan.
// The records stay owned by the request list.

#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tagserver
{
class CRWTCPRequestListRecord;

class CRWTCPFifo
{
public:
    // The head record, removed; it waits for the next due scan. Null when
    // the queue is empty.
    CRWTCPRequestListRecord* GetFirst();
    // Queues a record that is not queued yet.
    void AddTail(CRWTCPRequestListRecord* pRecord);
    bool Contains(const CRWTCPRequestListRecord* pRecord) const;
    // Forgets the record: out of the queue, and it waits no more.
    void DeleteFifoEntry(const CRWTCPRequestListRecord* pRecord);

    // A new record waits for its first due scan.
    void Wait(CRWTCPRequestListRecord* pRecord);
    // The records that wait, in the order they began to: the due scan walks
    // these only, not every record of the list.
    std::vector<CRWTCPRequestListRecord*> Waiting() const;

private:
    using Records = std::list<CRWTCPRequestListRecord*>;
    struct SPlace
    {
        bool bQueued;
        Records::iterator it;
    };

    mutable std::mutex m_Lock;
    Records m_Queue;
    Records m_Waiting;
    std::unordered_map<const CRWTCPRequestListRecord*, SPlace> m_Places;
};
} // namespace tagserver
