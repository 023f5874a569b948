#include "comclient/WldTransfer.h"

#include "common/TovTypes.h"
#include "common/WldFile.h"
#include "platform/Clock.h"
#include "platform/FileReplace.h"
#include "platform/RegularFile.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace tovclt
{
namespace
{
using namespace tov::wld;

constexpr std::uint16_t kSdbLast = 0;                  // goes in last of all
constexpr std::uint16_t kSdbBefore = 210;              // goes in just before SDB 0
constexpr std::int32_t kUploadTypes = TovBlockSDB + 1; // OB to SDB, never SFC and SFB

using platform::EFileOpen;
using platform::FilePtr;

// A foreign CPU needs a moment after its SDBs went before it takes new ones.
std::uint32_t ForeignSdbPauseMs()
{
    return platform::Timeout("WldForeignSdbPause", 3000);
}

void Report(TovProgressCallback callback, std::int32_t percent, std::int32_t type,
            std::int32_t number, std::int32_t result = 0, std::int32_t length = 0)
{
    if (callback != nullptr)
        callback(percent, type, number, result, length, 0, 0);
}

// One pass over the records of the open file from where it stands.
class CPass
{
public:
    CPass(std::FILE* pFile, std::uint64_t size) : m_Source(pFile), m_Reader(m_Source), m_uSize(size)
    {
    }
    // The next record: false at the end or at a damaged record (Damage() tells).
    bool Next(SWldRecord& record)
    {
        bool bEnd = false;
        m_Damage = m_Reader.Next(record, bEnd);
        return m_Damage == tov::TOV_OK && !bEnd;
    }
    TovResult Damage() const { return m_Damage; }
    std::int32_t Percent() const
    {
        return m_uSize == 0 ? 100 : static_cast<std::int32_t>(m_Reader.BytesRead() * 100 / m_uSize);
    }

private:
    CStdioWldSource m_Source;
    CWldReader m_Reader;
    std::uint64_t m_uSize;
    TovResult m_Damage = tov::TOV_OK;
};

// The system data blocks that pass 1 met, as digests: pass 2 writes those
// same blocks or stops, for a file written over in place (a copy over it)
// is still the one that the download holds open.
class CSdbTrail
{
public:
    void Note(const SWldRecord& record) { m_Blocks.push_back(record.bytes); }
    bool Empty() const { return m_Blocks.empty(); }
    // Pass 2's next system data block: false when pass 1 met another one there.
    bool Follows(const SWldRecord& record)
    {
        return m_nMet < m_Blocks.size() && m_Blocks[m_nMet++] == record.bytes;
    }
    bool Complete() const { return m_nMet == m_Blocks.size(); }

private:
    // The blocks themselves, not a digest: a few kilobytes, compared exactly.
    std::vector<decltype(SWldRecord::bytes)> m_Blocks;
    std::size_t m_nMet = 0;
};
} // namespace

TovResult UploadWld(IBlockService& service, const std::filesystem::path& path,
                    TovProgressCallback callback)
{
    std::array<std::int16_t, 7> counts{};
    if (const TovResult result = service.Overview(counts); result != tov::TOV_OK)
        return result;
    // The file changes only once every block is in; a failed upload keeps it.
    platform::CFileReplacement card;
    if (card.Begin(path) != 0)
        return tov::TOV_E_INVALID_PARAMETER_5;
    CReplacementWldSink sink(card);
    std::int32_t total = 0;
    for (std::int32_t type = 0; type < kUploadTypes; ++type)
        total += std::max<std::int16_t>(counts[type], 0);
    std::int32_t done = 0;
    std::vector<std::uint8_t> buffer(kMaxUploadLength);
    for (std::int32_t type = 0; type < kUploadTypes; ++type)
    {
        for (std::int32_t index = 0; index < counts[type]; ++index)
        {
            std::int32_t length = 0;
            const TovResult result = service.UploadByIndex(index, type, buffer, length);
            ++done;
            const std::int32_t number = (buffer[6] << 8) | buffer[7];
            Report(callback, done * 100 / total, type, number, static_cast<std::int32_t>(result),
                   length);
            if (result != tov::TOV_OK)
                return result;
            if (length <= 0)
                continue;
            const auto record = std::span<const std::uint8_t>(buffer).first(
                std::min<std::size_t>(static_cast<std::size_t>(length), buffer.size()));
            if (const TovResult written = WriteWldRecord(sink, record); written != tov::TOV_OK)
                return written;
        }
    }
    return card.Commit() == 0 ? tov::TOV_OK : tov::TOV_E_WLD_FILE_IO_ERROR;
}

TovResult DownloadWld(IBlockService& service, const std::filesystem::path& path,
                      TovProgressCallback callback)
{
    // The whole path: a path cut short would name another file. The one open
    // serves both passes, so that a file saved over the name meanwhile cannot
    // give pass 2 other system data blocks than pass 1 saw.
    const FilePtr file = platform::OpenRegularFile(path, EFileOpen::ReadWrite);
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0)
        return tov::TOV_E_INVALID_PARAMETER_5;
    const long end = std::ftell(file.get());
    if (end < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return tov::TOV_E_INVALID_PARAMETER_5;
    const auto size = static_cast<std::uint64_t>(end);
    const bool bMaker = service.IsMakerCpu();

    // Pass 1: the program blocks.
    CPass first(file.get(), size);
    CSdbTrail sdbs;
    bool bRefused = false;
    SWldRecord record;
    while (first.Next(record))
    {
        const EDownloadPass ePass = DownloadPassOf(record.eType);
        if (ePass == EDownloadPass::SystemData)
            sdbs.Note(record);
        if (ePass != EDownloadPass::Program)
            continue;
        const TovResult result = service.Download(record.bytes);
        Report(callback, first.Percent(), record.eType, record.uNumber);
        if (result == tov::TOV_E_BLOCK_REFUSED)
            bRefused = true;
        else if (result != tov::TOV_OK)
            return result;
    }
    // A damaged file must not cost the CPU its system data blocks.
    if (first.Damage() != tov::TOV_OK)
        return first.Damage();
    if (sdbs.Empty())
        return bRefused ? tov::TOV_E_SOME_BLOCKS_REFUSED : tov::TOV_OK;

    service.DeleteAllOfType(TovBlockSDB);
    if (!bMaker)
        platform::Clock().SleepMs(ForeignSdbPauseMs());

    // Pass 2: the system data blocks, SDB 210 and SDB 0 kept for the end.
    if (std::fseek(file.get(), 0, SEEK_SET) != 0)
        return tov::TOV_E_WLD_FILE_IO_ERROR;
    CPass second(file.get(), size);
    std::optional<SWldRecord> sdbBefore, sdbLast;
    while (second.Next(record))
    {
        if (DownloadPassOf(record.eType) != EDownloadPass::SystemData)
            continue;
        if (!sdbs.Follows(record))
            return tov::TOV_E_WLD_FILE_IO_ERROR;
        if (record.uNumber == kSdbBefore || record.uNumber == kSdbLast)
        {
            (record.uNumber == kSdbLast ? sdbLast : sdbBefore) = record;
            continue;
        }
        const TovResult result = service.Download(record.bytes);
        Report(callback, second.Percent(), TovBlockSDB, record.uNumber);
        if (result != tov::TOV_OK)
            return result;
    }
    // The file changed under the download: SDB 210 and SDB 0 would make the
    // CPU take a configuration that is not the file's.
    if (!sdbs.Complete())
        return second.Damage() != tov::TOV_OK ? second.Damage() : tov::TOV_E_WLD_FILE_IO_ERROR;
    for (const std::optional<SWldRecord>* kept : {&sdbBefore, &sdbLast})
    {
        if (!*kept)
            continue;
        const TovResult result = service.Download((*kept)->bytes);
        Report(callback, second.Percent(), TovBlockSDB, (*kept)->uNumber);
        if (result != tov::TOV_OK)
            return result;
    }
    if (second.Damage() != tov::TOV_OK)
        return second.Damage();
    return bRefused ? tov::TOV_E_SOME_BLOCKS_REFUSED : tov::TOV_OK;
}
} // namespace tovclt
