#pragma once
// Connection confirms as the PLC sends them, for the transport's tests.

#include <cstdint>
#include <vector>

namespace comisotest
{
using Bytes = std::vector<std::uint8_t>;

inline Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A CC with the given parameters after the fixed part, TPKT and LI filled in.
inline Bytes CC(const Bytes& params)
{
    Bytes p = Cat({0x03, 0x00, 0x00, 0x00, 0x00, 0xD0, 0x00, 0x01, 0x44, 0x31, 0x00}, params);
    p[3] = static_cast<std::uint8_t>(p.size());
    p[4] = static_cast<std::uint8_t>(p.size() - 5);
    return p;
}

// Calling and called TSAP of a CC to rack 0, slot 2.
inline const Bytes kTsaps = {0xC1, 0x02, 0x01, 0x00, 0xC2, 0x02, 0x01, 0x02};
} // namespace comisotest
