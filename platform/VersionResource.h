#pragma once
// Version resources: the version-information block of Windows programs
// (VS_VERSIONINFO: nodes of length, value length, type, UTF-16LE key and
// value, each on 4-byte alignment), which our programs and shared libraries
// carry in an allocated ELF note of the owner "RUVI". The build writes the
// note (cmake/VersionNote.cpp.in); the reader below stands in for
// GetFileVersionInfo, VerQueryValue and VerLanguageName.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{
inline constexpr char kVersionNoteOwner[] = "RUVI";
inline constexpr std::uint32_t kVersionNoteType = 1;
inline constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
inline constexpr std::size_t kFixedFileInfoSize = 52;

// The fixed file information (VS_FIXEDFILEINFO) after its signature.
struct SFixedFileInfo
{
    std::uint32_t dwStrucVersion = 0x00010000;
    std::uint32_t dwFileVersionMS = 0;
    std::uint32_t dwFileVersionLS = 0;
    std::uint32_t dwProductVersionMS = 0;
    std::uint32_t dwProductVersionLS = 0;
    std::uint32_t dwFileFlagsMask = 0x3F;
    std::uint32_t dwFileFlags = 0;
    std::uint32_t dwFileOS = 0;
    std::uint32_t dwFileType = 0;
    std::uint32_t dwFileSubtype = 0;
    std::uint32_t dwFileDateMS = 0;
    std::uint32_t dwFileDateLS = 0;
};

// A version as text from its two 32-bit words: the high word's halves as
// "1.02", then either the low word's low half with at least four digits
// (when its high half is 0 or less) or both halves with at least two digits
// each. Halves are signed 16-bit numbers and the digit counts leave out the
// sign: 3.5.0.40000 gives "3.05.-25536".
struct SVersionText
{
    std::array<char16_t, 32> text{};
    std::size_t nLength = 0;

    constexpr std::u16string_view View() const { return {text.data(), nLength}; }
    constexpr void Append(char16_t c) { text[nLength++] = c; }
    constexpr void AppendNumber(std::int16_t nValue, int nMinDigits)
    {
        int nRest = nValue;
        if (nRest < 0)
        {
            Append(u'-');
            nRest = -nRest;
        }
        char16_t digits[8] = {};
        int nDigits = 0;
        do
        {
            digits[nDigits++] = static_cast<char16_t>(u'0' + nRest % 10);
            nRest /= 10;
        } while (nRest > 0);
        for (int i = nDigits; i < nMinDigits; ++i)
            Append(u'0');
        while (nDigits > 0)
            Append(digits[--nDigits]);
    }
};

constexpr std::int16_t HighHalf(std::uint32_t dw)
{
    return static_cast<std::int16_t>(dw >> 16);
}
constexpr std::int16_t LowHalf(std::uint32_t dw)
{
    return static_cast<std::int16_t>(dw & 0xFFFF);
}

constexpr SVersionText VersionText(std::uint32_t dwHigh, std::uint32_t dwLow)
{
    SVersionText text;
    text.AppendNumber(HighHalf(dwHigh), 1);
    text.Append(u'.');
    text.AppendNumber(LowHalf(dwHigh), 2);
    text.Append(u'.');
    if (HighHalf(dwLow) <= 0)
        text.AppendNumber(LowHalf(dwLow), 4);
    else
    {
        text.AppendNumber(HighHalf(dwLow), 2);
        text.AppendNumber(LowHalf(dwLow), 2);
    }
    return text;
}

