#pragma once
// Test support: a block record of a memory-card file with the type byte,
// number and whole length given, the rest filled with one byte.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tov::wld::test
{
inline std::vector<std::uint8_t> Record(std::uint8_t typeByte, std::uint16_t number,
                                        std::size_t length, std::uint8_t fill)
{
    std::vector<std::uint8_t> out(length, fill);
    const std::uint8_t header[12] = {0x70,
                                     0x70,
                                     0x01,
                                     0x01,
                                     0x01,
                                     typeByte,
                                     static_cast<std::uint8_t>(number >> 8),
                                     static_cast<std::uint8_t>(number),
                                     static_cast<std::uint8_t>(length >> 24),
                                     static_cast<std::uint8_t>(length >> 16),
                                     static_cast<std::uint8_t>(length >> 8),
                                     static_cast<std::uint8_t>(length)};
    for (std::size_t i = 0; i < sizeof header && i < length; ++i)
        out[i] = header[i];
    return out;
}
} // namespace tov::wld::test
