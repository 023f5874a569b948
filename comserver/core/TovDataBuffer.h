#pragma once
// The 2,048-byte buffers in which telegrams and user data travel, the pool
// from which each adapter lends them, and the queue that hands them between
// threads. A buffer belongs to exactly one holder at a time (the pool, a
// queue or one piece of code): std::unique_ptr makes each hand-over explicit.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

class CTovDataBuffer
{
public:
    // Without initial data the array is filled with 'x' and the buffer is
    // empty; with data the length is the size. Size 0 or no memory leaves
    // the buffer invalid.
    CTovDataBuffer(const void* pOwner, const std::uint8_t* pInitialData, std::uint32_t uiSize);
    ~CTovDataBuffer();
    CTovDataBuffer(const CTovDataBuffer&) = delete;
    CTovDataBuffer& operator=(const CTovDataBuffer&) = delete;

    bool IsValid() const { return m_bValid; }
    // Appends one byte; false (and nothing changes) when the buffer is full.
    bool Push(std::uint8_t byte);
    // Appends all the bytes, or none when they do not fit.
    bool Append(const std::uint8_t* pBytes, std::uint32_t uiCount);
    bool ReadNext(std::uint8_t& byte);
    bool PeekAt(std::uint8_t& byte, std::int32_t lIndex) const;
    bool AtEnd() const { return m_lCursor >= m_lLength; }
    std::int32_t Remaining() const { return m_lLength - m_lCursor; }
    void Rewind() { m_lCursor = 0; }
    // Empties the buffer; the cursor goes back to the start with it.
    void Clear();
    // Length = the smaller of n and the capacity; a cursor beyond the new
    // length moves back to it.
    void SetLength(std::uint32_t n);
    std::int32_t GetLength() const { return m_lLength; }
    std::int32_t GetCursor() const { return m_lCursor; }
    std::uint32_t GetCapacity() const { return m_uiCapacity; }
    std::uint8_t* GetData() { return m_pData.get(); }
    const std::uint8_t* GetData() const { return m_pData.get(); }
    const void* GetOwner() const { return m_pOwner; }
    // Owner set, buffer emptied: the state in which the pool lends it.
    void Init(const void* pOwner);

private:
    bool m_bValid = false;
    const void* m_pOwner;
    std::unique_ptr<std::uint8_t[]> m_pData;
    std::uint32_t m_uiCapacity = 0;
    // 0 <= m_lCursor <= m_lLength <= m_uiCapacity
    std::int32_t m_lLength = 0;
    std::int32_t m_lCursor = 0;
};

using TovDataBufferPtr = std::unique_ptr<CTovDataBuffer>;

// The pool of one adapter. It makes a new buffer whenever its free list is
// empty and keeps every returned buffer for reuse.
class CTovDataBuffers
{
public:
    static constexpr std::uint32_t kBufferSize = 2048;
    static constexpr std::uint32_t kMaxBufferSize = 60000;

    explicit CTovDataBuffers(std::uint32_t uiBufferSize = kBufferSize);
    CTovDataBuffers(const CTovDataBuffers&) = delete;
    CTovDataBuffers& operator=(const CTovDataBuffers&) = delete;

    bool IsValid() const { return m_bValid; }
    // An empty buffer with the given owner; null when none can be had.
    TovDataBufferPtr RequestDataBuffer(const void* pOwner);
    // Takes a buffer back; null is ignored.
    void ReturnDataBuffer(TovDataBufferPtr buffer);
    std::int32_t GetOutstandingCount() const;
    std::size_t GetFreeCount() const;

private:
    const std::uint32_t m_uiBufferSize;
    const bool m_bValid;
    mutable std::mutex m_Lock;
    std::deque<TovDataBufferPtr> m_FreeList;
    std::int32_t m_lAmountOutstandingBuffers = 0;
};

// A first-in-first-out queue of buffers between threads. Readers take turns:
// a second reader waits until the first has finished its wait.
class CTovDataBufferList
{
public:
    static constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

    CTovDataBufferList() = default;
    CTovDataBufferList(const CTovDataBufferList&) = delete;
    CTovDataBufferList& operator=(const CTovDataBufferList&) = delete;

    // Appends the buffer and wakes a reader; null is ignored.
    void Add(TovDataBufferPtr buffer);
    // The oldest buffer, waiting up to ms milliseconds (or kInfinite) for one; null on
    // time-out, and at once when the list is closed and empty.
    TovDataBufferPtr Remove(std::uint32_t ms);
    bool IsEmpty() const;
    // The owner of the queue is being deleted: waiting readers wake, and no
    // reader waits any more. What is still queued can be taken out (or is
    // freed with the list).
    void Close();
    bool IsClosed() const;
    // A reader waits in Remove now.
    bool HasWaitingReader() const;
    // Ends the waits of the readers waiting now (they get null); later
    // readers wait as before.
    void WakeReaders();

private:
    std::mutex m_ReaderLock;
    mutable std::mutex m_QueueLock;
    std::condition_variable m_NotEmpty;
    std::deque<TovDataBufferPtr> m_Queue;
    bool m_bClosed = false;
    std::uint64_t m_uWakes = 0; // WakeReaders so far
    bool m_bReaderWaiting = false;
};
