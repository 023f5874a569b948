#pragma once
// The jobs that the dialogs post for the worker and the registrations of the
// open copy, download and upload dialogs, under one lock. A registration is
// a weak handle: the worker holds the dialog's interface strongly only for
// the step that uses it.

#include "cpubench/core/TransferUi.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace cpubench
{
// The state byte of the copy job: below 0x80 a job is pending.
constexpr std::uint8_t kCopyJobNone = 0xFF;

struct SDownloadJob
{
    std::string strFile;      // empty: no job
    std::int32_t nOption = 0; // 1: stop, delete the program and compress first
};

class CJobBoard
{
public:
    void SetCopyJob(std::uint8_t b0, std::uint8_t b1, std::uint8_t uState);
    std::array<std::uint8_t, 3> GetCopyJob() const;
    void SetDownloadJob(const std::string& strFile, std::int32_t nOption);
    SDownloadJob GetDownloadJob() const;
    void SetUploadJob(const std::string& strFile);
    std::string GetUploadJob() const;

    void SetCopyDialog(const std::shared_ptr<ITransferUi>& dialog);
    void SetDownloadDialog(const std::shared_ptr<ITransferUi>& dialog);
    void SetUploadDialog(const std::shared_ptr<ITransferUi>& dialog);
    std::shared_ptr<ITransferUi> GetCopyDialog() const;
    std::shared_ptr<ITransferUi> GetDownloadDialog() const;
    std::shared_ptr<ITransferUi> GetUploadDialog() const;

private:
    mutable std::mutex m_Lock;
    std::array<std::uint8_t, 3> m_CopyJob = {0, 0, kCopyJobNone};
    SDownloadJob m_DownloadJob;
    std::string m_strUploadJob;
    std::weak_ptr<ITransferUi> m_CopyDialog;
    std::weak_ptr<ITransferUi> m_DownloadDialog;
    std::weak_ptr<ITransferUi> m_UploadDialog;
};
} // namespace cpubench
