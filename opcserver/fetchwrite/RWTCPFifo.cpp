#include "opcserver/fetchwrite/RWTCPFifo.h"

#include "opcserver/base/Log.h"

#include <algorithm>

namespace tagserver
{
CRWTCPRequestListRecord* CRWTCPFifo::GetFirst()
{
    std::lock_guard lock(m_Lock);
    if (m_Queue.empty())
        return nullptr;
    CRWTCPRequestListRecord* pRecord = m_Queue.front();
    m_Queue.pop_front();
    return pRecord;
}

void CRWTCPFifo::AddTail(CRWTCPRequestListRecord* pRecord)
{
    std::lock_guard lock(m_Lock);
    m_Queue.push_back(pRecord);
}

bool CRWTCPFifo::Contains(const CRWTCPRequestListRecord* pRecord) const
{
    std::lock_guard lock(m_Lock);
    return std::find(m_Queue.begin(), m_Queue.end(), pRecord) != m_Queue.end();
}

void CRWTCPFifo::DeleteFifoEntry(const CRWTCPRequestListRecord* pRecord)
{
    std::lock_guard lock(m_Lock);
    const auto it = std::find(m_Queue.begin(), m_Queue.end(), pRecord);
    if (it == m_Queue.end())
        return;
    m_Queue.erase(it);
    Log('T', "CRWTCPFifo::", "DeleteFifoEntry", this, "pRequestListRecord %p in CRWTCPFifo removed",
        static_cast<const void*>(pRecord));
}
} // namespace tagserver
