/*
 * Implements the byte buffers with a read cursor, the per-adapter pool that recycles them, and the
 * queue that passes them between threads. A buffer is filled with Push or Append, read with
 * ReadNext or PeekAt, and reset for lending with Init. The pool makes a buffer only when its free
 * list is empty, reuses returned ones, and counts those lent out. The queue serializes readers
 * with m_ReaderLock. A second mutex with a condition variable guards the deque and the closed and
 * wake state for Add, Close and WakeReaders.
 */
#include "comserver/core/TovDataBuffer.h"

#include "comserver/core/TovLog.h"

#include <chrono>
#include <cstring>
#include <new>

namespace
{
constexpr const char* kBuffer = "CTovDataBuffer::";
constexpr const char* kPool = "CTovDataBuffers::";
constexpr const char* kList = "CTovDataBufferList::";
constexpr std::uint8_t kFillByte = 0x78; // 'x': unwritten bytes stand out in a dump
} // namespace

CTovDataBuffer::CTovDataBuffer(const void* pOwner, const std::uint8_t* pInitialData,
                               std::uint32_t uiSize)
    : m_pOwner(pOwner)
{
    LogMessage('T', kBuffer, "CTovDataBuffer", this, "Entry");
    // Size 0 allocates nothing, so the buffer stays invalid with capacity 0.
    if (uiSize == 0)
        LogMessage('E', kBuffer, "CTovDataBuffer", this, "uiSize is <= 0 (%ddez)", 0);
    else
    {
        // The nothrow new yields null instead of throwing, and that null is logged below.
        m_pData.reset(new (std::nothrow) std::uint8_t[uiSize]);
        if (!m_pData)
            LogMessage('E', kBuffer, "CTovDataBuffer", this, "malloc(%ddez) failed",
                       static_cast<int>(uiSize));
        else
        {
            m_uiCapacity = uiSize;
            if (pInitialData)
            {
                // Copies uiSize bytes, so pInitialData must hold at least that many.
                std::memcpy(m_pData.get(), pInitialData, uiSize);
                m_lLength = static_cast<std::int32_t>(uiSize);
            }
            else
                std::memset(m_pData.get(), kFillByte, uiSize);
            m_bValid = true;
            LogMessage('T', kBuffer, "CTovDataBuffer", this,
                       "DataBuffer created with buffer %p for size %ddez Bytes",
                       static_cast<const void*>(m_pData.get()), static_cast<int>(uiSize));
        }
    }
    LogMessage('T', kBuffer, "CTovDataBuffer", this, "Exit");
}

CTovDataBuffer::~CTovDataBuffer()
{
    LogMessage('T', kBuffer, "~CTovDataBuffer", this,
               "DataBuffer deleted with buffer %p for size %ddez Bytes",
               static_cast<const void*>(m_pData.get()), static_cast<int>(m_uiCapacity));
}

// Once length equals capacity the buffer is full: in a 2048-byte buffer, push 2048 succeeds and
// push 2049 fails. An invalid buffer has capacity 0 and refuses every push.
bool CTovDataBuffer::Push(std::uint8_t byte)
{
    if (!m_bValid || static_cast<std::uint32_t>(m_lLength) >= m_uiCapacity)
        return false;
    m_pData[m_lLength++] = byte;
    return true;
}

bool CTovDataBuffer::Append(const std::uint8_t* pBytes, std::uint32_t uiCount)
{
    // The room is computed as a subtraction, so length plus count never overflows. Example:
    // capacity 2048 and length 2000 leave 48 bytes, so 49 fails and nothing is copied.
    if (!m_bValid || uiCount > m_uiCapacity - static_cast<std::uint32_t>(m_lLength))
        return false;
    // memcpy is skipped for a count of 0, so pBytes may then be null.
    if (uiCount > 0)
        std::memcpy(m_pData.get() + m_lLength, pBytes, uiCount);
    m_lLength += static_cast<std::int32_t>(uiCount);
    return true;
}

