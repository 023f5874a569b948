// The memory-card transfers of the PLC connection.

#include "cpubench/core/PlcConnection.h"
#include "cpubench/core/WldFileCopy.h"

#include "common/TovResult.h"
#include "common/WldFile.h"
#include "platform/RegularFile.h"

namespace cpubench
{
namespace
{
constexpr std::int32_t kTextTransferFailed = 211;
constexpr std::int32_t kTextFileUnreadable = 212;

// The library's answer to the file before it writes a block. The file is
// opened as the library opens it (read and write: a read-only file fails
// here too) and read once as the library reads it (a file written while it
// is read fails too); a file that passes goes into the copy byte for byte.
TovResult ReadWholeWldFile(const std::string& strFile, CWldFileCopy& copy)
{
    const platform::FilePtr file =
        platform::OpenRegularFile(strFile, platform::EFileOpen::ReadWrite);
    if (!file)
        return tov::TOV_E_INVALID_PARAMETER_5;
    tov::wld::CWldFileImage image;
    if (const TovResult result = image.Read(::fileno(file.get())); result != tov::TOV_OK)
        return result;
    if (!copy.Create())
        return tov::TOV_E_WLD_FILE_IO_ERROR;
    tov::wld::CWldImageSource source = image.Source();
    tov::wld::CWldReader reader(source);
    // Only the blocks that the download writes count: a file of nothing
    // else would leave the CPU without a program.
    std::size_t nBlocks = 0;
    for (;;)
    {
        tov::wld::SWldRecord record;
        bool bEnd = false;
        if (const TovResult result = reader.Next(record, bEnd); result != tov::TOV_OK)
            return result;
        if (bEnd)
            break;
        if (!copy.Append(record.bytes))
            return tov::TOV_E_WLD_FILE_IO_ERROR;
        if (tov::wld::DownloadPassOf(record.eType) != tov::wld::EDownloadPass::None)
            ++nBlocks;
    }
    return nBlocks == 0 ? tov::TOV_E_WLD_FILE_CORRUPTED : tov::TOV_OK;
}

// The library's progress callback has no argument of the caller's: it finds
// the dialog of the transfer running on its thread here.
thread_local ITransferUi* t_pProgress = nullptr;

void OnProgress(std::int32_t nPercent, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                std::int32_t, std::int32_t)
{
    if (t_pProgress != nullptr)
        t_pProgress->SetProgress(nPercent);
}

class CProgressScope
{
public:
    explicit CProgressScope(ITransferUi* pProgress) : m_pPrevious(t_pProgress)
    {
        t_pProgress = pProgress;
    }
    ~CProgressScope() { t_pProgress = m_pPrevious; }
    CProgressScope(const CProgressScope&) = delete;
    CProgressScope& operator=(const CProgressScope&) = delete;

private:
    ITransferUi* m_pPrevious;
};
} // namespace

TovResult CPlcConnection::DownloadWldFile(const std::string& strFile, CTraceObject* pTrace,
                                          ITransferUi* pProgress)
{
    const CProgressScope scope(pProgress);
    const TovResult result = m_Library.TovWLDSchreiben(&m_ContextHandle, m_hClient, m_hAdapter,
                                                       m_hLine, strFile.c_str(), &OnProgress);
    if (result != tov::TOV_OK)
        Trace(pTrace, kTraceError, kTextTransferFailed, result, kCodeServer);
    return result;
}

TovResult CPlcConnection::CheckWldFile(const std::string& strFile, CWldFileCopy& copy,
                                       CTraceObject* pTrace)
{
    const TovResult result = ReadWholeWldFile(strFile, copy);
    if (result != tov::TOV_OK)
        Trace(pTrace, kTraceError, kTextFileUnreadable, result, kCodeServer);
    return result;
}

bool CPlcConnection::UploadWldFile(const std::string& strFile, CTraceObject* pTrace,
                                   ITransferUi* pProgress)
{
    const CProgressScope scope(pProgress);
    const TovResult result = m_Library.TovWLDLesen(&m_ContextHandle, m_hClient, m_hAdapter, m_hLine,
                                                   strFile.c_str(), &OnProgress);
    if (result != tov::TOV_OK)
        Trace(pTrace, kTraceError, kTextTransferFailed, result, kCodeServer);
    return result == tov::TOV_OK;
}
} // namespace cpubench
