/*
 * Tests for version blocks and for finding them in ELF notes. SampleBlock builds one block that
 * every test reuses. Some tests query paths in it, others mutate or truncate it, others embed it
 * as a note in ELF images from VersionImages.h. SImage serves an image through the read callback
 * of FindVersionNote and counts any request outside the image, which must stay zero.
 */
#include "platform/VersionResource.h"

#include "platform/tests/TestFolder.h"
#include "platform/tests/VersionImages.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

namespace platform
{
namespace
{
using test::MakeElf;
using test::Note;
using test::PutLittle;

// The root holds the fixed information, one string table with three strings (one of them empty),
// and a translation entry. Begin and End must pair up, and the final End closes the root.
std::vector<std::uint8_t> SampleBlock()
{
    CVersionBlockBuilder<2048> block;
    SFixedFileInfo fixed;
    fixed.dwFileVersionMS = 0x00010002;
    fixed.dwFileVersionLS = 0x00030004;
    fixed.dwFileType = 2;
    block.BeginRoot(fixed);
    block.Begin(u"StringFileInfo");
    block.Begin(u"040904b0");
    block.String(u"CompanyName", u"Ruvi GmbH");
    block.String(u"FileDescription", u"Grüße");
    block.String(u"Empty", u"");
    block.End();
    block.End();
    block.Translation(0x0409, 1200);
    block.End();
    // Failed reports a builder problem, such as the block outgrowing its 2048-byte buffer.
    EXPECT_FALSE(block.Failed());
    return block.Bytes();
}

// Returns the value as text, or "<missing>" when the path is not found, so that a missing value
// differs from an empty one.
std::string Text(const std::vector<std::uint8_t>& block, std::string_view szPath)
{
    const auto value = QueryVersionValue(block, szPath);
    return value ? VersionValueText(*value) : "<missing>";
}

// Reads from an image; a read outside it is counted, as the walker must never ask for one.
struct SImage
{
    // A reference, so the image vector must outlive the SImage.
    const std::vector<std::uint8_t>& bytes;
    int nOutside = 0;

