#pragma once
// The line telegrams of one MPI adapter that wait for its session, oldest
// first: the lines queue them, the adapter's worker hands one to the session
// each cycle. A closed list (its adapter is going) refuses further telegrams.

#include "comserver/core/TovDataBuffer.h"

#include <cstddef>
#include <deque>
#include <mutex>

class CTovMpiSendList
{
public:
    // More would only pile up behind a session that does not take them.
    static constexpr std::size_t kMaxSendBuffers = 1024;

    explicit CTovMpiSendList(CTovDataBuffers& pool) : m_Pool(pool) {}
    ~CTovMpiSendList() { CancelAll(); }
    CTovMpiSendList(const CTovMpiSendList&) = delete;
    CTovMpiSendList& operator=(const CTovMpiSendList&) = delete;

    // False when the list is full or closed; the buffer goes back to the pool then.
    bool AddSendBuffer(TovDataBufferPtr buffer);
    // The oldest telegram, or null.
    TovDataBufferPtr RemoveSendBuffer();
    // Every queued telegram of the line (its owner) goes back to the pool.
    void RemoveAllSendBuffersFromThisLine(const void* pLine);
    // Every queued telegram goes back to the pool.
    void CancelAll();
    void Close();
    std::size_t GetCount() const;

private:
    CTovDataBuffers& m_Pool;
    mutable std::mutex m_Lock;
    std::deque<TovDataBufferPtr> m_Buffers;
    bool m_bClosed = false;
};
