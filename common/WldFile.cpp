/*
 * Reads and writes memory-card records through the IWldSource and IWldSink interfaces, and maps
 * block types, type bytes and letters through one table. CWldReader takes a 12-byte header, checks
 * it, then reads the body in 128-byte pieces; WriteWldRecord writes pieces and flushes after each.
 * CWldFileImage::Read runs a reader over a CCopyingSource that appends every byte read to the
 * image, which moves past its memory bound into an unnamed temporary file with zero pages left as
 * holes. CWldImageSource later replays the same bytes through CopyAt, and Read compares the file's
 * stat before and after to reject a file changed meanwhile.
 */
#include "common/WldFile.h"

#include "platform/RegularFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tov::wld
{
namespace
{
// One row of the block table: the enum value, its S7 letter and the type byte of a record header.
struct SBlockKind
{
    TovBlockType eType;
    std::uint8_t uLetter;
    std::uint8_t uTypeByte;
};

// Each column holds distinct values, so each of the three linear lookups below finds at most one
// row.
constexpr std::array<SBlockKind, 7> kKinds = {{{TovBlockOB, '8', 0x08},
                                               {TovBlockFB, 'E', 0x0E},
                                               {TovBlockFC, 'C', 0x0C},
                                               {TovBlockDB, 'A', 0x0A},
                                               {TovBlockSDB, 'B', 0x0B},
                                               {TovBlockSFC, 'D', 0x0D},
                                               {TovBlockSFB, 'F', 0x0F}}};

// Reads exactly count bytes unless the data ends: the count read, -1 for an error.
std::ptrdiff_t ReadFully(IWldSource& source, std::uint8_t* pBytes, std::size_t count)
{
    std::size_t done = 0;
    // A source may return fewer bytes than asked, so reading goes on until count is reached; 0
    // marks the end and returns the partial count.
    while (done < count)
    {
        const std::ptrdiff_t n = source.Read(pBytes + done, count - done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::ptrdiff_t>(done);
}
} // namespace

std::optional<TovBlockType> BlockTypeOfTypeByte(std::uint8_t typeByte)
{
    for (const SBlockKind& kind : kKinds)
        if (kind.uTypeByte == typeByte)
            return kind.eType;
    return std::nullopt;
}

std::uint8_t LetterOfBlockType(std::int32_t blockType)
{
    for (const SBlockKind& kind : kKinds)
        if (kind.eType == blockType)
            return kind.uLetter;
    // A type outside the table, e.g. 7, gets 0xFF, which no row uses as a letter.
    return 0xFF;
}

std::optional<TovBlockType> BlockTypeOfLetter(std::uint8_t letter)
{
    for (const SBlockKind& kind : kKinds)
        if (kind.uLetter == letter)
            return kind.eType;
    return std::nullopt;
}

EDownloadPass DownloadPassOf(TovBlockType eType)
{
    switch (eType)
    {
    case TovBlockOB:
    case TovBlockFB:
    case TovBlockFC:
    case TovBlockDB:
        return EDownloadPass::Program;
    case TovBlockSDB:
        return EDownloadPass::SystemData;
    // SFC, SFB and any value outside the enum land here.
    default:
        return EDownloadPass::None;
    }
}

// A clean end is only 0 header bytes; the length in bytes 8 to 11 then decides how much body
// follows.
TovResult CWldReader::Next(SWldRecord& record, bool& bEnd)
{
    bEnd = false;
    std::uint8_t header[kHeaderLength];
    const std::ptrdiff_t got = ReadFully(m_Source, header, kHeaderLength);
    if (got < 0)
        return TOV_E_WLD_FILE_IO_ERROR;
    // Counted before the checks, so progress includes the bytes of a damaged header too.
    m_uBytesRead += static_cast<std::uint64_t>(got);
    if (got == 0)
    {
        bEnd = true;
        return TOV_OK;
    }
    // E.g. a file ending after 5 header bytes gives got 5 and counts as damaged, not as the end.
    if (static_cast<std::size_t>(got) < kHeaderLength || header[0] != 0x70 || header[1] != 0x70)
        return TOV_E_WLD_FILE_CORRUPTED;
    const std::optional<TovBlockType> type = BlockTypeOfTypeByte(header[5]);
    // Big-endian: bytes 00 00 01 00 give length 256, a header plus 244 body bytes.
    const std::uint32_t length = (std::uint32_t{header[8]} << 24) |
                                 (std::uint32_t{header[9]} << 16) |
                                 (std::uint32_t{header[10]} << 8) | header[11];
    // A length below the header would read backwards, one above the record
    // buffer would overrun it: both make the record damaged.
    if (!type || length < kHeaderLength || length > kMaxRecordLength)
        return TOV_E_WLD_FILE_CORRUPTED;
    record.eType = *type;
    record.uNumber = static_cast<std::uint16_t>((header[6] << 8) | header[7]);
    // The record keeps its header, so WriteWldRecord can write the bytes back unchanged.
    record.bytes.assign(header, header + kHeaderLength);
    record.bytes.resize(length);
    // For length 256 the pieces start at 12 and 140 and are 128 and 116 bytes long.
    for (std::size_t at = kHeaderLength; at < length; at += kPieceLength)
    {
        const std::size_t piece = std::min(kPieceLength, length - at);
        const std::ptrdiff_t n = ReadFully(m_Source, record.bytes.data() + at, piece);
        if (n < 0)
            return TOV_E_WLD_FILE_IO_ERROR;
        m_uBytesRead += static_cast<std::uint64_t>(n);
        // A short piece means the data ended inside the body, reported apart from damage and input
        // errors.
        if (static_cast<std::size_t>(n) < piece)
            return TOV_A_CANNOT_READ_DATA;
    }
    return TOV_OK;
}

TovResult WriteWldRecord(IWldSink& sink, std::span<const std::uint8_t> record)
{
    // An empty record writes nothing and returns 0; flushing after each piece reports an output
    // error at the piece that met it.
    for (std::size_t at = 0; at < record.size(); at += kPieceLength)
    {
        const std::size_t piece = std::min(kPieceLength, record.size() - at);
        const std::ptrdiff_t n = sink.Write(record.data() + at, piece);
        if (n < 0)
            return TOV_E_WLD_FILE_IO_ERROR;
        if (static_cast<std::size_t>(n) < piece)
            return TOV_A_CANNOT_WRITE_DATA;
        if (!sink.Flush())
            return TOV_E_WLD_FILE_IO_ERROR;
    }
    return TOV_OK;
}

std::ptrdiff_t CReplacementWldSink::Write(const std::uint8_t* pBytes, std::size_t count)
{
    const std::string_view bytes(reinterpret_cast<const char*>(pBytes), count);
    // The replacement takes all the bytes or fails; its errno is kept for Error and the write
    // reports -1.
    if (const int error = m_File.Write(bytes); error != 0)
    {
        m_nError = error;
        return -1;
    }
    return static_cast<std::ptrdiff_t>(count);
}

// Copies what is left up to count; at the end n is 0, which the reader takes as the end of the
// data.
std::ptrdiff_t CMemoryWldSource::Read(std::uint8_t* pBytes, std::size_t count)
{
    const std::size_t n = std::min(count, m_Bytes.size() - m_uOffset);
    if (n > 0)
        std::memcpy(pBytes, m_Bytes.data() + m_uOffset, n);
    m_uOffset += n;
    return static_cast<std::ptrdiff_t>(n);
}

namespace
{
// The temporary file is written in chunks of this size, page by page as the
// system allocates its disk: a page of zeros stays a hole.
constexpr std::size_t kWriteChunkLength = 1024 * 1024;
constexpr std::size_t kPageLength = 4096;

// Seconds and nanoseconds must both match.
bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// E.g. 00 00 05: comparing bytes 0-1 with 1-2 meets 00 against 05, so not zero; an empty range
// counts as zero.
bool IsZero(const std::uint8_t* pBytes, std::size_t count)
{
    // Each byte equals the next and the first is zero.
    return count == 0 || (pBytes[0] == 0 && std::memcmp(pBytes, pBytes + 1, count - 1) == 0);
}

// O_TMPFILE opens an unnamed file in the folder that goes away with its last descriptor; an empty
// TMPDIR counts as unset, and the result is -1 on failure.
int OpenTemporaryFile()
{
    const char* pszFolder = std::getenv("TMPDIR");
    if (pszFolder == nullptr || *pszFolder == '\0')
        pszFolder = "/tmp";
    return ::open(pszFolder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}
} // namespace

// Takes the file's bytes into the copy as the reader reads them, each
// header and piece with a read of its own, unbuffered: nothing is read
// beyond the reader's last byte, and a read starts at each record (where
// tests hold it to write the file in between).
class CWldFileImage::CCopyingSource : public IWldSource
{
public:
    CCopyingSource(int fd, CWldFileImage& image) : m_Fd(fd), m_Image(image) {}
    // EINTR is retried; a failed append returns -1 to the reader and sets m_bCopyFailed, so Read
    // reports an error of the copy apart from the file's own.
    std::ptrdiff_t Read(std::uint8_t* pBytes, std::size_t count) override
    {
        ssize_t n = 0;
        do
            n = ::read(m_Fd, pBytes, count);
        while (n < 0 && errno == EINTR);
        // The input error is marked in the image so a replay over Source ends in the same error;
        // the bytes copied so far stay.
        if (n < 0)
            m_Image.m_bFailed = true;
        else if (!m_Image.Append(pBytes, static_cast<std::size_t>(n)))
        {
            m_bCopyFailed = true;
            return -1;
        }
        return n;
    }
    bool CopyFailed() const { return m_bCopyFailed; }

private:
    int m_Fd;
    CWldFileImage& m_Image;
    bool m_bCopyFailed = false;
};

// Replays the copy; at its end a failed read of the file turns the end into -1, and a -1 from
// CopyAt passes through unchanged.
std::ptrdiff_t CWldImageSource::Read(std::uint8_t* pBytes, std::size_t count)
{
    const std::ptrdiff_t n = m_Image.CopyAt(m_uOffset, pBytes, count);
    // The count check keeps a zero-length read at the end from looking like an error.
    if (n == 0 && count > 0 && m_Image.m_bFailed)
        return -1;
    if (n > 0)
        m_uOffset += static_cast<std::uint64_t>(n);
    return n;
}

CWldFileImage::~CWldFileImage()
{
    Clear();
}

// The swap with an empty vector frees the memory, not only the size; m_uFileSize is left for Read
// to set.
void CWldFileImage::Clear()
{
    if (m_fdTemporary >= 0)
        ::close(m_fdTemporary);
    m_fdTemporary = -1;
    std::vector<std::uint8_t>().swap(m_Bytes);
    m_uLength = 0;
    m_uWritten = 0;
    m_bFailed = false;
}

std::ptrdiff_t CWldFileImage::CopyAt(std::uint64_t offset, std::uint8_t* pBytes,
                                     std::size_t count) const
{
    // offset never exceeds m_uLength here, since CWldImageSource advances only by counts CopyAt
    // returned.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_uLength - offset));
    if (n == 0)
        return 0;
    // No temporary file means all bytes are in m_Bytes; after a successful Read with one, the file
    // holds them all and m_Bytes is empty.
    if (m_fdTemporary < 0)
    {
        std::memcpy(pBytes, m_Bytes.data() + offset, n);
        return static_cast<std::ptrdiff_t>(n);
    }
    ssize_t got = 0;
    do
        got = ::pread(m_fdTemporary, pBytes, n, static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    // The temporary file holds the whole copy: an end before it is an error.
    return got == 0 ? -1 : got;
}

// The bytes still go into m_Bytes after a spill, and out to the file once 1 MiB is pending.
bool CWldFileImage::Append(const std::uint8_t* pBytes, std::size_t count)
{
    // The check uses the length with the new bytes, so the copy moves to the file before it would
    // exceed the bound; e.g. with bound 16 MiB, holding 16 MiB and appending 128 bytes moves it.
    if (m_fdTemporary < 0 && m_uLength + count > m_uMemoryBound && !MoveToTemporaryFile())
        return false;
    m_Bytes.insert(m_Bytes.end(), pBytes, pBytes + count);
    m_uLength += count;
    // False only when a write fails; a pending amount below 1 MiB waits for later appends or the
    // final WritePending in Read.
    return m_fdTemporary < 0 || m_Bytes.size() < kWriteChunkLength || WritePending();
}

// On a failed write the descriptor stays in m_fdTemporary and Clear closes it.
bool CWldFileImage::MoveToTemporaryFile()
{
    m_fdTemporary = OpenTemporaryFile();
    if (m_fdTemporary < 0 || !WritePending())
        return false;
    std::vector<std::uint8_t>().swap(m_Bytes);
    m_Bytes.reserve(kWriteChunkLength);
    return true;
}

// Writes the bytes not yet in the temporary file, leaving out each page
// (of the copy's offsets) that holds zeros only: the file's length, set at
// the end, makes them read as zeros.
bool CWldFileImage::WritePending()
{
    // Writes m_Bytes from index from to index to at its place in the file, offset m_uWritten +
    // from.
    const auto write = [this](std::size_t from, std::size_t to)
    {
        const std::string_view bytes(reinterpret_cast<const char*>(m_Bytes.data()) + from,
                                     to - from);
        return platform::WriteAllAt(m_fdTemporary, bytes, static_cast<off_t>(m_uWritten + from)) ==
               0;
    };
    std::size_t uRun = 0; // where the bytes not yet written begin
    for (std::size_t at = 0; at < m_Bytes.size();)
    {
        const std::uint64_t offset = m_uWritten + at;
        // Pages end at multiples of 4096 in copy offsets, not m_Bytes indexes: with m_uWritten
        // 1000 the first page here is 3096 bytes.
        const std::size_t end = std::min(
            m_Bytes.size(), at + kPageLength - static_cast<std::size_t>(offset % kPageLength));
        // A zero page ends the pending run: the bytes before it are written, the page is skipped,
        // and the run restarts behind it.
        if (IsZero(m_Bytes.data() + at, end - at))
        {
            if (!write(uRun, at))
                return false;
            uRun = end;
        }
        at = end;
    }
    // The tail after the last zero page, possibly empty.
    if (!write(uRun, m_Bytes.size()))
        return false;
    m_uWritten += m_Bytes.size();
    m_Bytes.clear();
    return true;
}

// Order matters: stat, copy through the reader, write out the pending bytes, stat again; any
// change of size or times between the two stats fails the read.
TovResult CWldFileImage::Read(int fd, std::size_t nMaxRecords)
{
    Clear();
    struct stat before{};
    if (::fstat(fd, &before) != 0)
        return TOV_E_WLD_FILE_IO_ERROR;
    m_uFileSize = static_cast<std::uint64_t>(before.st_size);
    CCopyingSource source(fd, *this);
    CWldReader reader(source);
    SWldRecord record;
    bool bEnd = false;
    // The loop stops at nMaxRecords, the end or the first nonzero result; the result is dropped
    // because the copy and m_bFailed replay it.
    for (std::size_t n = 0; n < nMaxRecords; ++n)
        if (reader.Next(record, bEnd) != TOV_OK || bEnd)
            break;
    // A damaged record or an input error of the file is kept in the copy for the replay, so only a
    // failed copy is an error here.
    if (source.CopyFailed())
        return TOV_E_WLD_FILE_IO_ERROR;
    if (m_fdTemporary >= 0)
    {
        // Zero pages at the end were never written; setting the length to the whole copy makes
        // them read back as zeros instead of an early end.
        if (!WritePending() || ::ftruncate(m_fdTemporary, static_cast<off_t>(m_uLength)) != 0)
            return TOV_E_WLD_FILE_IO_ERROR;
        std::vector<std::uint8_t>().swap(m_Bytes);
    }
    struct stat after{};
    // Comparing change time as well as modification time catches a rewrite that restored the
    // modification time.
    if (::fstat(fd, &after) != 0 || after.st_size != before.st_size ||
        !SameTime(after.st_mtim, before.st_mtim) || !SameTime(after.st_ctim, before.st_ctim))
        return TOV_E_WLD_FILE_IO_ERROR;
    return TOV_OK;
}
} // namespace tov::wld
