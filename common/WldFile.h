#pragma once
// Memory-card images (WLD files): block records back to back, no file header,
// no padding, no trailer. One reader and one writer for the server and the
// client library. Each record is one S7 block as the upload delivers it:
//
//   0  2  0x70 0x70
//   5  1  block type byte (0x08 OB, 0x0A DB, 0x0B SDB, 0x0C FC, 0x0D SFC, 0x0E FB, 0x0F SFB)
//   6  2  block number, big-endian
//   8  4  length of the whole record, header included, big-endian
//
// The rest of the record is not examined. Files are read and written in
// pieces of 128 bytes, as the memory-card tools do.

#include "common/TovResult.h"
#include "common/TovTypes.h"
#include "platform/FileReplace.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tov::wld
{
inline constexpr std::size_t kHeaderLength = 12;
inline constexpr std::size_t kPieceLength = 128;
// The largest record a transfer takes (its record buffer).
inline constexpr std::size_t kMaxRecordLength = 131'584;
// The most bytes the upload asks the server for per block.
inline constexpr std::size_t kMaxUploadLength = 131'328;

// The block type of a type byte, nothing for a byte outside the table.
std::optional<TovBlockType> BlockTypeOfTypeByte(std::uint8_t typeByte);
// The S7 letter of a block type ('8', 'E', 'C', 'A', 'B', 'D', 'F'), 0xFF for none.
std::uint8_t LetterOfBlockType(std::int32_t blockType);
// The block type of an S7 letter, nothing for another character.
std::optional<TovBlockType> BlockTypeOfLetter(std::uint8_t letter);

// Where a download writes a record's block: the program blocks (OB, FB, FC,
// DB) in its first pass, the system data blocks in its second; SFCs and SFBs
// belong to the CPU's own system and are never written.
enum class EDownloadPass
{
    None,
    Program,
    SystemData,
};
EDownloadPass DownloadPassOf(TovBlockType eType);

struct SWldRecord
{
    TovBlockType eType = TovBlockOB;
    std::uint16_t uNumber = 0;
    std::vector<std::uint8_t> bytes; // the whole record, header included
};

// Where the reader takes its bytes from: the count read (short only at the
// end of the data), or -1 for an input error.
class IWldSource
{
public:
    virtual ~IWldSource() = default;
    virtual std::ptrdiff_t Read(std::uint8_t* pBytes, std::size_t count) = 0;
};

// Where the writer puts its bytes: the count written, -1 for an output error;
// Flush false for an output error.
class IWldSink
{
public:
    virtual ~IWldSink() = default;
    virtual std::ptrdiff_t Write(const std::uint8_t* pBytes, std::size_t count) = 0;
    virtual bool Flush() = 0;
};

class CWldReader
{
public:
    explicit CWldReader(IWldSource& source) : m_Source(source) {}

    // The next record: 0 with the record, 0 with bEnd at the end of the file,
    // 0xE0000101 for a damaged record (short header, no 0x70 0x70, a type byte
    // outside the table, a length below the header or above kMaxRecordLength),
    // 0xA000002B for a body shorter than its length, 0xE0000102 for an input error.
    TovResult Next(SWldRecord& record, bool& bEnd);
    // Bytes read so far (headers and bodies), for the progress of a transfer.
    std::uint64_t BytesRead() const { return m_uBytesRead; }

private:
    IWldSource& m_Source;
    std::uint64_t m_uBytesRead = 0;
};

// Appends one record in pieces of 128 bytes, flushing after each: 0,
// 0xA000002C for a piece written short, 0xE0000102 for an output error.
TovResult WriteWldRecord(IWldSink& sink, std::span<const std::uint8_t> record);

// A sink into a file replaced whole (platform::CFileReplacement): the file
// takes the records only when the replacement is committed. Every write goes
// to the replacement at once, so a flush has nothing left to do.
class CReplacementWldSink : public IWldSink
{
public:
    explicit CReplacementWldSink(platform::CFileReplacement& file) : m_File(file) {}
    std::ptrdiff_t Write(const std::uint8_t* pBytes, std::size_t count) override;
    bool Flush() override { return true; }
    // The errno value why a write failed, for the log; 0 while none did.
    int Error() const { return m_nError; }

private:
    platform::CFileReplacement& m_File;
    int m_nError = 0;
};

// A source over bytes in memory, for tests and the fuzz target.
class CMemoryWldSource : public IWldSource
{
public:
    explicit CMemoryWldSource(std::span<const std::uint8_t> bytes) : m_Bytes(bytes) {}
    std::ptrdiff_t Read(std::uint8_t* pBytes, std::size_t count) override;

private:
    std::span<const std::uint8_t> m_Bytes;
    std::size_t m_uOffset = 0;
};

class CWldFileImage;

// A source over a memory-card file's image from its start; at the image's
// end it reports an input error when the read of the file ended in one, else
// the end of the data. An error of the image's temporary file is an input
// error at once.
class CWldImageSource : public IWldSource
{
public:
    explicit CWldImageSource(const CWldFileImage& image) : m_Image(image) {}
    std::ptrdiff_t Read(std::uint8_t* pBytes, std::size_t count) override;

private:
    const CWldFileImage& m_Image;
    std::uint64_t m_uOffset = 0;
};

// A memory-card file as one read of it found it, so that a download writes
// the blocks of one state of its file or none, whatever happens to the file
// meanwhile. The copy holds the bytes that the reader took (whole records,
// then what it took of a damaged one) and whether the read ended in an
// input error: a reader over Source() meets the same records and ends as
// the read of the file did. The read stops at the first damaged record, so
// a large sparse file costs no more than its whole records.
//
// The copy stays in memory up to a bound; a larger one goes into an unnamed
// temporary file (in $TMPDIR, else /tmp) that the system removes however
// the program ends, so that a file of any size costs a server no more than
// the bound in memory. Pages of zeros in it stay holes: a sparse file costs
// no more disk in the copy than it does itself.
class CWldFileImage
{
public:
    static constexpr std::size_t kMemoryBound = 16 * 1024 * 1024;

    explicit CWldFileImage(std::size_t uMemoryBound = kMemoryBound) : m_uMemoryBound(uMemoryBound)
    {
    }
    ~CWldFileImage();
    CWldFileImage(const CWldFileImage&) = delete;
    CWldFileImage& operator=(const CWldFileImage&) = delete;

    // Reads the open file from where it stands, at most nMaxRecords records
    // (a caller that refuses more needs no more). 0xE0000102 when the file's
    // size, modification time or change time after the read differ from
    // before it (the file was written meanwhile), or when the copy beyond
    // the bound finds no temporary file or no room in it. The kernel stamps
    // files from a coarse clock, so a rewrite of the same size within one
    // tick of the file's previous change is not seen.
    TovResult Read(int fd, std::size_t nMaxRecords = SIZE_MAX);
    // The file's size, for the progress of a transfer.
    std::uint64_t FileSize() const { return m_uFileSize; }
    // A source over the copy from its start.
    CWldImageSource Source() const { return CWldImageSource(*this); }
    // The temporary file that holds the copy, -1 while the copy is in memory.
    int TemporaryFile() const { return m_fdTemporary; }

private:
    friend class CWldImageSource;
    class CCopyingSource;

    // Bytes of the copy from offset on: the count, 0 at its end, -1 for an
    // error of the temporary file.
    std::ptrdiff_t CopyAt(std::uint64_t offset, std::uint8_t* pBytes, std::size_t count) const;
    bool Append(const std::uint8_t* pBytes, std::size_t count);
    bool MoveToTemporaryFile();
    bool WritePending();
    void Clear();

    std::size_t m_uMemoryBound;
    std::vector<std::uint8_t> m_Bytes; // the copy; in a temporary file, what it does not hold yet
    std::uint64_t m_uLength = 0;       // of the whole copy
    std::uint64_t m_uWritten = 0;      // bytes of the copy handed to the temporary file
    int m_fdTemporary = -1;
    bool m_bFailed = false;
    std::uint64_t m_uFileSize = 0;
};
} // namespace tov::wld
