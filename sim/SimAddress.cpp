/*
 * Turns address text into an SSimAddress: the area from a leading letter or a DB number, then a
 * width letter with a byte number, or a byte.bit pair for a bit. Letters match in either case, and
 * a number beyond its limit makes the text no address.
 */
#include "sim/SimAddress.h"

#include <cctype>
#include <charconv>

namespace sim
{
namespace
{
char Upper(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// A decimal number at the front of text, which then starts after it.
bool TakeNumber(std::string_view& text, std::uint32_t& value, std::uint32_t limit)
{
    // from_chars accepts no sign or space, so -1 fails; on failure text keeps its front, though
    // value may already be set.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() || value > limit)
        return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

// "B", "W", "D" with a byte number, or "X" / nothing with byte.bit.
bool TakeOffset(std::string_view text, bool bitWithoutLetter, SSimAddress& out)
{
    if (text.empty())
        return false;
    const char letter = Upper(text.front());
    std::uint8_t width = 0;
    if (letter == 'B')
        width = 1;
    else if (letter == 'W')
        width = 2;
    else if (letter == 'D')
        width = 4;
    else if (letter == 'X')
        width = 0;
    else if (!bitWithoutLetter || !std::isdigit(static_cast<unsigned char>(letter)))
        return false;
    if (std::isalpha(static_cast<unsigned char>(letter)))
        text.remove_prefix(1);
    std::uint32_t byte = 0;
    if (!TakeNumber(text, byte, 0xFFFF))
        return false;
    out.uByte = byte;
    out.uWidth = width;
    if (width != 0)
        return text.empty();
    std::uint32_t bit = 0;
    // At least the dot and one digit must follow the byte number.
    if (text.size() < 2 || text.front() != '.')
        return false;
    text.remove_prefix(1);
    if (!TakeNumber(text, bit, 7) || !text.empty())
        return false;
    out.uBit = static_cast<std::uint8_t>(bit);
    return true;
}
} // namespace

bool ParseSimAddress(std::string_view text, SSimAddress& out)
{
    // Reset first; a failed parse may still leave some fields set.
    out = {};
    if (text.size() >= 2 && Upper(text[0]) == 'D' && Upper(text[1]) == 'B')
    {
        // For DB1.DBW0 the number 1 is taken, .DB checked, and W0 left for TakeOffset.
        text.remove_prefix(2);
        std::uint32_t number = 0;
        if (!TakeNumber(text, number, 0xFFFF) || text.size() < 4 || text[0] != '.' ||
            Upper(text[1]) != 'D' || Upper(text[2]) != 'B')
            return false;
        out.eArea = EArea::DataBlock;
        out.uDbNumber = static_cast<std::uint16_t>(number);
        return TakeOffset(text.substr(3), false, out);
    }
    if (text.empty())
        return false;
    switch (Upper(text.front()))
    {
    case 'I':
    case 'E':
        out.eArea = EArea::Inputs;
        break;
    case 'Q':
    case 'A':
        out.eArea = EArea::Outputs;
        break;
    case 'M':
        out.eArea = EArea::Flags;
        break;
    default:
        return false;
    }
    return TakeOffset(text.substr(1), true, out);
}
} // namespace sim
