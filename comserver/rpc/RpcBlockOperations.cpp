// The block services: overview, listing by index, upload, download, making
// valid, deleting, compressing and the memory-card files on the server's
// side. They take neither the server lock nor the common checks: the jobs
// resolve the adapter and the line themselves, and only those of the
// context's client. The overview counts and the current list that operation
// 21 works from are kept per client, so that two clients' transfers never
// mix their lists.

#include "common/TovResult.h"
#include "common/WldFile.h"
#include "common/rpc/RpcCaller.h"
#include "comserver/core/TovHandles.h"
#include "comserver/core/TovLog.h"
#include "comserver/core/TovServer.h"
#include "comserver/jobs/TovBlockJobs.h"
#include "comserver/jobs/TovJobLine.h"
#include "comserver/rpc/RpcOperations.h"
#include "platform/ErrorText.h"
#include "platform/EscapedText.h"
#include "platform/FileReplace.h"
#include "platform/RegularFile.h"
#include "platform/UserIdentity.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace
{
using namespace tov::blocks;

constexpr TovResult kResultRule = 0xE0000000;
constexpr std::uint16_t kJobCodeMask = 0xFFFF;
constexpr std::uint16_t kDeleteNotAcknowledged = 0xFA2A;
constexpr const char* kClass = "TovRPC::";

// What operation 21 works from, per client.
struct SBlockState
{
    std::array<std::int16_t, 7> counts{};
    std::uint8_t uListLetter = 0; // 0: no current list
    std::vector<std::uint16_t> numbers;
};

using platform::FilePtr;

// A memory-card file at a path that the client names is used with the
// calling client's identity: although the server runs as root, a client
// reaches exactly the files it could reach itself. A failure (szVerb: "open",
// "write" or "replace") is logged with the client's uid, -1 when it is not known.
void LogFileFailure(const char* szMethod, const char* szVerb, const char* pszFilePath,
                    const tov::rpc::SCaller* pCaller, int error)
{
    const long uid =
        pCaller != nullptr && pCaller->bIdentified ? static_cast<long>(pCaller->identity.uid) : -1L;
    LogMessage('E', kClass, szMethod, nullptr, "Cannot %s '%s' for uid %ld%s", szVerb,
               platform::EscapedText(pszFilePath).c_str(), uid,
               platform::ErrorSuffix(error).c_str());
}

// The file of a download, opened for reading and writing. Null when refused.
FilePtr OpenClientFile(const char* pszFilePath, const char* szMethod)
{
    FilePtr file;
    if (pszFilePath == nullptr || *pszFilePath == '\0')
        return file;
    const int flags = O_RDWR | O_NONBLOCK;
    const tov::rpc::SCaller* pCaller = tov::rpc::CurrentCaller();
    int fd = -1;
    if (pCaller == nullptr) // a call from inside the process
        fd = ::open(pszFilePath, flags | O_CLOEXEC);
    else if (pCaller->bIdentified)
        fd = platform::OpenAsUser(pCaller->identity, pszFilePath, flags);
    else
        errno = EACCES; // nobody to act for
    if (fd >= 0)
    {
        // Only a regular file is a memory-card file: a FIFO or a device
        // would block the call's thread for good.
        if (const int error = platform::AcceptRegularFile(fd); error != 0)
        {
            ::close(fd);
            fd = -1;
            errno = error;
        }
    }
    if (fd < 0)
    {
        LogFileFailure(szMethod, "open", pszFilePath, pCaller, errno);
        return file;
    }
    file.reset(::fdopen(fd, "r+b"));
    if (!file)
        ::close(fd);
    return file;
}

// The file of an upload, begun as its replacement: every step (following a
// link, creating, renaming, removing) with the client's rights, and the
// file changed only once the upload is complete. False when refused.
bool BeginClientFile(platform::CFileReplacement& card, const char* pszFilePath,
                     const char* szMethod)
{
    if (pszFilePath == nullptr || *pszFilePath == '\0')
        return false;
    const tov::rpc::SCaller* pCaller = tov::rpc::CurrentCaller();
    // The file is one the client may read and write, as for a download.
    constexpr auto eRight = platform::CFileReplacement::ERight::ReadWrite;
    int error = EACCES; // nobody to act for
    if (pCaller == nullptr)
        error = card.Begin(pszFilePath, 0666, nullptr, eRight);
    else if (pCaller->bIdentified)
        error = card.Begin(pszFilePath, 0666, &pCaller->identity, eRight);
    if (error != 0)
        LogFileFailure(szMethod, "open", pszFilePath, pCaller, error);
    return error == 0;
}

class CBlockStates
{
public:
    SBlockState Get(std::int32_t hClient)
    {
        std::lock_guard lock(m_Lock);
        return m_States[hClient];
    }
    void Put(std::int32_t hClient, SBlockState state)
    {
        std::lock_guard lock(m_Lock);
        m_States[hClient] = std::move(state);
    }

private:
    std::mutex m_Lock;
    std::map<std::int32_t, SBlockState> m_States;
};

CBlockStates& BlockStates()
{
    static CBlockStates states;
    return states;
}

TovResult Rule(TovResult result)
{
    return result == tov::TOV_OK ? result : result | kResultRule;
}

std::optional<std::uint8_t> LetterOf(std::int32_t type)
{
    const std::uint8_t letter = tov::wld::LetterOfBlockType(type);
    return letter == 0xFF ? std::nullopt : std::optional<std::uint8_t>(letter);
}

// Lists the type's blocks with the overview count as capacity and keeps the
// list as the client's current one.
void ReplaceList(ITovJobLine& line, SBlockState& state, std::int32_t type, std::uint8_t letter)
{
    state.uListLetter = letter;
    state.numbers.clear();
    const std::int16_t count = type >= 0 && type < 7 ? state.counts[type] : 0;
    if (count > 0)
        ListBlocks(line, letter, static_cast<std::size_t>(count), state.numbers);
}

// The entry's first four bytes as one 32-bit value, and its first byte.
std::int32_t FirstWord32(const TovBlockEntry& entry)
{
    std::int32_t value = 0;
    std::memcpy(&value, &entry, sizeof value);
    return value;
}
std::uint8_t FirstByte(const TovBlockEntry& entry)
{
    std::uint8_t value = 0;
    std::memcpy(&value, &entry, sizeof value);
    return value;
}

// The entry line of a block operation, then its adapter and line.
TovResult Enter(const char* szMethod, TovContextHandle* pContextHandle, std::int32_t hAdapter,
                std::int32_t hLine, std::unique_ptr<CTovJobLine>& line)
{
    const TovContextHandle context = ContextOf(pContextHandle);
    LogMessage('T', kClass, szMethod, context, "Entry, hAdapter=%ddez, hLine=%ddez", hAdapter,
               hLine);
    return CTovJobLine::Resolve(context, hAdapter, hLine, line);
}
} // namespace

