#include "common/WldFile.h"
#include "common/tests/WldTestRecord.h"
#include "platform/tests/ScopedVariable.h"
#include "platform/tests/SmallTmpfs.h"
#include "platform/tests/TestFolder.h"
#include "platform/tests/UnprivilegedChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace tov::wld;
using Bytes = std::vector<std::uint8_t>;

namespace
{
Bytes Record(std::uint8_t typeByte, std::uint16_t number, std::size_t length)
{
    return tov::wld::test::Record(typeByte, number, length, 0x5A);
}

Bytes Head(const Bytes& bytes, std::size_t count)
{
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A source that notes the size of every read it is asked for.
class CCountingSource : public CMemoryWldSource
{
public:
    using CMemoryWldSource::CMemoryWldSource;
    std::ptrdiff_t Read(std::uint8_t* pBytes, std::size_t count) override
    {
        m_Reads.push_back(count);
        return CMemoryWldSource::Read(pBytes, count);
    }
    std::vector<std::size_t> m_Reads;
};

// A sink that keeps what it gets, and can be told to write short or fail.
class CTestSink : public IWldSink
{
public:
    std::ptrdiff_t Write(const std::uint8_t* pBytes, std::size_t count) override
    {
        m_Writes.push_back(count);
        if (m_bFail)
            return -1;
        const std::size_t n = m_bShort ? count - 1 : count;
        m_Bytes.insert(m_Bytes.end(), pBytes, pBytes + n);
        return static_cast<std::ptrdiff_t>(n);
    }
    bool Flush() override
    {
        ++m_nFlushes;
        return !m_bFlushFails;
    }
    Bytes m_Bytes;
    std::vector<std::size_t> m_Writes;
    int m_nFlushes = 0;
    bool m_bShort = false;
    bool m_bFail = false;
    bool m_bFlushFails = false;
};

// Every record until the end or the first failure, and that failure.
std::vector<SWldRecord> ReadAll(const Bytes& file, TovResult& result)
{
    CMemoryWldSource source(file);
    CWldReader reader(source);
    std::vector<SWldRecord> records;
    bool bEnd = false;
    SWldRecord record;
    while ((result = reader.Next(record, bEnd)) == tov::TOV_OK && !bEnd)
        records.push_back(record);
    return records;
}
} // namespace

TEST(WldFile, BlockTypesLettersAndTypeBytes)
{
    const struct
    {
        std::uint8_t typeByte;
        TovBlockType type;
        std::uint8_t letter;
    } table[] = {{0x08, TovBlockOB, '8'}, {0x0E, TovBlockFB, 'E'},  {0x0C, TovBlockFC, 'C'},
                 {0x0A, TovBlockDB, 'A'}, {0x0B, TovBlockSDB, 'B'}, {0x0D, TovBlockSFC, 'D'},
                 {0x0F, TovBlockSFB, 'F'}};
    for (const auto& row : table)
    {
        EXPECT_EQ(BlockTypeOfTypeByte(row.typeByte), row.type);
        EXPECT_EQ(LetterOfBlockType(row.type), row.letter);
        EXPECT_EQ(BlockTypeOfLetter(row.letter), row.type);
    }
    EXPECT_FALSE(BlockTypeOfTypeByte(0x09));
    EXPECT_EQ(LetterOfBlockType(7), 0xFF);
    EXPECT_FALSE(BlockTypeOfLetter('X'));
}

TEST(WldFile, RecordsInFileOrderAndAHeaderThenPiecesOf128)
{
    const Bytes file = Cat({Record(0x0A, 1, 300), Record(0x0B, 210, 40)});
    CCountingSource source(file);
    CWldReader reader(source);
    SWldRecord record;
    bool bEnd = false;
    ASSERT_EQ(reader.Next(record, bEnd), tov::TOV_OK);
    EXPECT_FALSE(bEnd);
    EXPECT_EQ(record.eType, TovBlockDB);
    EXPECT_EQ(record.uNumber, 1);
    EXPECT_EQ(record.bytes, Record(0x0A, 1, 300));
    EXPECT_EQ(source.m_Reads, (std::vector<std::size_t>{12, 128, 128, 32}));
    EXPECT_EQ(reader.BytesRead(), 300u);
    ASSERT_EQ(reader.Next(record, bEnd), tov::TOV_OK);
    EXPECT_EQ(record.eType, TovBlockSDB);
    EXPECT_EQ(record.uNumber, 210);
    ASSERT_EQ(reader.Next(record, bEnd), tov::TOV_OK);
    EXPECT_TRUE(bEnd);
    EXPECT_EQ(reader.BytesRead(), 340u);
}

TEST(WldFile, DamagedAndShortRecords)
{
    Bytes wrongMark = Record(0x08, 1, 40);
    wrongMark[1] = 0x71;
    const struct
    {
        const char* name;
        Bytes file;
        std::size_t uGood; // records taken before the failure
        TovResult expected;
    } cases[] = {
        {"empty file", {}, 0, tov::TOV_OK},
        {"70 71", Cat({wrongMark, Record(0x08, 2, 40)}), 0, tov::TOV_E_WLD_FILE_CORRUPTED},
        {"type byte 0x09 after a good record", Cat({Record(0x08, 1, 40), Record(0x09, 2, 40)}), 1,
         tov::TOV_E_WLD_FILE_CORRUPTED},
        {"header of 11 bytes", Head(Record(0x08, 1, 40), 11), 0, tov::TOV_E_WLD_FILE_CORRUPTED},
        {"length below the header", Bytes{0x70, 0x70, 1, 1, 1, 0x08, 0, 1, 0, 0, 0, 8}, 0,
         tov::TOV_E_WLD_FILE_CORRUPTED},
        {"longer than the record buffer", Record(0x08, 1, kMaxRecordLength + 1), 0,
         tov::TOV_E_WLD_FILE_CORRUPTED},
        {"body shorter than announced", Head(Record(0x0C, 3, 300), 200), 0,
         tov::TOV_A_CANNOT_READ_DATA},
    };
    for (const auto& c : cases)
    {
        TovResult result = 0;
        EXPECT_EQ(ReadAll(c.file, result).size(), c.uGood) << c.name;
        EXPECT_EQ(result, c.expected) << c.name;
    }
    // The largest record the buffer holds is taken.
    TovResult result = 0;
    EXPECT_EQ(ReadAll(Record(0x08, 1, kMaxRecordLength), result).size(), 1u);
    EXPECT_EQ(result, tov::TOV_OK);
}

TEST(WldFile, WritesInPiecesOf128AndFlushesEach)
{
    const Bytes record = Record(0x08, 1, 300);
    CTestSink sink;
    EXPECT_EQ(WriteWldRecord(sink, record), tov::TOV_OK);
    EXPECT_EQ(sink.m_Bytes, record);
    EXPECT_EQ(sink.m_Writes, (std::vector<std::size_t>{128, 128, 44}));
    EXPECT_EQ(sink.m_nFlushes, 3);

    CTestSink shortSink;
    shortSink.m_bShort = true;
    EXPECT_EQ(WriteWldRecord(shortSink, record), tov::TOV_A_CANNOT_WRITE_DATA);
    CTestSink failing;
    failing.m_bFail = true;
    EXPECT_EQ(WriteWldRecord(failing, record), tov::TOV_E_WLD_FILE_IO_ERROR);
    CTestSink flushFails;
    flushFails.m_bFlushFails = true;
    EXPECT_EQ(WriteWldRecord(flushFails, record), tov::TOV_E_WLD_FILE_IO_ERROR);
}

TEST(WldFile, FileRoundTrip)
{
    const Bytes first = Record(0x08, 1, 200), second = Record(0x0E, 2, 36);
    const platform::test::CTestFolder folder("wldfile");
    const std::filesystem::path path = folder.Path() / "card.wld";
    platform::CFileReplacement replacement;
    ASSERT_EQ(replacement.Begin(path), 0);
    CReplacementWldSink sink(replacement);
    ASSERT_EQ(WriteWldRecord(sink, first), tov::TOV_OK);
    ASSERT_EQ(WriteWldRecord(sink, second), tov::TOV_OK);
    ASSERT_EQ(replacement.Commit(), 0);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    CWldFileImage image;
    ASSERT_EQ(image.Read(::fileno(file)), tov::TOV_OK);
    std::fclose(file);
    CWldImageSource source = image.Source();
    CWldReader reader(source);
    SWldRecord record;
    bool bEnd = false;
    ASSERT_EQ(reader.Next(record, bEnd), tov::TOV_OK);
    EXPECT_EQ(record.bytes, first);
    ASSERT_EQ(reader.Next(record, bEnd), tov::TOV_OK);
    EXPECT_EQ(record.bytes, second);
    ASSERT_EQ(reader.Next(record, bEnd), tov::TOV_OK);
    EXPECT_TRUE(bEnd);
    EXPECT_EQ(image.FileSize(), 236u);
}

namespace
{
// The bytes of an image and how a read of them ends.
std::string Replay(const CWldFileImage& image, Bytes& copy)
{
    CWldImageSource source = image.Source();
    Bytes bytes(kMaxRecordLength);
    copy.clear();
    for (std::ptrdiff_t n = 0; (n = source.Read(bytes.data(), bytes.size())) != 0;
         copy.insert(copy.end(), bytes.begin(), bytes.begin() + n))
        if (n < 0)
            return std::to_string(copy.size()) + " bytes, input error";
    return std::to_string(copy.size()) + " bytes, end";
}

std::string Replay(const CWldFileImage& image)
{
    Bytes copy;
    return Replay(image, copy);
}

// The records of a reader over the image, and how it ends.
std::size_t CountRecords(const CWldFileImage& image, TovResult& result)
{
    CWldImageSource source = image.Source();
    CWldReader reader(source);
    SWldRecord record;
    bool bEnd = false;
    std::size_t nRecords = 0;
    while ((result = reader.Next(record, bEnd)) == tov::TOV_OK && !bEnd)
        ++nRecords;
    return nRecords;
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes, std::uint64_t uHole = 0)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::resize_file(path, bytes.size() + uHole);
}

std::string Hex(TovResult result)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

// A small bound, for copies beyond it to go into a temporary file.
constexpr std::size_t kSmallBound = 100;
} // namespace