// Reading only moves the cursor. The bytes stay stored, and Rewind makes them readable again.
bool CTovDataBuffer::ReadNext(std::uint8_t& byte)
{
    if (m_lCursor >= m_lLength)
        return false;
    byte = m_pData[m_lCursor++];
    return true;
}

// Ignores the cursor. Valid indices are 0 to length−1.
bool CTovDataBuffer::PeekAt(std::uint8_t& byte, std::int32_t lIndex) const
{
    if (lIndex < 0 || lIndex >= m_lLength)
        return false;
    byte = m_pData[lIndex];
    return true;
}

// Only the counters reset. The old bytes stay in the array.
void CTovDataBuffer::Clear()
{
    m_lLength = 0;
    m_lCursor = 0;
}

void CTovDataBuffer::SetLength(std::uint32_t n)
{
    // The length is clamped: SetLength(5000) on a 2048-byte buffer gives 2048.
    m_lLength = static_cast<std::int32_t>(n < m_uiCapacity ? n : m_uiCapacity);
    if (m_lCursor > m_lLength)
        m_lCursor = m_lLength;
}

// The array is not refilled with the fill byte, so a reused buffer still holds its last contents.
void CTovDataBuffer::Init(const void* pOwner)
{
    m_pOwner = pOwner;
    m_lLength = 0;
    m_lCursor = 0;
}

// A size above 60000 makes the pool invalid. It then lends nothing and ignores returned buffers.
CTovDataBuffers::CTovDataBuffers(std::uint32_t uiBufferSize)
    : m_uiBufferSize(uiBufferSize), m_bValid(uiBufferSize <= kMaxBufferSize)
{
}

TovDataBufferPtr CTovDataBuffers::RequestDataBuffer(const void* pOwner)
{
    LogMessage('T', kPool, "RequestDataBuffer", this, "Entry");
    std::lock_guard<std::mutex> lock(m_Lock);
    TovDataBufferPtr buffer;
    if (m_bValid)
    {
        if (m_FreeList.empty())
        {
            buffer.reset(new (std::nothrow) CTovDataBuffer(pOwner, nullptr, m_uiBufferSize));
            // A buffer whose allocation failed, or a pool sized 0, yields null instead of an
            // invalid buffer.
            if (buffer && !buffer->IsValid())
                buffer.reset();
        }
        else
        {
            buffer = std::move(m_FreeList.front());
            m_FreeList.pop_front();
            // The buffer was reset on return; Init runs again here to set the new owner.
            buffer->Init(pOwner);
        }
    }
    if (buffer)
    {
        // Only successful loans are counted.
        ++m_lAmountOutstandingBuffers;
        LogMessage('T', kPool, "RequestDataBuffer", this,
                   "deliver DataBuffer %p, m_lAmountOutstandingBuffers=%lddec, "
                   "lAmountOfDataBuffersInList=%lddec",
                   static_cast<const void*>(buffer.get()),
                   static_cast<long>(m_lAmountOutstandingBuffers),
                   static_cast<long>(m_FreeList.size()));
    }
    else
        LogMessage('E', kPool, "RequestDataBuffer", this, "cannot deliver a DataBuffer");
    LogMessage('T', kPool, "RequestDataBuffer", this, "Exit");
    return buffer;
}

void CTovDataBuffers::ReturnDataBuffer(TovDataBufferPtr buffer)
{
    LogMessage('T', kPool, "ReturnDataBuffer", this, "Entry");
    // m_bValid is const, so checking it before taking the lock is consistent. Buffers given to an
    // invalid pool are freed when this function returns and are not counted.
    if (buffer && m_bValid)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // The owner is cleared so that buffers on the free list name no holder.
        buffer->Init(nullptr);
        const void* pBuffer = buffer.get();
        try
        {
            m_FreeList.push_back(std::move(buffer));
        }
        catch (const std::bad_alloc&)
        {
            // Not kept for reuse; freed on leaving. Still no longer outstanding.
        }
        // The count drops even when the push failed, because the buffer has left its holder either
        // way.
        --m_lAmountOutstandingBuffers;
        LogMessage('T', kPool, "ReturnDataBuffer", this,
                   "return DataBuffer %p, m_lAmountOutstandingBuffers=%lddec, "
                   "lAmountOfDataBuffersInList=%lddec",
                   pBuffer, static_cast<long>(m_lAmountOutstandingBuffers),
                   static_cast<long>(m_FreeList.size()));
    }
    LogMessage('T', kPool, "ReturnDataBuffer", this, "Exit");
}