TovResult CTovRpcOperations::TovRPC_Compress(TovContextHandle* pContextHandle, int32_t,
                                             int32_t hAdapter, int32_t hLine)
{
    std::unique_ptr<CTovJobLine> line;
    TovResult result = Enter("TovRPC_Compress", pContextHandle, hAdapter, hLine, line);
    if (result == tov::TOV_OK)
        result = Compress(*line);
    return Rule(result);
}

TovResult CTovRpcOperations::TovRPC_BausteinSchreiben(TovContextHandle* pContextHandle, int32_t,
                                                      int32_t hAdapter, int32_t hLine,
                                                      int32_t lLength, const uint8_t* pBlockRecord,
                                                      int32_t lMakeValid)
{
    if (lLength <= 0 || pBlockRecord == nullptr)
        return tov::TOV_E_WLD_FILE_CORRUPTED;
    std::unique_ptr<CTovJobLine> line;
    if (const TovResult result =
            Enter("TovRPC_BausteinSchreiben", pContextHandle, hAdapter, hLine, line);
        result != tov::TOV_OK)
        return result;
    return DownloadBlock(*line, ByteSpan(pBlockRecord, static_cast<std::size_t>(lLength)),
                         lMakeValid != 0);
}

TovResult CTovRpcOperations::TovRPC_BausteinLesen(TovContextHandle* pContextHandle, int32_t,
                                                  int32_t hAdapter, int32_t hLine,
                                                  int32_t lBlockNumber, int32_t lBlockType,
                                                  int32_t lBufferSize, uint8_t* pBuffer,
                                                  int32_t* plLength)
{
    *plLength = 0;
    std::unique_ptr<CTovJobLine> line;
    TovResult result = Enter("TovRPC_BausteinLesen", pContextHandle, hAdapter, hLine, line);
    if (result == tov::TOV_OK)
        result = UploadBlock(
            *line, tov::wld::LetterOfBlockType(lBlockType),
            static_cast<std::uint16_t>(lBlockNumber),
            std::span<std::uint8_t>(pBuffer, pBuffer ? std::max(lBufferSize, 0) : 0), *plLength);
    return Rule(result);
}