// A read of the image meets the records and the end that the read of the
// file met, and the image holds no byte beyond what the reader took: a
// sparse file past its damage costs nothing, nor do records beyond a
// caller's count. A copy beyond its bound, in a temporary file, is the
// same copy.
TEST(WldFile, AnImageEndsAsTheReadOfItsFileEnded)
{
    const platform::test::CTestFolder folder("wldimage");
    const Bytes ob = Record(0x08, 1, 300), fb = Record(0x0E, 2, 40);
    Bytes badType = fb;
    badType[5] = 0x09;
    // Zeros over whole pages, at the end too, and more than a write's chunk.
    const Bytes zeros = Cat({tov::wld::test::Record(0x0A, 3, 10'000, 0), ob,
                             tov::wld::test::Record(0x0A, 4, 9'000, 0)});
    Bytes large;
    for (std::uint16_t n = 0; n < 24; ++n)
        large = Cat({large, tov::wld::test::Record(0x0A, n, kMaxRecordLength, n % 2 ? 0 : n)});
    const struct
    {
        const char* name;
        Bytes file;
        std::uint64_t uHole; // zeros after the bytes, as a hole
        bool bPipe;          // the bytes come through a pipe that then fails
        std::size_t nMaxRecords;
        TovResult expected; // of a reader over the image after its records
        std::size_t nRecords;
        std::string replay;
    } cases[] = {
        {"whole", Cat({ob, fb}), 0, false, SIZE_MAX, tov::TOV_OK, 2, "340 bytes, end"},
        {"a record and a large hole", ob, 1ull << 32, false, SIZE_MAX,
         tov::TOV_E_WLD_FILE_CORRUPTED, 1, "312 bytes, end"},
        {"bad type", Cat({ob, badType, fb}), 0, false, SIZE_MAX, tov::TOV_E_WLD_FILE_CORRUPTED, 1,
         "312 bytes, end"},
        {"cut body", Cat({ob, Head(fb, 30)}), 0, false, SIZE_MAX, tov::TOV_A_CANNOT_READ_DATA, 1,
         "330 bytes, end"},
        {"short header", Cat({ob, Head(fb, 5)}), 0, false, SIZE_MAX, tov::TOV_E_WLD_FILE_CORRUPTED,
         1, "305 bytes, end"},
        {"one record of two", Cat({ob, fb}), 0, false, 1, tov::TOV_OK, 1, "300 bytes, end"},
        {"input error after records", Cat({ob, fb}), 0, true, SIZE_MAX,
         tov::TOV_E_WLD_FILE_IO_ERROR, 2, "340 bytes, input error"},
        {"pages of zeros", zeros, 0, false, SIZE_MAX, tov::TOV_OK, 3, "19300 bytes, end"},
        {"more than a chunk", large, 0, false, SIZE_MAX, tov::TOV_OK, 24, "3158016 bytes, end"},
    };
    for (const auto& c : cases)
        for (const std::size_t uBound : {CWldFileImage::kMemoryBound, kSmallBound})
        {
            SCOPED_TRACE(std::string(c.name) + ", bound " + std::to_string(uBound));
            int fd = -1;
            int writer = -1; // stays open: the read after the bytes fails (EAGAIN)
            if (c.bPipe)
            {
                int ends[2];
                ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
                fd = ends[0];
                writer = ends[1];
                ASSERT_EQ(::write(writer, c.file.data(), c.file.size()),
                          static_cast<ssize_t>(c.file.size()));
            }
            else
            {
                const std::filesystem::path path = folder.Path() / "card.wld";
                WriteFile(path, c.file, c.uHole);
                fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            }
            ASSERT_GE(fd, 0);
            CWldFileImage image(uBound);
            EXPECT_EQ(image.Read(fd, c.nMaxRecords), tov::TOV_OK);
            ::close(fd);
            if (writer >= 0)
                ::close(writer);
            if (!c.bPipe)
            {
                EXPECT_EQ(image.FileSize(), c.file.size() + c.uHole);
            }
            Bytes copy;
            EXPECT_EQ(Replay(image, copy), c.replay);
            Bytes expected = c.file;
            expected.resize(copy.size());
            EXPECT_EQ(copy, expected);
            EXPECT_EQ(image.TemporaryFile() >= 0, copy.size() > uBound);
            TovResult result = tov::TOV_OK;
            EXPECT_EQ(CountRecords(image, result), c.nRecords);
            EXPECT_EQ(result, c.expected);
        }

    // A read that fails (a folder) is one that fails again from the image.
    const int fd = ::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    CWldFileImage image;
    EXPECT_EQ(image.Read(fd), tov::TOV_OK);
    ::close(fd);
    EXPECT_EQ(Replay(image), "0 bytes, input error");
    TovResult result = tov::TOV_OK;
    EXPECT_EQ(CountRecords(image, result), 0u);
    EXPECT_EQ(result, tov::TOV_E_WLD_FILE_IO_ERROR);
}

// A sparse file (headers, and holes for the records' zeros) costs the
// temporary file of its copy no more disk than it costs itself.
TEST(WldFile, ASparseCopyStaysSparse)
{
    const platform::test::CTestFolder folder("wldsparse");
    const std::filesystem::path path = folder.Path() / "card.wld";
    constexpr std::size_t nRecords = 64;
    {
        std::ofstream out(path, std::ios::binary);
        for (std::size_t n = 0; n < nRecords; ++n)
        {
            const Bytes header = Head(tov::wld::test::Record(0x0A, n, kMaxRecordLength, 0), 12);
            out.seekp(static_cast<std::streamoff>(n * kMaxRecordLength));
            out.write(reinterpret_cast<const char*>(header.data()), 12);
        }
    }
    std::filesystem::resize_file(path, nRecords * kMaxRecordLength);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    CWldFileImage image(64 * 1024);
    EXPECT_EQ(image.Read(fd), tov::TOV_OK);
    ::close(fd);
    TovResult result = 0;
    EXPECT_EQ(CountRecords(image, result), nRecords);
    EXPECT_EQ(result, tov::TOV_OK);
    struct stat copy{};
    ASSERT_EQ(::fstat(image.TemporaryFile(), &copy), 0);
    EXPECT_EQ(static_cast<std::size_t>(copy.st_size), nRecords * kMaxRecordLength);
    // A page per header, where every byte would take 32 times as many.
    EXPECT_LT(static_cast<std::uint64_t>(copy.st_blocks) * 512, copy.st_size / 8);
}

// A copy beyond its bound that finds no temporary file, or no room in it,
// fails the read as a file that could not be read; one within its bound
// needs none.
TEST(WldFile, ACopyWithoutATemporaryFileFails)
{
    const platform::test::CTestFolder folder("wldnotemp");
    const std::filesystem::path card = folder.Path() / "card.wld";
    WriteFile(card, Cat({Record(0x08, 1, 300), Record(0x0E, 2, 40)}));
    const std::filesystem::path readOnly = folder.Path() / "read-only";
    std::filesystem::create_directory(readOnly);
    std::filesystem::permissions(readOnly, std::filesystem::perms(0555));
    ASSERT_TRUE(platform::test::GiveToUnprivilegedUser(readOnly));
    platform::test::CSmallTmpfs full(folder.Path() / "full");
    const bool bFull = full.Mounted() && full.Fill();

    // The answers for a bound below the file and for one above it.
    const auto read = [&]
    {
        std::string text;
        for (const std::size_t uBound : {kSmallBound, CWldFileImage::kMemoryBound})
        {
            const int fd = ::open(card.c_str(), O_RDONLY | O_CLOEXEC);
            CWldFileImage image(uBound);
            text += (text.empty() ? "" : " ") + Hex(image.Read(fd));
            ::close(fd);
        }
        return text;
    };
    const struct
    {
        const char* name;
        std::filesystem::path folder;
        bool bUnprivileged;
    } cases[] = {
        {"missing folder", folder.Path() / "missing", false},
        {"read-only folder", readOnly, true},
        {"full disk", full.Path(), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.folder == full.Path() && !bFull)
        {
            std::cout << "no full disk: " << full.Reason() << "\n";
            continue;
        }
        const platform::test::CScopedVariable tmpdir("TMPDIR", c.folder.string());
        EXPECT_EQ(c.bUnprivileged ? platform::test::RunAsUnprivilegedUser(read) : read(),
                  "0xE0000102 0x00000000");
    }
    // Where no folder is named, /tmp takes it.
    const platform::test::CScopedVariable tmpdir("TMPDIR", std::nullopt);
    EXPECT_EQ(read(), "0x00000000 0x00000000");
}
