/*
 * Implements CJobBoard's accessors. Each one takes m_Lock only for the copy or assignment it does,
 * so the dialogs and the worker can post and read jobs from different threads. Getters return
 * copies, so a caller keeps no lock and no reference into the board after the call. The dialog
 * getters turn the weak registration into a strong pointer.
 */
#include "cpubench/core/JobBoard.h"

namespace cpubench
{
void CJobBoard::SetCopyJob(std::uint8_t b0, std::uint8_t b1, std::uint8_t uState)
{
    std::lock_guard lock(m_Lock);
    // The three bytes are replaced together under the lock, so a reader never sees a mix of old
    // and new bytes.
    m_CopyJob = {b0, b1, uState};
}

std::array<std::uint8_t, 3> CJobBoard::GetCopyJob() const
{
    std::lock_guard lock(m_Lock);
    return m_CopyJob;
}

void CJobBoard::SetDownloadJob(const std::string& strFile, std::int32_t nOption)
{
    std::lock_guard lock(m_Lock);
    m_DownloadJob = {strFile, nOption};
}

SDownloadJob CJobBoard::GetDownloadJob() const
{
    std::lock_guard lock(m_Lock);
    return m_DownloadJob;
}

void CJobBoard::SetUploadJob(const std::string& strFile)
{
    std::lock_guard lock(m_Lock);
    m_strUploadJob = strFile;
}

std::string CJobBoard::GetUploadJob() const
{
    std::lock_guard lock(m_Lock);
    return m_strUploadJob;
}

void CJobBoard::SetCopyDialog(const std::shared_ptr<ITransferUi>& dialog)
{
    std::lock_guard lock(m_Lock);
    m_CopyDialog = dialog;
}

void CJobBoard::SetDownloadDialog(const std::shared_ptr<ITransferUi>& dialog)
{
    std::lock_guard lock(m_Lock);
    m_DownloadDialog = dialog;
}

void CJobBoard::SetUploadDialog(const std::shared_ptr<ITransferUi>& dialog)
{
    std::lock_guard lock(m_Lock);
    m_UploadDialog = dialog;
}

std::shared_ptr<ITransferUi> CJobBoard::GetCopyDialog() const
{
    std::lock_guard lock(m_Lock);
    // lock() gives null when the registered dialog has been destroyed or none was registered; the
    // same holds for the other two dialog getters.
    return m_CopyDialog.lock();
}

std::shared_ptr<ITransferUi> CJobBoard::GetDownloadDialog() const
{
    std::lock_guard lock(m_Lock);
    return m_DownloadDialog.lock();
}

std::shared_ptr<ITransferUi> CJobBoard::GetUploadDialog() const
{
    std::lock_guard lock(m_Lock);
    return m_UploadDialog.lock();
}
} // namespace cpubench
