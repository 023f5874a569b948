/*
 * Keeps received bytes between two indexes of a fixed array and slides them to its front before
 * handing out room.
 */
#include "common/ReceiveBuffer.h"

#include <cstring>

namespace tov
{
std::span<std::uint8_t> CReceiveBuffer::Room()
{
    if (m_nBegin > 0)
    {
        std::memmove(m_Bytes.data(), m_Bytes.data() + m_nBegin, Size());
        m_nEnd -= m_nBegin;
        m_nBegin = 0;
    }
    return std::span<std::uint8_t>(m_Bytes).subspan(m_nEnd);
}

void CReceiveBuffer::Drop(std::size_t n)
{
    m_nBegin += n;
    // Once all is taken, restart at 0 so the next Room moves nothing.
    if (m_nBegin == m_nEnd)
        Clear();
}

void CReceiveBuffer::Take(std::uint8_t* p, std::size_t n)
{
    std::memcpy(p, m_Bytes.data() + m_nBegin, n);
    Drop(n);
}
} // namespace tov