// The value may change as soon as the lock is released.
std::int32_t CTovDataBuffers::GetOutstandingCount() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_lAmountOutstandingBuffers;
}

std::size_t CTovDataBuffers::GetFreeCount() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_FreeList.size();
}

void CTovDataBufferList::Add(TovDataBufferPtr buffer)
{
    LogMessage('T', kList, "Add", this, "Entry");
    if (buffer)
    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        try
        {
            m_Queue.push_back(std::move(buffer));
            // Notifying while holding the queue lock wakes a single waiting reader for the one
            // added buffer.
            m_NotEmpty.notify_one();
        }
        catch (const std::bad_alloc&)
        {
            LogMessage('E', kList, "Add", this, "out of memory, DataBuffer lost");
        }
    }
    LogMessage('T', kList, "Add", this, "Exit");
}

TovDataBufferPtr CTovDataBufferList::Remove(std::uint32_t ms)
{
    LogMessage('T', kList, "Remove", this, "Entry");
    TovDataBufferPtr buffer;
    {
        // Taken before the queue lock and held through the whole wait, so a second reader blocks
        // here until the first returns.
        std::lock_guard<std::mutex> reader(m_ReaderLock);
        std::unique_lock<std::mutex> lock(m_QueueLock);
        // Snapshot of the wake counter. Only a WakeReaders call made after this point ends this
        // wait; earlier calls do not.
        const std::uint64_t wakes = m_uWakes;
        auto ready = [&] { return !m_Queue.empty() || m_bClosed || m_uWakes != wakes; };
        // Set under the queue lock and still visible during the wait, because the wait releases
        // that lock.
        m_bReaderWaiting = true;
        // wait_for checks the predicate before sleeping, so ms of 0 just tests once. With a
        // predicate, spurious wakeups do not end either wait.
        if (ms == kInfinite)
            m_NotEmpty.wait(lock, ready);
        else
            m_NotEmpty.wait_for(lock, std::chrono::milliseconds(ms), ready);
        m_bReaderWaiting = false;
        // A closed list that still holds buffers hands them out; a time-out, close or wake with an
        // empty queue returns null.
        if (!m_Queue.empty())
        {
            buffer = std::move(m_Queue.front());
            m_Queue.pop_front();
        }
    }
    LogMessage('T', kList, "Remove", this, "Exit");
    return buffer;
}

bool CTovDataBufferList::IsEmpty() const
{
    std::lock_guard<std::mutex> lock(m_QueueLock);
    return m_Queue.empty();
}

void CTovDataBufferList::Close()
{
    LogMessage('T', kList, "Close", this, "Entry");
    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        // The flag is set under the queue lock, so a reader's predicate cannot miss it between its
        // check and its sleep.
        m_bClosed = true;
    }
    m_NotEmpty.notify_all();
    LogMessage('T', kList, "Close", this, "Exit");
}

void CTovDataBufferList::WakeReaders()
{
    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        // A counter rather than a flag: readers that start waiting later take a fresh snapshot and
        // are not ended by this call.
        ++m_uWakes;
    }
    m_NotEmpty.notify_all();
}

bool CTovDataBufferList::IsClosed() const
{
    std::lock_guard<std::mutex> lock(m_QueueLock);
    return m_bClosed;
}

bool CTovDataBufferList::HasWaitingReader() const
{
    // Only a snapshot; the reader may return right after.
    std::lock_guard<std::mutex> lock(m_QueueLock);
    return m_bReaderWaiting;
}