TovResult CTovRpcOperations::TovRPC_BausteinLesenIndex(TovContextHandle* pContextHandle, int32_t,
                                                       int32_t hAdapter, int32_t hLine,
                                                       int32_t lListIndex, int32_t lBlockType,
                                                       int32_t lBufferSize, uint8_t* pBuffer,
                                                       int32_t* plLength)
{
    *plLength = 0;
    std::unique_ptr<CTovJobLine> line;
    if (const TovResult result =
            Enter("TovRPC_BausteinLesenIndex", pContextHandle, hAdapter, hLine, line);
        result != tov::TOV_OK)
        return Rule(result);
    const std::int32_t hClient = line->GetClient();
    SBlockState state = BlockStates().Get(hClient);
    const std::uint8_t letter = tov::wld::LetterOfBlockType(lBlockType);
    if (state.uListLetter != letter)
    {
        ReplaceList(*line, state, lBlockType, letter);
        BlockStates().Put(hClient, state);
    }
    // An index beyond the list names no block: its upload is refused.
    const std::uint16_t number =
        lListIndex >= 0 && static_cast<std::size_t>(lListIndex) < state.numbers.size()
            ? state.numbers[static_cast<std::size_t>(lListIndex)]
            : 0xFFFF;
    return Rule(UploadBlock(
        *line, letter, number,
        std::span<std::uint8_t>(pBuffer, pBuffer ? std::max(lBufferSize, 0) : 0), *plLength));
}

TovResult CTovRpcOperations::TovRPC_BausteinGueltigSetzen(TovContextHandle* pContextHandle, int32_t,
                                                          int32_t hAdapter, int32_t hLine,
                                                          int32_t lBlockNumber,
                                                          int32_t lBlockLetter)
{
    std::unique_ptr<CTovJobLine> line;
    TovResult result = Enter("TovRPC_BausteinGueltigSetzen", pContextHandle, hAdapter, hLine, line);
    if (result == tov::TOV_OK)
        result = InsertBlock(*line, static_cast<std::uint8_t>(lBlockLetter),
                             static_cast<std::uint16_t>(lBlockNumber));
    return Rule(result);
}

TovResult CTovRpcOperations::TovRPC_BausteinUebersicht(TovContextHandle* pContextHandle, int32_t,
                                                       int32_t hAdapter, int32_t hLine,
                                                       int16_t psCounts[7])
{
    std::unique_ptr<CTovJobLine> line;
    if (const TovResult result =
            Enter("TovRPC_BausteinUebersicht", pContextHandle, hAdapter, hLine, line);
        result != tov::TOV_OK)
        return Rule(result);
    const std::int32_t hClient = line->GetClient();
    SBlockState state; // the current list goes with a new overview
    state.counts = BlockStates().Get(hClient).counts;
    std::array<std::int16_t, 7> counts{};
    const TovResult result = ReadOverview(*line, counts);
    if (result == tov::TOV_OK)
    {
        state.counts = counts;
        std::copy(counts.begin(), counts.end(), psCounts);
    }
    BlockStates().Put(hClient, state);
    return Rule(result);
}

TovResult CTovRpcOperations::TovRPC_BausteinGueltigSetzenBlock(TovContextHandle* pContextHandle,
                                                               int32_t, int32_t hAdapter,
                                                               int32_t hLine, int32_t lCount,
                                                               const TovBlockEntry* pEntries)
{
    if (lCount <= 0 || pEntries == nullptr)
        return tov::TOV_OK;
    std::unique_ptr<CTovJobLine> line;
    if (const TovResult result =
            Enter("TovRPC_BausteinGueltigSetzenBlock", pContextHandle, hAdapter, hLine, line);
        result != tov::TOV_OK)
        return Rule(result);
    for (std::int32_t i = 0; i < lCount; ++i)
    {
        const TovResult result = InsertBlock(*line, static_cast<std::uint8_t>(pEntries[i].lValue),
                                             static_cast<std::uint16_t>(FirstWord32(pEntries[i])));
        if (result != tov::TOV_OK)
            return Rule(result);
    }
    return tov::TOV_OK;
}

TovResult CTovRpcOperations::TovRPC_DeleteBlocks(TovContextHandle* pContextHandle, int32_t,
                                                 int32_t hAdapter, int32_t hLine, int32_t lCount,
                                                 const TovBlockEntry* pEntries)
{
    if (lCount <= 0 || pEntries == nullptr)
        return tov::TOV_OK;
    std::unique_ptr<CTovJobLine> line;
    TovResult result = Enter("TovRPC_DeleteBlocks", pContextHandle, hAdapter, hLine, line);
    if (result != tov::TOV_OK)
        return Rule(result);
    for (std::int32_t i = 0; i < lCount; ++i)
    {
        const std::uint8_t letter = tov::wld::LetterOfBlockType(FirstByte(pEntries[i]));
        const auto number = static_cast<std::uint16_t>(pEntries[i].lValue);
        result = TestBlockExists(*line, letter, number);
        if (result == tov::TOV_OK && (result = DeleteBlock(*line, letter, number)) != tov::TOV_OK)
            break;
    }
    return Rule(result);
}

