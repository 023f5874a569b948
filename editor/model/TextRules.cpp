/*
 * Small text helpers over UTF-8 strings. They trim blanks, upper-case ASCII letters, count
 * characters by skipping UTF-8 continuation bytes, pad to a character width, clean INI values, and
 * run the Windows-1252 round-trip check that model setters use to refuse a text.
 */
#include "editor/model/TextRules.h"

#include "editor/model/ProgramState.h"
#include "editor/model/Texts.h"
#include "platform/Cp1252.h"

namespace editor
{
std::string_view Trim(std::string_view szText)
{
    const std::size_t first = szText.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    // find_last_not_of cannot fail once a non-blank was found, so the length is exact. For "  ab "
    // first is 2 and last is 3, which gives substr(2, 2) == "ab".
    return szText.substr(first, szText.find_last_not_of(' ') - first + 1);
}

std::string UCase(std::string_view szText)
{
    std::string upper(szText);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

std::size_t CharacterCount(std::string_view szText)
{
    std::size_t count = 0;
    // Bytes of the form 10xxxxxx only continue a character, so each character counts once: "é" is
    // two bytes and counts 1.
    for (char c : szText)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

std::string PadRight(std::string_view szText, int nWidth)
{
    std::string padded(szText);
    const std::size_t count = CharacterCount(szText);
    // Widths of zero or less never pad. The width is in characters, not bytes, so "é" padded to 3
    // gets two blanks.
    if (nWidth > 0 && count < static_cast<std::size_t>(nWidth))
        padded.append(static_cast<std::size_t>(nWidth) - count, ' ');
    return padded;
}

std::string ParseINISetting(std::string_view szValue)
{
    // The cuts run in this order, and Trim only strips blanks. So "5 \t; x" becomes "5 \t", then
    // "5 ", then "5".
    for (char cut : {';', '\0', '\t'})
        szValue = szValue.substr(0, szValue.find(cut));
    return std::string(Trim(szValue));
}

bool IsAnsiText(std::string_view szText)
{
    // The text passes only when converting it to Windows-1252 and back gives the same bytes.
    // Anything the conversion replaces or drops makes the comparison fail.
    return platform::Cp1252ToUtf8(platform::Utf8ToCp1252(szText)) == szText;
}

bool CheckAnsiText(std::string_view szText)
{
    if (IsAnsiText(szText))
        return true;
    Notifier().ShowMessage(GetText(224));
    return false;
}
} // namespace editor
