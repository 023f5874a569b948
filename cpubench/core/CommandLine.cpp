/*
 * Turns the program's arguments into one connection. Cleared gives the starting values and
 * ReadOption applies each argument in turn, so a later option overrides an earlier one.
 * ParseCommandLine then demands a non-empty name, forces the bus baud rate, clamps the addresses
 * and the COM baud rate, and only then writes its outputs. ConnectionArguments builds the options
 * that read back into the same parameters.
 */
#include "cpubench/core/CommandLine.h"

#include "platform/Cp1252.h"
#include "platform/Languages.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace cpubench
{
namespace
{
// The buffers the options are copied into, in characters.
constexpr std::size_t kTextChars = 260;
constexpr std::size_t kLanguageChars = 19;

constexpr std::uint32_t kBusBaudrate = 187500;
constexpr std::uint32_t kHighestMpiAddress = 31;
constexpr std::uint32_t kMinComBaudrate = 110;
constexpr std::uint32_t kMaxComBaudrate = 256000;

// The leading decimal digits; none give 0, more than 32 bits hold give the
// largest number.
std::uint32_t ReadNumber(std::string_view text)
{
    std::uint64_t value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after every digit, so the 64-bit sum is never more than one digit past the
        // limit: "4294967296" returns 4294967295, "12ab" stops at the letter and gives 12, and ""
        // gives 0.
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(value);
}

char UpperLetter(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

struct SOptions
{
    SConnectionParameters parameters;
    bool bHidden = false;
    bool bTopmost = false;
    std::optional<std::string> language;
};

// Fields no option names keep these values; iConnectionType starts at 0, which counts as MPI like
// every value but 2.
SOptions Cleared()
{
    SOptions options;
    SConnectionParameters& p = options.parameters;
    p = SConnectionParameters{};
    p.lBusBaudrate = kBusBaudrate;
    p.iPGAddress = kHighestMpiAddress;
    p.iHighestMpiSlaveNo = kHighestMpiAddress;
    p.lComBaudrate = 38400;
    p.szComName = "COM1";
    p.iPlcAddress = 2;
    p.iConnectionType = 0;
    p.iSlot = 0;
    p.dwLocalIP = 0;
    p.dwRemoteIP = 0;
    return options;
}

void ReadOption(std::string_view arg, SOptions& options)
{
    // Arguments shorter than two characters or not starting with "-", "/" or "\" are ignored, and
    // so are unknown letters in the switch below.
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/' && arg[0] != '\\'))
        return;
    const char cLetter = UpperLetter(arg[1]);
    if (cLetter == 'H' || cLetter == 'T')
    {
        // H and T are bare flags: "-H" sets bHidden, while "-Hx" or "-H:1" changes nothing.
        if (arg.size() == 2)
            (cLetter == 'H' ? options.bHidden : options.bTopmost) = true;
        return;
    }
    if (arg.size() < 3 || arg[2] != ':')
        return;
    const std::string_view value = arg.substr(3);
    SConnectionParameters& p = options.parameters;
    switch (cLetter)
    {
    case 'B':
        p.lBusBaudrate = ReadNumber(value);
        break;
    case 'C':
        // Texts go through platform::Utf8Left with the buffer sizes above.
        p.szComName = platform::Utf8Left(value, kTextChars);
        break;
    case 'D':
        p.szName = platform::Utf8Left(value, kTextChars);
        break;
    case 'L':
        options.language = platform::Utf8Left(value, kLanguageChars);
        break;
    case 'M':
        p.iHighestMpiSlaveNo = ReadNumber(value);
        break;
    case 'O':
        p.iPGAddress = ReadNumber(value);
        break;
    case 'P':
        p.lComBaudrate = ReadNumber(value);
        break;
    case 'R':
        p.iPlcAddress = ReadNumber(value);
        break;
    case 'S':
        p.szDescription = platform::Utf8Left(value, kTextChars);
        break;
    case 'W':
        p.iConnectionType = ReadNumber(value);
        break;
    case 'X':
        p.dwLocalIP = ReadNumber(value);
        break;
    case 'Y':
        p.dwRemoteIP = ReadNumber(value);
        break;
    case 'Z':
        p.iSlot = ReadNumber(value);
        break;
    default:
        break;
    }
}

std::uint32_t AtMost(std::uint32_t value, std::uint32_t limit)
{
    return value > limit ? limit : value;
}
} // namespace

std::vector<std::string> ConnectionArguments(const SConnectionParameters& parameters)
{
    // Numbers are written in plain decimal, which ReadNumber reads back unchanged; a text with a
    // colon in it still comes back whole, because the value is everything after the first three
    // characters.
    const auto number = [](std::uint32_t value) { return std::to_string(value); };
    return {
        "-D:" + parameters.szName,
        "-S:" + parameters.szDescription,
        "-C:" + parameters.szComName,
        "-B:" + number(parameters.lBusBaudrate),
        "-O:" + number(parameters.iPGAddress),
        "-R:" + number(parameters.iPlcAddress),
        "-M:" + number(parameters.iHighestMpiSlaveNo),
        "-P:" + number(parameters.lComBaudrate),
        "-W:" + number(parameters.iConnectionType),
        "-X:" + number(parameters.dwLocalIP),
        "-Y:" + number(parameters.dwRemoteIP),
        "-Z:" + number(parameters.iSlot),
    };
}

bool ParseCommandLine(std::span<const char* const> args, SConnectionParameters& parameters,
                      bool& bHidden, bool& bTopmost, std::uint16_t& nLangId)
{
    SOptions options = Cleared();
    // Index 0 is the program and is skipped; null entries are passed over.
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i] != nullptr)
            ReadOption(args[i], options);

    SConnectionParameters& p = options.parameters;
    // Without a name no output is written, so the caller's values stay as they were.
    if (p.szName.empty())
        return false;
    p.lBusBaudrate = kBusBaudrate;
    // Addresses above 31 become 31, so "-R:40" gives PLC address 31; the connection type, the IP
    // numbers and the slot are not limited.
    p.iPGAddress = AtMost(p.iPGAddress, kHighestMpiAddress);
    p.iHighestMpiSlaveNo = AtMost(p.iHighestMpiSlaveNo, kHighestMpiAddress);
    p.iPlcAddress = AtMost(p.iPlcAddress, kHighestMpiAddress);
    // Keeps the COM baud rate within 110..256000: "-P:50" gives 110, "-P:300000" gives 256000, and
    // "-P:" reads as 0 and gives 110.
    p.lComBaudrate = std::max(AtMost(p.lComBaudrate, kMaxComBaudrate), kMinComBaudrate);
    // nLangId changes only when L appeared; otherwise the caller's value stays.
    if (options.language)
        nLangId = platform::LanguageFromAbbreviation(*options.language);

    parameters = std::move(p);
    bHidden = options.bHidden;
    bTopmost = options.bTopmost;
    return true;
}
} // namespace cpubench
