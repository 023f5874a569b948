#pragma once
// The dialogs that post the longer CPU jobs to the worker: copy RAM to ROM
// (CDlgCopyProgram) and the WLD file transfers into the CPU
// (CDlgBausteineUebertragen) and out of it (CDlgBausteineLesen). They
// register with the application's job board; the worker reaches a
// transfer dialog through its ITransferUi, each call carried to the
// user-interface thread and waited for.

#include "cpubench/core/CpubenchApp.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace cpubench
{
// Runs a call on the user-interface thread and waits for it (the report
// bridge's way, which shutting down ends).
using UiCaller = std::function<void(const std::function<void()>&)>;

class CDlgCopyProgram : public QDialog
{
public:
    CDlgCopyProgram(QWidget* pParent, CCpubenchApp& app);
    ~CDlgCopyProgram() override;

    void CopyResult(std::int32_t nCode, std::uint32_t dwStatus);
    void ConnectionGone();
    void done(int nResult) override;

private:
    void Start();

    CCpubenchApp& m_App;
    QLabel* m_pStatus;
    std::shared_ptr<class CCopyRegistration> m_pRegistration;
};

// Chooses the WLD file; behind a seam so that tests answer it.
class IWldFileChooser
{
public:
    virtual ~IWldFileChooser() = default;
    // nullopt when the user cancels. bSave: the file may be created.
    virtual std::optional<QString> Choose(QWidget* pParent, bool bGerman, bool bSave) = 0;
};

class CDlgBausteine : public QDialog
{
public:
    ~CDlgBausteine() override;

    // While the job runs neither Escape nor the close box ends the dialog.
    bool IsBusy() const { return m_bBusy; }
    void SetFileChooser(IWldFileChooser* pChooser) { m_pChooser = pChooser; }
    void SetUiCaller(UiCaller caller) { m_Caller = std::move(caller); }

    void done(int nResult) override;
    void reject() override;

protected:
    CDlgBausteine(QWidget* pParent, CCpubenchApp& app, std::uint16_t nLangId, bool bDownload);
    void closeEvent(QCloseEvent* pEvent) override;

private:
    friend class CTransferUi;
    void ChooseFile();
    void NameChanged();
    void Transfer();
    void Register(const std::shared_ptr<ITransferUi>& dialog);

    CCpubenchApp& m_App;
    const std::uint16_t m_nLangId;
    const bool m_bDownload;
    QLineEdit* m_pFile;
    QProgressBar* m_pProgress;
    QCheckBox* m_pOption = nullptr;
    QPushButton* m_pTransfer;
    QPushButton* m_pClose;
    IWldFileChooser* m_pChooser = nullptr;
    UiCaller m_Caller;
    bool m_bBusy = false;
    std::shared_ptr<ITransferUi> m_pUi;
};

// Download: the WLD file into the CPU, with the option to stop it, delete its
// program and compress its memory first.
class CDlgBausteineUebertragen : public CDlgBausteine
{
public:
    CDlgBausteineUebertragen(QWidget* pParent, CCpubenchApp& app, std::uint16_t nLangId)
        : CDlgBausteine(pParent, app, nLangId, true)
    {
    }
};

// Upload: the CPU's blocks into a WLD file.
class CDlgBausteineLesen : public CDlgBausteine
{
public:
    CDlgBausteineLesen(QWidget* pParent, CCpubenchApp& app, std::uint16_t nLangId)
        : CDlgBausteine(pParent, app, nLangId, false)
    {
    }
};
} // namespace cpubench
