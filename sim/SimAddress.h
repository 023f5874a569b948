#pragma once
// PLC addresses as a park file names them, in the usual S7 notation with
// English or German area letters: "MW10", "MB3", "MD4", "M1.0", "IB0"/"EB0",
// "QW2"/"AW2", "DB1.DBW0", "DB1.DBB2", "DB1.DBD4", "DB1.DBX0.1".

#include "sim/SimCpu.h"

#include <cstdint>
#include <string_view>

namespace sim
{
struct SSimAddress
{
    EArea eArea = EArea::Flags;
    std::uint16_t uDbNumber = 0;
    std::uint32_t uByte = 0;
    std::uint8_t uBit = 0;
    std::uint8_t uWidth = 1; // bytes: 1, 2 or 4; 0 for a bit
};

// False when the text is no such address.
bool ParseSimAddress(std::string_view text, SSimAddress& out);
} // namespace sim