// Writes a version-information block node by node. Constant-evaluable, so the
// build places a finished block into a program's note; a fixed capacity
// because the block must be a plain array there. Writing past the capacity
// marks the block failed (and stops a constant evaluation).
template <std::size_t Capacity> class CVersionBlockBuilder
{
public:
    // Opens a node with a binary value (wType 0); its children follow until End.
    constexpr void Begin(std::u16string_view szKey, std::span<const std::uint8_t> value = {})
    {
        const std::size_t nStart = OpenNode(szKey, 0);
        SetWord(nStart + 2, static_cast<std::uint16_t>(value.size()));
        for (std::uint8_t b : value)
            Byte(b);
        Align();
    }
    constexpr void End()
    {
        if (m_nOpen == 0)
        {
            Fail();
            return;
        }
        const std::size_t nStart = m_open[--m_nOpen];
        SetWord(nStart, static_cast<std::uint16_t>(m_nSize - nStart));
        Align();
    }
    // A text node (wType 1) without children; the value length counts
    // characters with the final NUL.
    constexpr void String(std::u16string_view szKey, std::u16string_view szValue)
    {
        const std::size_t nStart = OpenNode(szKey, 1);
        SetWord(nStart + 2, static_cast<std::uint16_t>(szValue.size() + 1));
        Text(szValue);
        End();
    }
    // The root node with the fixed file information.
    constexpr void BeginRoot(const SFixedFileInfo& fixed)
    {
        const std::uint32_t words[] = {
            kFixedFileInfoSignature, fixed.dwStrucVersion,     fixed.dwFileVersionMS,
            fixed.dwFileVersionLS,   fixed.dwProductVersionMS, fixed.dwProductVersionLS,
            fixed.dwFileFlagsMask,   fixed.dwFileFlags,        fixed.dwFileOS,
            fixed.dwFileType,        fixed.dwFileSubtype,      fixed.dwFileDateMS,
            fixed.dwFileDateLS};
        std::array<std::uint8_t, kFixedFileInfoSize> value{};
        for (std::size_t i = 0; i < 13; ++i)
            for (std::size_t b = 0; b < 4; ++b)
                value[i * 4 + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
        Begin(u"VS_VERSION_INFO", value);
    }
    // "VarFileInfo" with one "Translation" entry.
    constexpr void Translation(std::uint16_t wLanguage, std::uint16_t wCodePage)
    {
        const std::uint8_t value[] = {
            static_cast<std::uint8_t>(wLanguage), static_cast<std::uint8_t>(wLanguage >> 8),
            static_cast<std::uint8_t>(wCodePage), static_cast<std::uint8_t>(wCodePage >> 8)};
        Begin(u"VarFileInfo");
        Begin(u"Translation", value);
        End();
        End();
    }

    constexpr bool Failed() const { return m_bFailed; }
    constexpr std::size_t Size() const { return m_nSize; }
    constexpr const std::array<std::uint8_t, Capacity>& Data() const { return m_bytes; }
    std::vector<std::uint8_t> Bytes() const
    {
        return std::vector<std::uint8_t>(m_bytes.begin(), m_bytes.begin() + m_nSize);
    }

private:
    constexpr std::size_t OpenNode(std::u16string_view szKey, std::uint16_t wType)
    {
        const std::size_t nStart = m_nSize;
        if (m_nOpen == m_open.size())
            Fail();
        else
            m_open[m_nOpen++] = nStart;
        Word(0);
        Word(0);
        Word(wType);
        Text(szKey);
        Align();
        return nStart;
    }
    constexpr void Text(std::u16string_view szText)
    {
        for (char16_t c : szText)
            Word(static_cast<std::uint16_t>(c));
        Word(0);
    }
    constexpr void Align()
    {
        while (m_nSize % 4 != 0)
            Byte(0);
    }
    constexpr void Word(std::uint16_t w)
    {
        Byte(static_cast<std::uint8_t>(w));
        Byte(static_cast<std::uint8_t>(w >> 8));
    }
    constexpr void SetWord(std::size_t nAt, std::uint16_t w)
    {
        if (nAt + 1 < m_nSize)
        {
            m_bytes[nAt] = static_cast<std::uint8_t>(w);
            m_bytes[nAt + 1] = static_cast<std::uint8_t>(w >> 8);
        }
    }
    constexpr void Byte(std::uint8_t b)
    {
        if (m_nSize == Capacity)
        {
            Fail();
            return;
        }
        m_bytes[m_nSize++] = b;
    }
    constexpr void Fail()
    {
        if (std::is_constant_evaluated())
            throw "version block too large";
        m_bFailed = true;
    }

    std::array<std::uint8_t, Capacity> m_bytes{};
    std::size_t m_nSize = 0;
    std::array<std::size_t, 8> m_open{};
    std::size_t m_nOpen = 0;
    bool m_bFailed = false;
};

// The value of a node that a query path names.
struct SVersionValue
{
    std::span<const std::uint8_t> value; // the value's bytes inside the block
    std::uint16_t wLength = 0;           // characters of a text value, bytes of a binary one
    bool bText = false;
};

// VerQueryValue: "\" is the root node's value (the fixed file information),
// "\VarFileInfo\Translation" and "\StringFileInfo\040904E4\CompanyName" name
// nodes below it by their keys, compared without regard to case. nullopt when
// a node is missing or the block is malformed on the way; nothing outside the
// block is ever read.
std::optional<SVersionValue> QueryVersionValue(std::span<const std::uint8_t> block,
                                               std::string_view szPath);
// A text value up to its NUL, as UTF-8.
std::string VersionValueText(const SVersionValue& value);

// VerLanguageName: the English name of a Windows language id from a small
// table of our own; empty for an id it does not know.
std::string VersionLanguageName(std::uint16_t wLanguage);

// GetFileVersionInfo: the version-information block of our note in an ELF
// file. readAt reads n bytes at an offset of a file of nFileSize bytes; only
// the ELF header, the section headers and allocated note sections are read.
// nullopt for anything else (another format, big-endian, no such note).
using ReadAtFunction = std::function<bool(std::uint64_t nOffset, void* pBuffer, std::size_t n)>;
std::optional<std::vector<std::uint8_t>> FindVersionNote(const ReadAtFunction& readAt,
                                                         std::uint64_t nFileSize);
// The same for a file on disk; only regular files are opened, so a FIFO or a
// device never blocks or stirs.
std::optional<std::vector<std::uint8_t>> ReadVersionBlock(const std::filesystem::path& path);
} // namespace platform
