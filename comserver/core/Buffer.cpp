/*
 * A fixed-capacity byte buffer guarded by a mutex, allocated once at construction without
 * throwing. A failed allocation or a capacity of zero or below leaves it invalid with capacity 0,
 * and each copying method then reports out of memory. Set replaces contents and length, Get copies
 * out the whole current length, SetAt writes at an offset within capacity and GetAt reads within
 * length.
 */
#include "comserver/core/Buffer.h"

#include "comserver/core/TovLog.h"

#include <cstring>
#include <new>

namespace
{
constexpr const char* kClass = "CBuffer::";

std::uint8_t* Allocate(std::int32_t lCapacity)
{
    // Capacity 0 or below gives no memory, so the buffer is invalid and the constructor logs a
    // failed allocation.
    return lCapacity > 0 ? new (std::nothrow) std::uint8_t[lCapacity] : nullptr;
}
} // namespace

CBuffer::CBuffer(std::int32_t lCapacity)
    : m_pData(Allocate(lCapacity)), m_bValid(m_pData != nullptr),
      m_lCapacity(m_bValid ? lCapacity : 0)
{
    if (!m_bValid)
        LogMessage('E', kClass, "CBuffer", this, "malloc(%ddez) failed",
                   static_cast<int>(lCapacity));
}

TovResult CBuffer::Set(const std::uint8_t* pBytes, std::int32_t lLength)
{
    LogMessage('T', kClass, "Set", this, "Entry");
    std::lock_guard<std::mutex> lock(m_Lock);
    TovResult result = tov::TOV_OK;
    if (!m_bValid)
        result = tov::TOV_E_OUT_OF_MEMORY;
    else if (lLength < 0 || lLength > m_lCapacity || (lLength > 0 && !pBytes))
    {
        // A rejected Set empties the buffer; a null pointer is allowed only with length 0.
        m_lLength = 0;
        result = tov::TOV_E_TOO_MANY_DATA;
    }
    else
    {
        if (lLength > 0)
            std::memcpy(m_pData.get(), pBytes, static_cast<std::size_t>(lLength));
        m_lLength = lLength;
    }
    LogMessage('T', kClass, "Set", this, "Exit");
    return result;
}

TovResult CBuffer::Get(std::uint8_t* pDestination, std::int32_t lDestinationSize) const
{
    LogMessage('T', kClass, "Get", this, "Entry");
    std::lock_guard<std::mutex> lock(m_Lock);
    TovResult result = tov::TOV_OK;
    // Get needs room for the whole current length: length 40 into 32 bytes fails and copies
    // nothing.
    if (!m_bValid)
        result = tov::TOV_E_OUT_OF_MEMORY;
    else if (lDestinationSize < m_lLength || (m_lLength > 0 && !pDestination))
        result = tov::TOV_E_TOO_MANY_DATA;
    else if (m_lLength > 0)
        std::memcpy(pDestination, m_pData.get(), static_cast<std::size_t>(m_lLength));
    LogMessage('T', kClass, "Get", this, "Exit");
    return result;
}

std::int32_t CBuffer::GetLength() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_lLength;
}

std::uint8_t CBuffer::GetAt(std::int32_t lIndex) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // An index outside the length gives 0xFF, the same as a stored 0xFF.
    if (lIndex < 0 || lIndex >= m_lLength)
        return 0xFF;
    return m_pData[lIndex];
}

TovResult CBuffer::SetAt(const std::uint8_t* pBytes, std::int32_t lOffset, std::int32_t lLength)
{
    LogMessage('T', kClass, "SetAt", this, "Entry");
    std::lock_guard<std::mutex> lock(m_Lock);
    TovResult result = tov::TOV_OK;
    // Comparing with capacity minus offset keeps offset plus length from overflowing: capacity
    // 100, offset 90, length 20 fails since 20 > 10. The length stays as it was.
    if (!m_bValid)
        result = tov::TOV_E_OUT_OF_MEMORY;
    else if (lOffset < 0 || lLength < 0 || lLength > m_lCapacity - lOffset ||
             (lLength > 0 && !pBytes))
        result = tov::TOV_E_TOO_MANY_DATA;
    else if (lLength > 0)
        std::memcpy(m_pData.get() + lOffset, pBytes, static_cast<std::size_t>(lLength));
    LogMessage('T', kClass, "SetAt", this, "Exit");
    return result;
}

std::uint8_t* CBuffer::GetData()
{
    // The lock covers only fetching the pointer; access through it is outside the lock.
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_pData.get();
}
