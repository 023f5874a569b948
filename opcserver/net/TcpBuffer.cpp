/*
 * Keeps bytes in m_Data, which only grows. Write reserves room up to offset plus count and copies
 * the bytes in. Read copies out a range that must lie wholly inside the current size. Each returns
 * 0 or a BUFFER_E_ code.
 */
#include "opcserver/net/TcpBuffer.h"

#include <cstring>
#include <new>

namespace tagserver
{
int CBuffer::Write(const std::uint8_t* pSource, std::uint32_t nOffset, std::uint32_t nCount)
{
    if (nCount == 0 || pSource == nullptr)
        return BUFFER_E_PARAMETER;
    // The sum is taken in 64 bits: offset 0xFFFFFFF0 with 0x20 bytes gives 0x100000010, which is
    // reported as no memory instead of wrapping.
    const std::uint64_t nEnd = static_cast<std::uint64_t>(nOffset) + nCount;
    if (nEnd > UINT32_MAX)
        return BUFFER_E_NO_MEMORY;
    const int result = Reserve(static_cast<std::uint32_t>(nEnd));
    if (result != 0)
        return result;
    std::memcpy(m_Data.data() + nOffset, pSource, nCount);
    return 0;
}

int CBuffer::Read(std::uint8_t* pDestination, std::uint32_t nOffset, std::uint32_t nCount) const
{
    if (nCount == 0 || pDestination == nullptr ||
        static_cast<std::uint64_t>(nOffset) + nCount > m_Data.size())
        return BUFFER_E_PARAMETER;
    std::memcpy(pDestination, m_Data.data() + nOffset, nCount);
    return 0;
}

int CBuffer::Reserve(std::uint32_t nSize)
{
    if (nSize == 0)
        return BUFFER_E_PARAMETER;
    // The buffer never shrinks; asking for a smaller or equal size succeeds and does nothing.
    if (nSize <= m_Data.size())
        return 0;
    try
    {
        m_Data.resize(nSize);
    }
    catch (const std::bad_alloc&)
    {
        return BUFFER_E_NO_MEMORY;
    }
    return 0;
}
} // namespace tagserver
