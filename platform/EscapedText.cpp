/*
 * Escapes control characters as "\xNN" for log and console text; both public functions share one
 * scanner that copies each run between control characters with a single append and handles each
 * control character on its own.
 */
#include "platform/EscapedText.h"

#include "platform/NameRule.h"

namespace platform
{
namespace
{
void AppendEscape(std::string& out, char c)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto u = static_cast<unsigned char>(c);
    out += "\\x";
    // High nibble first, then low: the byte 0x1B becomes "\x1B".
    out.push_back(kHex[u >> 4]);
    out.push_back(kHex[u & 0x0F]);
}

// Copies the runs without control characters whole; lineEnd null escapes LF too.
void Append(std::string& out, std::string_view text, const std::string_view* pLineEnd)
{
    std::size_t nRun = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (!IsControlCharacter(c))
            continue;
        out.append(text.substr(nRun, i - nRun));
        nRun = i + 1;
        if (c == '\n' && pLineEnd != nullptr)
            out.append(*pLineEnd);
        else
            AppendEscape(out, c);
    }
    // The tail after the last control character, or the whole text when it had none.
    out.append(text.substr(nRun));
}
} // namespace

std::string EscapedText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    Append(out, text, nullptr);
    return out;
}

void AppendEscapedLines(std::string& out, std::string_view text, std::string_view lineEnd)
{
    Append(out, text, &lineEnd);
}
} // namespace platform
