/*
 * Reads the version-information block that a program carries in an allocated ELF note, and answers
 * path queries on it. ReadVersionBlock opens only a regular file and gives FindVersionNote a
 * pread-based reader. FindVersionNote checks the ELF header, walks the section headers, then walks
 * the notes of each allocated note section, and returns the description of the first note whose
 * owner and type match. QueryVersionValue starts at the root node and follows each path segment
 * through FindChild, which steps over sibling nodes with ReadNode. ReadNode clamps every offset to
 * its parent's end, so each span it yields stays inside the block.
 */
#include "platform/VersionResource.h"

#include "platform/Cp1252.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace platform
{
namespace
{
// A node's length, value length and type, two bytes each, come before its key.
constexpr std::size_t kNodeHeader = 6;
// Notes larger than this are not ours; nothing that size is read.
constexpr std::uint64_t kMaxNoteSection = 1 << 20;
// ELF's SHT_NOTE section type and SHF_ALLOC flag: only note sections loaded into memory are
// searched.
constexpr std::uint32_t kShtNote = 7;
constexpr std::uint64_t kShfAlloc = 2;

constexpr std::size_t Align4(std::size_t n)
{
    // Rounds up to a multiple of four: 13 gives 16, and 16 stays 16.
    return (n + 3) & ~static_cast<std::size_t>(3);
}

std::uint16_t Word16(std::span<const std::uint8_t> bytes, std::size_t nAt)
{
    // Little-endian; the caller keeps nAt + 1 inside the span.
    return static_cast<std::uint16_t>(bytes[nAt] | (bytes[nAt + 1] << 8));
}

std::uint64_t Little(const std::uint8_t* p, std::size_t n)
{
    std::uint64_t v = 0;
    // Walks from the last byte down, so the bytes 01 02 give 0x0201.
    for (std::size_t i = n; i-- > 0;)
        v = (v << 8) | p[i];
    return v;
}

char16_t FoldAscii(char16_t c)
{
    // Folds only ASCII letters; every other character compares exactly.
    return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c;
}

// One node of a block: where it lies and where its parts start.
struct SNode
{
    std::size_t nStart = 0;
    std::size_t nEnd = 0; // nStart + wLength
    std::size_t nKey = 0;
    std::size_t nKeyLength = 0; // UTF-16 units without the NUL
    std::size_t nValue = 0;
    std::size_t nValueBytes = 0;
    std::uint16_t wValueLength = 0;
    bool bText = false;
    std::size_t nChildren = 0;
};

// The node at nStart, inside a parent that ends at nLimit; nullopt for a zero
// length (the end of the children) or a node that does not fit.
std::optional<SNode> ReadNode(std::span<const std::uint8_t> block, std::size_t nStart,
                              std::size_t nLimit)
{
    // Not even the three header words fit in what remains of the parent.
    if (nStart > nLimit || nLimit - nStart < kNodeHeader)
        return std::nullopt;
    const std::uint16_t wLength = Word16(block, nStart);
    // A zero length ends the children here, because it is below kNodeHeader, and so does a node
    // that runs past its parent.
    if (wLength < kNodeHeader || wLength > nLimit - nStart)
        return std::nullopt;
    SNode node;
    node.nStart = nStart;
    node.nEnd = nStart + wLength;
    node.wValueLength = Word16(block, nStart + 2);
    node.bText = Word16(block, nStart + 4) == 1;
    node.nKey = nStart + kNodeHeader;
    std::size_t nAt = node.nKey;
    while (true)
    {
        // Checking before each read keeps the key scan inside the node, even when the node holds
        // no NUL.
        if (node.nEnd - nAt < 2)
            return std::nullopt; // the key has no NUL inside the node
        if (Word16(block, nAt) == 0)
            break;
        nAt += 2;
    }
    node.nKeyLength = (nAt - node.nKey) / 2;
    // The value starts at the next 4-byte boundary after the key's NUL.
    node.nValue = std::min(Align4(nAt + 2), node.nEnd);
    // A text value length counts UTF-16 units and a binary one counts bytes: text with 5 gives 10
    // bytes. Both are cut to what the node still holds.
    const std::size_t nWanted = node.bText ? std::size_t{node.wValueLength} * 2 : node.wValueLength;
    node.nValueBytes = std::min(nWanted, node.nEnd - node.nValue);
    node.nChildren = std::min(Align4(node.nValue + node.nValueBytes), node.nEnd);
    return node;
}

bool KeyEquals(std::span<const std::uint8_t> block, const SNode& node, std::u16string_view szKey)
{
    // Comparing lengths first means the loop reads only key units that lie inside the node.
    if (node.nKeyLength != szKey.size())
        return false;
    for (std::size_t i = 0; i < szKey.size(); ++i)
        if (FoldAscii(static_cast<char16_t>(Word16(block, node.nKey + 2 * i))) !=
            FoldAscii(szKey[i]))
            return false;
    return true;
}

std::optional<SNode> FindChild(std::span<const std::uint8_t> block, const SNode& parent,
                               std::u16string_view szKey)
{
    std::size_t nAt = parent.nChildren;
    while (const auto child = ReadNode(block, nAt, parent.nEnd))
    {
        if (KeyEquals(block, *child, szKey))
            return child;
        // Siblings start on 4-byte boundaries. A start past the parent's end makes ReadNode stop
        // the loop.
        nAt = Align4(child->nEnd);
    }
    return std::nullopt;
}
} // namespace

std::optional<SVersionValue> QueryVersionValue(std::span<const std::uint8_t> block,
                                               std::string_view szPath)
{
    // A path of only separators, such as "\", ends the loop at once and yields the root's value.
    auto node = ReadNode(block, 0, block.size());
    std::size_t nAt = 0;
    while (node && nAt < szPath.size())
    {
        // Separators are skipped, so "\\VarFileInfo" finds the same node as "\VarFileInfo".
        if (szPath[nAt] == '\\')
        {
            ++nAt;
            continue;
        }
        // find gives npos for the last segment, and min turns that into the path's end.
        const std::size_t nNext = std::min(szPath.find('\\', nAt), szPath.size());
        node = FindChild(block, *node, Utf8ToUtf16(szPath.substr(nAt, nNext - nAt)));
        nAt = nNext;
    }
    if (!node)
        return std::nullopt;
    SVersionValue value;
    value.value = block.subspan(node->nValue, node->nValueBytes);
    value.bText = node->bText;
    // The length comes from the clamped byte count, so a cut-off text value of 10 bytes reports 5
    // characters.
    value.wLength = node->bText ? static_cast<std::uint16_t>(node->nValueBytes / 2)
                                : static_cast<std::uint16_t>(node->nValueBytes);
    return value;
}

std::string VersionValueText(const SVersionValue& value)
{
    std::u16string text;
    // Reads whole UTF-16 units only; an odd final byte is ignored.
    for (std::size_t i = 0; i + 1 < value.value.size(); i += 2)
    {
        const auto c = static_cast<char16_t>(Word16(value.value, i));
        if (c == 0)
            break;
        text += c;
    }
    return Utf16ToUtf8(text);
}

std::string VersionLanguageName(std::uint16_t wLanguage)
{
    struct SName
    {
        std::uint16_t wId;
        const char* szName;
    };
    static constexpr SName kNames[] = {
        {0x0000, "Language Neutral"},         {0x0405, "Czech (Czech Republic)"},
        {0x0406, "Danish (Denmark)"},         {0x0407, "German (Germany)"},
        {0x0409, "English (United States)"},  {0x040C, "French (France)"},
        {0x0410, "Italian (Italy)"},          {0x0413, "Dutch (Netherlands)"},
        {0x0415, "Polish (Poland)"},          {0x0416, "Portuguese (Brazil)"},
        {0x041D, "Swedish (Sweden)"},         {0x0807, "German (Switzerland)"},
        {0x0809, "English (United Kingdom)"}, {0x0810, "Italian (Switzerland)"},
        {0x080C, "French (Belgium)"},         {0x0C07, "German (Austria)"},
        {0x0C0A, "Spanish (Spain)"},
    };
    for (const SName& name : kNames)
        if (name.wId == wLanguage)
            return name.szName;
    return {};
}

std::optional<std::vector<std::uint8_t>> FindVersionNote(const ReadAtFunction& readAt,
                                                         std::uint64_t nFileSize)
{
    std::uint8_t header[64] = {};
    // A file shorter than 64 bytes can only hold the 52-byte 32-bit header, so only that much is
    // read.
    if (nFileSize < 52 || !readAt(0, header, nFileSize < 64 ? 52 : 64))
        return std::nullopt;
    if (std::memcmp(header,
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        header[5] != 1 /* little-endian */)
        return std::nullopt;
    // Byte 4 is the class: 2 for 64-bit, 1 for 32-bit, and anything else is rejected.
    const bool b64 = header[4] == 2;
    if (!b64 && header[4] != 1)
        return std::nullopt;
    if (b64 && nFileSize < 64)
        return std::nullopt;
    // e_shoff, e_shentsize and e_shnum sit at different offsets in each class.
    const std::uint64_t nShOff = b64 ? Little(header + 0x28, 8) : Little(header + 0x20, 4);
    const std::uint64_t nShEntSize = Little(header + (b64 ? 0x3A : 0x2E), 2);
    const std::uint64_t nShNum = Little(header + (b64 ? 0x3C : 0x30), 2);
    const std::uint64_t nMinEntSize = b64 ? 64 : 40;
    // Bounding the count by division instead of multiplication avoids overflow, and nShEntSize is
    // at least 40 here, so the division is never by zero.
    if (nShNum == 0 || nShEntSize < nMinEntSize || nShOff > nFileSize ||
        nShNum > (nFileSize - nShOff) / nShEntSize)
        return std::nullopt;

    for (std::uint64_t i = 0; i < nShNum; ++i)
    {
        std::uint8_t section[64] = {};
        // Only the standard entry size is read; a larger entry's extra bytes are not needed.
        if (!readAt(nShOff + i * nShEntSize, section, nMinEntSize))
            return std::nullopt;
        const std::uint64_t nType = Little(section + 4, 4);
        const std::uint64_t nFlags = Little(section + 8, b64 ? 8 : 4);
        const std::uint64_t nOffset = Little(section + (b64 ? 0x18 : 0x10), b64 ? 8 : 4);
        const std::uint64_t nSize = Little(section + (b64 ? 0x20 : 0x14), b64 ? 8 : 4);
        // A section too small for one note's header holds none: nothing to read.
        if (nType != kShtNote || (nFlags & kShfAlloc) == 0 || nSize < 12 ||
            nSize > kMaxNoteSection || nOffset > nFileSize || nSize > nFileSize - nOffset)
            continue;
        std::vector<std::uint8_t> notes(static_cast<std::size_t>(nSize));
        // A failed read ends the whole search instead of skipping the section.
        if (!readAt(nOffset, notes.data(), notes.size()))
            return std::nullopt;
        // Each note: name size, description size, type, then name and
        // description, each padded to four bytes.
        std::size_t nAt = 0;
        while (notes.size() - nAt >= 12)
        {
            const std::uint64_t nNameSize = Little(&notes[nAt], 4);
            const std::uint64_t nDescSize = Little(&notes[nAt + 4], 4);
            const std::uint64_t nNoteType = Little(&notes[nAt + 8], 4);
            const std::size_t nRest = notes.size() - nAt - 12;
            // Each test is a subtraction from what remains, so no sum can overflow. The padded
            // name must fit, and then the description must fit after it.
            if (nNameSize > nRest || Align4(nNameSize) > nRest ||
                nDescSize > nRest - Align4(nNameSize))
                break;
            const std::size_t nName = nAt + 12;
            const std::size_t nDesc = nName + Align4(nNameSize);
            // sizeof counts the owner's NUL, so the name must match all five bytes with its
            // terminator.
            if (nNoteType == kVersionNoteType && nNameSize == sizeof kVersionNoteOwner &&
                std::memcmp(&notes[nName], kVersionNoteOwner, sizeof kVersionNoteOwner) == 0)
                return std::vector<std::uint8_t>(notes.begin() + nDesc,
                                                 notes.begin() + nDesc + nDescSize);
            // Clamping the description's padding to the buffer keeps nAt at or below its size, and
            // the loop then stops for want of 12 bytes.
            nAt = nDesc + std::min<std::size_t>(Align4(nDescSize), notes.size() - nDesc);
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> ReadVersionBlock(const std::filesystem::path& path)
{
    struct stat before
    {
    };
    // A path that is not a regular file is never opened, so a FIFO or device cannot block the
    // open.
    if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode))
        return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat opened
    {
    };
    std::optional<std::vector<std::uint8_t>> block;
    // fstat checks the opened descriptor again, because the path may name another file by now; the
    // file size is also taken from it.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode))
        block = FindVersionNote(
            [fd](std::uint64_t nOffset, void* pBuffer, std::size_t n)
            {
                auto* p = static_cast<std::uint8_t*>(pBuffer);
                // pread uses its own offset, so no shared file position matters. Short reads
                // continue, and end of file or an error gives false.
                while (n > 0)
                {
                    const ssize_t nRead = ::pread(fd, p, n, static_cast<off_t>(nOffset));
                    if (nRead <= 0)
                        return false;
                    p += nRead;
                    n -= static_cast<std::size_t>(nRead);
                    nOffset += static_cast<std::uint64_t>(nRead);
                }
                return true;
            },
            static_cast<std::uint64_t>(opened.st_size));
    ::close(fd);
    // The descriptor is closed on every path before the result is returned.
    return block;
}
} // namespace platform
