#pragma once
// Bytes of a stream received ahead of what was taken: a receive may ask for
// all the room there is, so one receive usually brings a whole message, and
// what came beyond it waits here for the next one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tov
{
class CReceiveBuffer
{
public:
    // Above the usual message of a line or a call; larger ones are received
    // in several steps.
    static constexpr std::size_t kCapacity = 4096;

    std::size_t Size() const { return m_nEnd - m_nBegin; }
    // The kept bytes, oldest first.
    std::span<const std::uint8_t> Kept() const
    {
        return std::span<const std::uint8_t>(m_Bytes).subspan(m_nBegin, Size());
    }
    // The free room behind the kept bytes, kCapacity - Size() bytes.
    std::span<std::uint8_t> Room();
    void Commit(std::size_t n) { m_nEnd += n; }
    // Forgets the oldest n kept bytes (n <= Size()).
    void Drop(std::size_t n);
    // Moves the oldest n kept bytes (n <= Size()) to p.
    void Take(std::uint8_t* p, std::size_t n);
    void Clear() { m_nBegin = m_nEnd = 0; }

private:
    std::array<std::uint8_t, kCapacity> m_Bytes{};
    std::size_t m_nBegin = 0;
    std::size_t m_nEnd = 0;
};
} // namespace tov
