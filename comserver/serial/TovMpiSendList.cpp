/*
 * Holds an adapter's queued telegrams in a deque under one mutex. AddSendBuffer appends at the
 * back and RemoveSendBuffer takes from the front, so telegrams leave in the order they came. A
 * telegram that leaves any other way goes back to the pool: a refused one, one removed with its
 * line, and each one at CancelAll. Close only stops new additions, and whatever is already queued
 * stays until removed or cancelled.
 */
#include "comserver/serial/TovMpiSendList.h"

#include "comserver/core/TovLog.h"

#include <algorithm>

namespace
{
constexpr const char* kClass = "CTovMpiSendList::";
}

bool CTovMpiSendList::AddSendBuffer(TovDataBufferPtr buffer)
{
    // A null buffer is refused without logging and without touching the pool.
    if (!buffer)
        return false;
    {
        std::lock_guard lock(m_Lock);
        // Refused when closed or already at kMaxSendBuffers. With 1024 queued, the 1025th telegram
        // goes back to the pool.
        if (!m_bClosed && m_Buffers.size() < kMaxSendBuffers)
        {
            LogMessage('X', kClass, "AddSendBuffer", this, "Added DataBuffer %p in SendList",
                       static_cast<void*>(buffer.get()));
            m_Buffers.push_back(std::move(buffer));
            return true;
        }
    }
    // Reached only on refusal, after the lock is released. The buffer is still owned here because
    // it is moved only on the accepted path.
    LogMessageDump('E', kClass, "AddSendBuffer", this, buffer->GetData(),
                   static_cast<std::uint32_t>(buffer->GetLength()),
                   "can not add DataBuffer %p in SendList", static_cast<void*>(buffer.get()));
    m_Pool.ReturnDataBuffer(std::move(buffer));
    return false;
}

TovDataBufferPtr CTovMpiSendList::RemoveSendBuffer()
{
    std::lock_guard lock(m_Lock);
    if (m_Buffers.empty())
        return nullptr;
    TovDataBufferPtr buffer = std::move(m_Buffers.front());
    m_Buffers.pop_front();
    LogMessage('X', kClass, "RemoveSendBuffer", this, "removed DataBuffer %p from SendList",
               static_cast<void*>(buffer.get()));
    return buffer;
}

void CTovMpiSendList::RemoveAllSendBuffersFromThisLine(const void* pLine)
{
    std::lock_guard lock(m_Lock);
    std::erase_if(m_Buffers,
                  [&](TovDataBufferPtr& buffer)
                  {
                      if (buffer->GetOwner() != pLine)
                          return false;
                      LogMessage('T', kClass, "RemoveAllSendBuffersFromThisLine", this,
                                 "pSendBuffer %p from pLine %p deleted",
                                 static_cast<void*>(buffer.get()), pLine);
                      // The buffer is moved out inside the predicate, and erase_if then removes
                      // the emptied slot.
                      m_Pool.ReturnDataBuffer(std::move(buffer));
                      return true;
                  });
}

void CTovMpiSendList::CancelAll()
{
    std::lock_guard lock(m_Lock);
    for (TovDataBufferPtr& buffer : m_Buffers)
    {
        LogMessage('X', kClass, "CancelAll", this, "cancel Send Job for DataBuffer %p in SendList",
                   static_cast<void*>(buffer.get()));
        m_Pool.ReturnDataBuffer(std::move(buffer));
    }
    // The loop only moves the buffers out, so the emptied slots are cleared afterwards.
    m_Buffers.clear();
}

void CTovMpiSendList::Close()
{
    std::lock_guard lock(m_Lock);
    m_bClosed = true;
}

std::size_t CTovMpiSendList::GetCount() const
{
    std::lock_guard lock(m_Lock);
    return m_Buffers.size();
}