TovResult CTovRpcOperations::TovRPC_DeleteBlocksType(TovContextHandle* pContextHandle, int32_t,
                                                     int32_t hAdapter, int32_t hLine,
                                                     int32_t lCount, const TovBlockEntry* pEntries)
{
    std::unique_ptr<CTovJobLine> line;
    if (const TovResult result =
            Enter("TovRPC_DeleteBlocksType", pContextHandle, hAdapter, hLine, line);
        result != tov::TOV_OK)
        return Rule(result);
    const std::int32_t hClient = line->GetClient();
    for (std::int32_t i = 0; pEntries != nullptr && i < lCount; ++i)
    {
        const std::int32_t type = pEntries[i].sValue;
        const std::optional<std::uint8_t> letter = LetterOf(type);
        if (!letter)
            continue;
        SBlockState state = BlockStates().Get(hClient);
        if (ReadOverview(*line, state.counts) != tov::TOV_OK)
            return Rule(tov::TOV_A_UNKNOWN_READ_PROBLEM);
        ReplaceList(*line, state, type, *letter);
        BlockStates().Put(hClient, state);
        for (std::uint16_t number : state.numbers)
        {
            // SDB 2 holds the CPU's own settings.
            if (type == TovBlockSDB && number == 2)
                continue;
            const TovResult result = DeleteBlock(*line, *letter, number);
            if (result != tov::TOV_OK && (result & kJobCodeMask) != kDeleteNotAcknowledged)
                return Rule(result);
        }
    }
    return tov::TOV_OK;
}

TovResult CTovRpcOperations::TovRPC_WLDLesen(TovContextHandle* pContextHandle, int32_t,
                                             int32_t hAdapter, int32_t hLine,
                                             const char* pszFilePath)
{
    std::unique_ptr<CTovJobLine> line;
    if (const TovResult result = Enter("TovRPC_WLDLesen", pContextHandle, hAdapter, hLine, line);
        result != tov::TOV_OK)
        return Rule(result);
    // The overview comes first: a PLC that cannot be read leaves no file.
    std::array<std::int16_t, 7> counts{};
    if (const TovResult result = ReadOverview(*line, counts); result != tov::TOV_OK)
        return Rule(result);
    platform::CFileReplacement card;
    if (!BeginClientFile(card, pszFilePath, "TovRPC_WLDLesen"))
        return tov::TOV_E_INVALID_PARAMETER_5;
    tov::wld::CReplacementWldSink sink(card);
    if (const TovResult result = UploadPlcToWld(*line, counts, sink); result != tov::TOV_OK)
    {
        if (sink.Error() != 0)
            LogFileFailure("TovRPC_WLDLesen", "write", pszFilePath, tov::rpc::CurrentCaller(),
                           sink.Error());
        return Rule(result);
    }
    if (const int error = card.Commit(); error != 0)
    {
        LogFileFailure("TovRPC_WLDLesen", "replace", pszFilePath, tov::rpc::CurrentCaller(), error);
        return tov::TOV_E_WLD_FILE_IO_ERROR;
    }
    return tov::TOV_OK;
}

TovResult CTovRpcOperations::TovRPC_WLDSchreiben(TovContextHandle* pContextHandle, int32_t,
                                                 int32_t hAdapter, int32_t hLine,
                                                 const char* pszFilePath)
{
    const FilePtr file = OpenClientFile(pszFilePath, "TovRPC_WLDSchreiben");
    if (!file)
        return tov::TOV_E_INVALID_PARAMETER_5;
    std::unique_ptr<CTovJobLine> line;
    if (const TovResult result =
            Enter("TovRPC_WLDSchreiben", pContextHandle, hAdapter, hLine, line);
        result != tov::TOV_OK)
        return Rule(result);
    // One read of the file first, the download from it after: a file
    // written anew meanwhile cannot give the CPU blocks of two states of it.
    // The read goes one record beyond the most that the download takes, for
    // the download to refuse that one.
    tov::wld::CWldFileImage image;
    if (const TovResult result = image.Read(::fileno(file.get()), kMaxTransferRecords + 1);
        result != tov::TOV_OK)
        return Rule(result);
    tov::wld::CWldImageSource source = image.Source();
    return Rule(DownloadWldToPlc(*line, source));
}
