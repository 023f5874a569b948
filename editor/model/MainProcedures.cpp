/*
 * Validates address texts and answers delete and installation questions for the rest of the
 * editor. Address texts are split at every dot, and each part is read only for its leading decimal
 * number, with a cap so that huge numbers still compare as out of range without overflow.
 * IsValidRemoteHost hands all-digit dotted texts to IsValidIPAddress and checks characters
 * otherwise; CheckIPAddressClass needs a text of at least four parts. ConfirmDelete and
 * OPCServerInstalled read and write the program-wide state from Main().
 */
#include "editor/model/MainProcedures.h"

#include "editor/model/Files.h"
#include "editor/model/ProgramState.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/TextRules.h"
#include "editor/model/Texts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace editor
{
namespace
{
// Empty parts are kept: "1..2" gives "1", "", "2"; a text without dots is one part, so parts are
// always one more than the dots.
std::vector<std::string_view> SplitAtDots(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (std::size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.'))
    {
        parts.push_back(text.substr(0, dot));
        text.remove_prefix(dot + 1);
    }
    parts.push_back(text);
    return parts;
}

// The decimal number a part begins with (leading blanks skipped, anything
// after it ignored), 0 when it begins with none; large values stay large.
std::int64_t PartValue(std::string_view part)
{
    // find_first_not_of gives npos for an all-blank part; the min with size turns that into an
    // empty part instead of an out-of-range substr.
    part = part.substr(std::min(part.find_first_not_of(' '), part.size()));
    bool negative = false;
    if (!part.empty() && (part.front() == '+' || part.front() == '-'))
    {
        negative = part.front() == '-';
        part.remove_prefix(1);
    }
    std::int64_t value = 0;
    for (char c : part)
    {
        if (c < '0' || c > '9')
            break;
        // The cap keeps value * 10 within int64 for any number of digits while staying above 255,
        // so "99999999999" still reads as out of range.
        value = std::min<std::int64_t>(value * 10 + (c - '0'), 1'000'000);
    }
    // A sign alone or no digits give 0; "-5" gives -5, which the range test refuses.
    return negative ? -value : value;
}

std::array<std::int64_t, 4> FourValues(const std::vector<std::string_view>& parts)
{
    // Raises error 9 at the caller for fewer than four parts instead of reading past the vector.
    if (parts.size() < 4)
        Raise(errSubscript);
    return {PartValue(parts[0]), PartValue(parts[1]), PartValue(parts[2]), PartValue(parts[3])};
}
} // namespace

bool IsValidIPAddress(std::string_view szAddress, bool bAllowZero)
{
    if (Trim(szAddress).empty())
        return false;
    const auto parts = SplitAtDots(szAddress);
    if (parts.size() != 4)
        return false;
    const auto values = FourValues(parts);
    bool bAllZero = true;
    bool bInRange = true;
    for (std::int64_t value : values)
    {
        bAllZero = bAllZero && value == 0;
        bInRange = bInRange && value >= 0 && value <= 255;
    }
    return bAllZero ? bAllowZero : bInRange;
}

bool IsValidRemoteHost(std::string_view szAddress)
{
    if (szAddress.empty())
        return false;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto parts = SplitAtDots(szAddress);
    const bool bDotted =
        parts.size() == 4 && std::all_of(parts.begin(), parts.end(),
                                         [&](std::string_view part)
                                         {
                                             return !part.empty() &&
                                                    std::all_of(part.begin(), part.end(), isDigit);
                                         });
    if (bDotted)
        return IsValidIPAddress(szAddress, true);
    return std::all_of(szAddress.begin(), szAddress.end(),
                       [&](char c)
                       {
                           return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                  c == '.' || c == '-' || c == '_';
                       });
}

bool CheckIPAddressClass(std::string_view szAddress, std::string& szMessage)
{
    szMessage.clear();
    const auto values = FourValues(SplitAtDots(szAddress));
    // Only the first part is compared, and only against exactly 224 and 255.
    if (values[0] == 224 || values[0] == 255)
    {
        // The message ends in " : " so that the caller can append the field and value.
        szMessage = GetText(238) + " : ";
        return false;
    }
    if (values == std::array<std::int64_t, 4>{127, 0, 0, 1})
    {
        szMessage = GetText(239) + " : ";
        return false;
    }
    return true;
}

bool ConfirmDelete(std::string_view szQuestion, EDefaultAnswer eDefault)
{
    // With the query switched off, every delete goes ahead without a question.
    if (!Main().gbQueryOnDelete)
        return true;
    return Notifier().AskYesNo(szQuestion, eDefault);
}

bool OPCServerInstalled()
{
    // The key is stored before the query, so later code finds it set whether the service exists or
    // not; an empty DisplayName counts as missing.
    Main().gszServiceKey = "System\\CurrentControlSet\\Services\\RuviOpcServer";
    return !GetRegValue(platform::ERegistryRoot::LocalMachine, Main().gszServiceKey, "DisplayName",
                        "")
                .empty();
}
} // namespace editor
