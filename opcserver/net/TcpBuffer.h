#pragma once
// CBuffer: the growable byte block of the tag server's TCP drivers.

#include <cstdint>
#include <vector>

namespace tagserver
{
constexpr int BUFFER_E_NO_MEMORY = 5100; // the block cannot grow
constexpr int BUFFER_E_PARAMETER = 5101; // no bytes, no count, or outside the block

class CBuffer
{
public:
    // Grows the block to offset + count when it is smaller, then copies.
    int Write(const std::uint8_t* pSource, std::uint32_t nOffset, std::uint32_t nCount);
    // Copies count bytes from the offset; a range outside the block is refused.
    int Read(std::uint8_t* pDestination, std::uint32_t nOffset, std::uint32_t nCount) const;
    // Grows the block to at least nSize bytes.
    int Reserve(std::uint32_t nSize);

    std::uint8_t* Data() { return m_Data.data(); }
    const std::uint8_t* Data() const { return m_Data.data(); }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(m_Data.size()); }

private:
    std::vector<std::uint8_t> m_Data;
};
} // namespace tagserver
