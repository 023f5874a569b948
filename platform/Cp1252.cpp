/*
 * Converts between Windows-1252, UTF-8 and UTF-16 through code points. Bytes below 0x80 and from
 * 0xA0 up have the same number as their code point, so only 0x80..0x9F go through the kHigh table,
 * in both directions. NextCodePoint decodes UTF-8 one sequence at a time and AppendUtf8 encodes;
 * every conversion from UTF-8 decodes through NextCodePoint, so invalid input becomes '?' the same
 * way everywhere. ShownFileName decides by whether a name decodes as UTF-8, and Utf8Left cuts a
 * text in UTF-16 units.
 */
#include "platform/Cp1252.h"

#include <cstdint>

namespace platform
{
namespace
{
// Code points of 0x80..0x9F; 0 marks the five bytes that have none.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes cp as one to four bytes by its size; U+20AC gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80)
        out += static_cast<char>(cp);
    else if (cp < 0x800)
    {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The code point at text[i], advancing i; an invalid or overlong sequence, a
// surrogate or a value above U+10FFFF reads as '?' and skips one byte.
char32_t NextCodePoint(std::string_view text, std::size_t& i)
{
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the count of continuation bytes; a stray continuation byte (10xxxxxx) or
    // a byte from 0xF8 up gives -1.
    const int extra = c < 0x80             ? 0
                      : (c & 0xE0) == 0xC0 ? 1
                      : (c & 0xF0) == 0xE0 ? 2
                      : (c & 0xF8) == 0xF0 ? 3
                                           : -1;
    // The whole sequence must fit before it is read: with size 3, i = 1 and extra = 2, the last
    // continuation byte would be at index 3, so the sequence counts as truncated.
    if (extra < 0 || (extra > 0 && i + static_cast<std::size_t>(extra) >= text.size()))
    {
        ++i;
        return U'?';
    }
    // 0x3F >> extra keeps the payload bits of the lead byte: five for two bytes, four for three,
    // three for four.
    char32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
    for (int k = 1; k <= extra; ++k)
    {
        const auto cc = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((cc & 0xC0) != 0x80)
        {
            ++i;
            return U'?';
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    constexpr char32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (C0 80 decodes to 0, below the minimum 0x80), values past U+10FFFF
    // and surrogates. Only one byte is skipped, so the bytes after it are decoded afresh.
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
    {
        ++i;
        return U'?';
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

// Code points that are bytes of the same value pass through, as do the five empty kHigh positions,
// matching Cp1252ToUtf8. Otherwise the table is searched, so U+20AC gives 0x80; anything else
// becomes '?'.
char FromCodePoint(char32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<char>(cp);
    if (cp >= 0x80 && cp < 0xA0 && kHigh[cp - 0x80] == 0)
        return static_cast<char>(cp);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] != 0 && kHigh[i] == cp)
            return static_cast<char>(0x80 + i);
    return '?';
}
} // namespace

std::string Cp1252ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text)
    {
        if (c >= 0x80 && c < 0xA0)
            // The five undefined bytes map to the C1 controls of the same value.
            AppendUtf8(out, kHigh[c - 0x80] ? kHigh[c - 0x80] : c);
        else
            AppendUtf8(out, c);
    }
    return out;
}

std::u16string Cp1252ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (unsigned char c : text)
        out += (c >= 0x80 && c < 0xA0 && kHigh[c - 0x80]) ? kHigh[c - 0x80] : char16_t(c);
    return out;
}

std::string Utf16ToCp1252(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text)
        out += (c >= 0xD800 && c < 0xE000) ? '?' : FromCodePoint(c);
    return out;
}

std::string Utf8ToCp1252(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
    {
        const char32_t cp = NextCodePoint(text, i);
        // One '?' per code point, so a four-byte sequence shrinks to a single byte.
        out += cp > 0xFFFF ? '?' : FromCodePoint(cp);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
    {
        const char32_t cp = NextCodePoint(text, i);
        if (cp > 0xFFFF)
        {
            // U+1F600 less 0x10000 is 0xF600; its top ten bits 0x3D give D83D and its low ten bits
            // 0x200 give DE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
        else
            out += static_cast<char16_t>(cp);
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char16_t c = text[i];
        // A high surrogate joins only a low one right after it, and i then skips that low unit; a
        // lone or reversed unit becomes '?'.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
        {
            AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        }
        else
            AppendUtf8(out, (c >= 0xD800 && c < 0xE000) ? U'?' : char32_t(c));
    }
    return out;
}

std::string ShownFileName(std::string_view name)
{
    for (std::size_t i = 0; i < name.size();)
    {
        const char first = name[i];
        // NextCodePoint returns '?' both for a real '?' byte and for a bad sequence; comparing
        // with the first byte tells them apart. The first bad sequence sends the whole name
        // through Cp1252ToUtf8, so a name is never part UTF-8 and part Windows-1252.
        if (NextCodePoint(name, i) == U'?' && first != '?')
            return Cp1252ToUtf8(name);
    }
    return std::string(name);
}

std::string Utf8Left(std::string_view text, std::size_t nUnits)
{
    // Measured in UTF-16 units, like the buffer; invalid UTF-8 has already become '?', so the
    // result can differ from the text even when nothing is cut.
    std::u16string wide = Utf8ToUtf16(text);
    if (wide.size() > nUnits)
    {
        // A kept high surrogate would lose its partner, so one unit fewer is kept: nUnits 3 on
        // "ab" plus an emoji keeps "ab". nUnits 0 gives an empty string.
        const bool bSplitsPair =
            nUnits > 0 && wide[nUnits - 1] >= 0xD800 && wide[nUnits - 1] < 0xDC00;
        wide.resize(bSplitsPair ? nUnits - 1 : nUnits);
    }
    return Utf16ToUtf8(wide);
}
} // namespace platform
