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

// One pass over the records of the file as it was read.
class CPass
{
public:
    explicit CPass(const CWldFileImage& image)
        : m_Source(image.Source()), m_Reader(m_Source), m_uSize(image.FileSize())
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
    CWldImageSource m_Source;
    CWldReader m_Reader;
    std::uint64_t m_uSize;
    TovResult m_Damage = tov::TOV_OK;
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
    // The whole path: a path cut short would name another file. Both passes
    // run over one read of the file, so that a file written anew meanwhile
    // cannot give the CPU blocks of two states of it.
    const FilePtr file = platform::OpenRegularFile(path, EFileOpen::ReadWrite);
    if (!file)
        return tov::TOV_E_INVALID_PARAMETER_5;
    CWldFileImage image;
    if (const TovResult result = image.Read(::fileno(file.get())); result != tov::TOV_OK)
        return result;
    const bool bMaker = service.IsMakerCpu();

    // Pass 1: the program blocks.
    CPass first(image);
    bool bSdbs = false;
    bool bRefused = false;
    SWldRecord record;
    while (first.Next(record))
    {
        const EDownloadPass ePass = DownloadPassOf(record.eType);
        bSdbs = bSdbs || ePass == EDownloadPass::SystemData;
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
    if (!bSdbs)
        return bRefused ? tov::TOV_E_SOME_BLOCKS_REFUSED : tov::TOV_OK;

    service.DeleteAllOfType(TovBlockSDB);
    if (!bMaker)
        platform::Clock().SleepMs(ForeignSdbPauseMs());

    // Pass 2: the system data blocks, SDB 210 and SDB 0 kept for the end.
    // It meets the records of pass 1 and, with them, no damage.
    CPass second(image);
    std::optional<SWldRecord> sdbBefore, sdbLast;
    while (second.Next(record))
    {
        if (DownloadPassOf(record.eType) != EDownloadPass::SystemData)
            continue;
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
    for (const std::optional<SWldRecord>* kept : {&sdbBefore, &sdbLast})
    {
        if (!*kept)
            continue;
        const TovResult result = service.Download((*kept)->bytes);
        Report(callback, second.Percent(), TovBlockSDB, (*kept)->uNumber);
        if (result != tov::TOV_OK)
            return result;
    }
    return bRefused ? tov::TOV_E_SOME_BLOCKS_REFUSED : tov::TOV_OK;
}
} // namespace tovclt
