// The memory-card transfers of the PLC connection.

#include "cpubench/core/PlcConnection.h"

#include "common/TovResult.h"

namespace cpubench
{
namespace
{
constexpr std::int32_t kTextTransferFailed = 211;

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