    std::optional<std::vector<std::uint8_t>> Find()
    {
        return FindVersionNote(
            [this](std::uint64_t nOffset, void* pBuffer, std::size_t n)
            {
                // The check subtracts instead of adding, so a huge nOffset + n cannot wrap around
                // and pass. A read outside the image returns false, so the walker sees a failed
                // read.
                if (nOffset > bytes.size() || n > bytes.size() - nOffset)
                {
                    ++nOutside;
                    return false;
                }
                std::memcpy(pBuffer, bytes.data() + nOffset, n);
                return true;
            },
            bytes.size());
    }
};

TEST(VersionBlock, QueryPathsFindValuesWithoutRegardToCase)
{
    const auto block = SampleBlock();
    // Blocks are padded to a multiple of 4 bytes, and the first two bytes, read little-endian,
    // give the block's total length.
    EXPECT_EQ(block.size() % 4, 0u);
    EXPECT_EQ(block[0] | (block[1] << 8), static_cast<int>(block.size()));

    const auto fixed = QueryVersionValue(block, "\\");
    ASSERT_TRUE(fixed);
    ASSERT_EQ(fixed->value.size(), kFixedFileInfoSize);
    EXPECT_EQ(fixed->value[0], 0xBD);
    EXPECT_EQ(fixed->value[3], 0xFE);

    EXPECT_EQ(Text(block, "\\StringFileInfo\\040904B0\\CompanyName"), "Ruvi GmbH");
    EXPECT_EQ(Text(block, "\\stringfileinfo\\040904b0\\companyname"), "Ruvi GmbH");
    EXPECT_EQ(Text(block, "\\StringFileInfo\\040904B0\\FileDescription"), "Grüße");
    // The empty string still has a value length of 1, yet its text is empty.
    EXPECT_EQ(QueryVersionValue(block, "\\StringFileInfo\\040904B0\\Empty")->wLength, 1);
    EXPECT_EQ(Text(block, "\\StringFileInfo\\040904B0\\Empty"), "");
    EXPECT_EQ(Text(block, "\\StringFileInfo\\040704B0\\CompanyName"), "<missing>");
    EXPECT_EQ(Text(block, "\\StringFileInfo\\040904B0\\Company"), "<missing>");

    const auto translation = QueryVersionValue(block, "\\VarFileInfo\\Translation");
    ASSERT_TRUE(translation);
    EXPECT_FALSE(translation->bText);
    EXPECT_EQ(translation->wLength, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(translation->value.begin(), translation->value.end()),
              (std::vector<std::uint8_t>{0x09, 0x04, 0xB0, 0x04}));
}

TEST(VersionBlock, AZeroLengthNodeEndsTheChildren)
{
    auto block = SampleBlock();
    // The first child of the root (StringFileInfo) starts after the key and the fixed information.
    const std::size_t nFirstChild = (6 + 16 * 2 + 3) / 4 * 4 + kFixedFileInfoSize;
    // Zeroing the length of the first child stops the walk over the root's children. Every child
    // path then fails, but "\\" is still answered from the root itself.
    block[nFirstChild] = 0;
    block[nFirstChild + 1] = 0;
    EXPECT_EQ(Text(block, "\\StringFileInfo\\040904B0\\CompanyName"), "<missing>");
    EXPECT_FALSE(QueryVersionValue(block, "\\VarFileInfo\\Translation"));
    EXPECT_TRUE(QueryVersionValue(block, "\\"));
}

TEST(VersionBlock, MutatedBlocksStayInsideTheirBuffer)
{
    const auto original = SampleBlock();
    const char* kPaths[] = {"\\", "\\VarFileInfo\\Translation",
                            "\\StringFileInfo\\040904B0\\CompanyName",
                            "\\StringFileInfo\\040904B0\\FileDescription"};
    // Each byte is set in turn to 0x00, 0x01, 0x7F and 0xFF. Every path that still resolves must
    // lie inside the block, and the value must convert to text without fault.
    for (std::size_t nAt = 0; nAt < original.size(); ++nAt)
        for (std::uint8_t b : {0x00, 0x01, 0x7F, 0xFF})
        {
            auto block = original;
            block[nAt] = b;
            for (const char* szPath : kPaths)
                if (const auto value = QueryVersionValue(block, szPath))
                {
                    EXPECT_GE(value->value.data(), block.data());
                    EXPECT_LE(value->value.data() + value->value.size(),
                              block.data() + block.size());
                    VersionValueText(*value);
                }
        }
    // Every truncation shorter than the full block is also queried. A value found there must end
    // within the cut buffer.
    for (std::size_t nSize = 0; nSize < original.size(); ++nSize)
    {
        const std::vector<std::uint8_t> cut(original.begin(), original.begin() + nSize);
        for (const char* szPath : kPaths)
        {
            if (const auto value = QueryVersionValue(cut, szPath))
            {
                EXPECT_LE(value->value.data() + value->value.size(), cut.data() + cut.size());
            }
        }
    }
}

TEST(VersionBlock, VersionTextRule)
{
    // Each case gives the high and low halves of the file version and the expected text. In
    // 0xFFFBFFFB, each 16-bit half is read as signed, 0xFFFB = -5, which gives "-5.-05".
    const struct
    {
        std::uint32_t dwHigh, dwLow;
        std::u16string_view szText;
    } kCases[] = {
        {0x00070000, 0x00000008, u"7.00.0008"},    {0x00010002, 0x00030004, u"1.02.0304"},
        {0x00050001, 0x0A280000, u"5.01.260000"},  {0x0002000A, 0x0001007B, u"2.10.01123"},
        {0x00030005, 0x00009C40, u"3.05.-25536"},  {0x00010000, 0x00000000, u"1.00.0000"},
        {0xFFFBFFFB, 0xFFFFFFFB, u"-5.-05.-0005"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(VersionText(c.dwHigh, c.dwLow).View(), c.szText);
}

TEST(VersionBlock, LanguageNames)
{
    EXPECT_EQ(VersionLanguageName(0x0409), "English (United States)");
    EXPECT_EQ(VersionLanguageName(0x0407), "German (Germany)");
    EXPECT_EQ(VersionLanguageName(0x0410), "Italian (Italy)");
    // A language with no known name gives an empty string.
    EXPECT_EQ(VersionLanguageName(0x7777), "");
}

TEST(VersionNote, FoundInElf32AndElf64AmongOtherNotes)
{
    const auto block = SampleBlock();
    for (bool b64 : {false, true})
    {
        SCOPED_TRACE(b64);
        // A note of another owner, and a note of the right owner but another type, come before the
        // version note. The search must skip both.
        auto notes = Note("GNU", 3, {1, 2, 3, 4, 5, 6, 7, 8});
        const auto other = Note("RUVI", 2, {9, 9});
        const auto ours = Note("RUVI", kVersionNoteType, block);
        notes.insert(notes.end(), other.begin(), other.end());
        notes.insert(notes.end(), ours.begin(), ours.end());
        const auto elf = MakeElf(b64, notes);
        SImage image{elf};
        EXPECT_EQ(image.Find(), block);
        EXPECT_EQ(image.nOutside, 0);
    }
    // Without the version note, nothing is found.
    const auto gnuOnly = MakeElf(true, Note("GNU", 3, {1, 2, 3, 4}));
    SImage image{gnuOnly};
    EXPECT_FALSE(image.Find());
}

TEST(VersionNote, OtherFilesHaveNone)
{
    auto elf = MakeElf(true, Note("RUVI", kVersionNoteType, SampleBlock()));
    auto bigEndian = elf;
    // Byte 5 set to 2 marks the file big-endian.
    bigEndian[5] = 2;
    auto notAllocated = elf;
    // The note section's entry follows the 64-byte header, the notes padded to 8 bytes, and the
    // 64-byte null entry. Its flags are 8 bytes in, and zeroing them clears the allocated flag. A
    // note of type 1 has the same size as the version note.
    PutLittle(notAllocated, 64 + (Note("RUVI", 1, SampleBlock()).size() + 7) / 8 * 8 + 64 + 8, 0,
              8);
    const std::vector<std::uint8_t> text = {'M', 'Z', 0x90, 0};
    // An empty note section: a read of nothing would hand the reader no buffer.
    const auto emptyNotes = MakeElf(true, {});
    for (const std::vector<std::uint8_t>& bytes : {bigEndian, notAllocated, text, emptyNotes})
    {
        SImage image{bytes};
        EXPECT_FALSE(image.Find());
        EXPECT_EQ(image.nOutside, 0);
    }
}

TEST(VersionNote, MutatedElfFilesAreNeverReadOutside)
{
    const auto block = SampleBlock();
    for (bool b64 : {false, true})
    {
        const auto original = MakeElf(b64, Note("RUVI", kVersionNoteType, block));
        // Every byte of both ELF classes is set to five values. A found block must fit in the
        // file, and no read may fall outside it.
        for (std::size_t nAt = 0; nAt < original.size(); ++nAt)
            for (std::uint8_t b : {0x00, 0x01, 0x40, 0x80, 0xFF})
            {
                auto elf = original;
                elf[nAt] = b;
                SImage image{elf};
                if (const auto found = image.Find())
                {
                    EXPECT_LE(found->size(), elf.size());
                }
                ASSERT_EQ(image.nOutside, 0) << "byte " << nAt << " = " << int(b);
            }
        // Truncations are tried every 3 bytes, to keep the loop short.
        for (std::size_t nSize = 0; nSize < original.size(); nSize += 3)
        {
            const std::vector<std::uint8_t> cut(original.begin(), original.begin() + nSize);
            SImage image{cut};
            image.Find();
            ASSERT_EQ(image.nOutside, 0) << "cut to " << nSize;
        }
    }
}

TEST(VersionNote, OnlyRegularFilesAreRead)
{
    test::CTestFolder folder("version-note");
    const auto elf = MakeElf(true, Note("RUVI", kVersionNoteType, SampleBlock()));
    const auto path = folder.Path() / "lib.so";
    test::WriteBytes(path, elf);
    EXPECT_EQ(ReadVersionBlock(path), SampleBlock());

    // Opening a FIFO for reading would wait for a writer.
    const auto fifo = folder.Path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO, a directory and a missing path all give no block.
    EXPECT_FALSE(ReadVersionBlock(fifo));
    EXPECT_FALSE(ReadVersionBlock(folder.Path()));
    EXPECT_FALSE(ReadVersionBlock(folder.Path() / "missing"));
}
} // namespace
} // namespace platform
