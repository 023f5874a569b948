#pragma once
// Cpubench's application object without a window: the start from the
// command line, the worker and its job board, the current connection, and
// the turning of the worker's reports into calls on the status dialog, the
// tray and the copy dialog. Windows come and go through a presenter, so the
// same logic runs under Qt and in tests.

#include "cpubench/core/ConnectThread.h"
#include "cpubench/core/ConnectionParameters.h"
#include "cpubench/core/JobBoard.h"
#include "cpubench/core/StatusModel.h"
#include "cpubench/core/Texts.h"
#include "cpubench/core/TovcomLibrary.h"
#include "cpubench/core/TraceObject.h"
#include "cpubench/core/TrayIcon.h"
#include "cpubench/core/UiLanguage.h"
#include "cpubench/core/WorkerThread.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace cpubench
{
// Texts of the exit question, the unconnected tray tip and the mode questions.
constexpr std::int32_t kTextAskExit = 124;
constexpr std::int32_t kTextNotConnected = 125;
constexpr std::int32_t kTextAskStop = 156;
constexpr std::int32_t kTextAskRun = 157;
constexpr std::int32_t kTextAskMres = 158;
constexpr std::int32_t kTextModeNoConnection = 159;
constexpr std::int32_t kTextHelpMissing = 250;
constexpr std::int32_t kTextDiagnosisHeadline = 168;

// Mode commands.
constexpr std::int32_t kModeRun = 1;
constexpr std::int32_t kModeStop = 3;
constexpr std::int32_t kModeMres = 4;

// A window's place on the desktop, in pixels.
struct SRect
{
    std::int32_t left, top, right, bottom;
};

class IStatusView
{
public:
    virtual ~IStatusView() = default;
    virtual CStatusModel& Model() = 0;
    // The model changed: draw it again.
    virtual void ModelChanged() = 0;
    virtual void SetTitle(const std::string& strTitle) = 0;
    virtual void SetTopmost(bool bTopmost) = 0;
    virtual void ShowMinimized() = 0;
    // Brings the dialog to the front (centred first when far off the desktop).
    virtual void Activate() = 0;
    virtual bool IsTopmost() const = 0;
    virtual SRect Geometry() const = 0;
    virtual void SetGeometry(const SRect& rect) = 0;
};

class ICopyView
{
public:
    virtual ~ICopyView() = default;
    virtual void ConnectionGone() = 0;
    virtual void CopyResult(std::int32_t nCode, std::uint32_t dwStatus) = 0;
};

// The connection diagnosis: the trace of the current connection in a
// modeless window owned by the status dialog.
class IDiagnosisView
{
public:
    virtual ~IDiagnosisView() = default;
    // False once the user has closed the window.
    virtual bool IsOpen() const = 0;
    virtual bool IsUpdateSet() const = 0;
    // The headline, also the window's title.
    virtual void SetHeadline(const std::string& strHeadline) = 0;
    virtual void Fill(const CTraceObject& trace) = 0;
    // Centred on the desktop.
    virtual void Show() = 0;
};

enum class EMessageIcon
{
    Exclamation,
    Stop,
    Information
};

class IAppPresenter
{
public:
    virtual ~IAppPresenter() = default;
    virtual std::unique_ptr<IStatusView> CreateStatusDialog() = 0;
    // The window that owns the notification-area icon: made once at the
    // start, destroyed last by Shutdown (which ends the event loop).
    virtual void CreateTray() {}
    virtual ITrayView* Tray() = 0;
    virtual void DestroyTray() {}
    // The connect dialog over the status dialog and, unless it connects, the
    // error dialog with the trace; the connection when it connected.
    virtual std::unique_ptr<CPlcConnection> Connect(const SConnectionParameters& parameters,
                                                    CTraceObject& trace) = 0;
    // A new diagnosis window, not shown yet; nullptr without a status dialog.
    virtual std::unique_ptr<IDiagnosisView> CreateDiagnosis() = 0;
    // Yes and No, the question icon, No the default; true for Yes.
    virtual bool AskYesNo(const std::string& strText) = 0;
    virtual void ShowMessage(const std::string& strText, EMessageIcon icon) = 0;
    // Before the worker is stopped: reports still on their way must not wait for windows.
    virtual void ShuttingDown() {}
};

// Where a dialog lies far enough off the desktop to be centred again.
bool IsOffDesktop(const SRect& dialog, const SRect& desktop);

class CCpubenchApp
{
public:
    CCpubenchApp(IAppPresenter& presenter, std::shared_ptr<IWorkerReportSink> sink,
                 ITovcomLibrary& library = TovcomLibrary());
    ~CCpubenchApp();
    CCpubenchApp(const CCpubenchApp&) = delete;
    CCpubenchApp& operator=(const CCpubenchApp&) = delete;

    // The start from the arguments as received (the first is the program).
    void Start(std::span<const char* const> args);

    // Remembers the language; an installed one re-creates the open windows
    // in it, at their places.
    void SetLanguage(std::uint16_t nLangId);
    std::uint16_t GetLanguage() const { return m_Language.GetLanguage(); }
    std::uint16_t GetTextLanguage() const { return m_Language.GetTextLanguage(); }
    std::string Text(std::int32_t nId) const { return LoadText(nId, GetTextLanguage()); }

    // Creates the dialog when there is none, at pRect when one is given.
    void ShowStatusDialog(bool bActivate, const SRect* pRect = nullptr);
    void CloseStatusDialog();
    // File, Minimize: to the notification area where there is one, else the
    // dialog is minimized so the program stays within reach.
    void MinimizeToTray();
    bool HasTray();
    IStatusView* StatusDialog() { return m_pStatus.get(); }

    // With the status dialog the connect dialog connects first; without it
    // the worker connects.
    bool OpenConnection(const SConnectionParameters& parameters);
    // Creates or refreshes the diagnosis window; bRefreshOnly touches only an open one.
    void ShowConnectionDiagnosis(bool bRefreshOnly);
    void CloseConnectionDiagnosis();
    IDiagnosisView* Diagnosis() { return m_pDiagnosis.get(); }
    void ResetConnectionDisplay();
    void OnPlcData(SWorkerReport& report);
    void RequestModeChange(std::int32_t nQuestionId, std::int32_t nMode);
    // A failure that ended one of the worker's cycles.
    void ShowError(const std::string& strText);
    // Writes a desktop entry that starts the program with the current
    // connection into folder (nLangId 0: no language); false after a message.
    bool CreateShortcut(const std::filesystem::path& folder, std::uint16_t nLangId, bool bHidden,
                        bool bTopmost);
    // Stops the worker and closes the dialog; a second call does nothing.
    void Shutdown();

    void SetCopyView(std::weak_ptr<ICopyView> view) { m_CopyView = std::move(view); }
    CJobBoard& Jobs() { return *m_pJobs; }
    CTraceObject& ConnectionTrace() { return m_Trace; }
    ITovcomLibrary& Library() { return m_Library; }
    // The serial number of the connection last handed to the worker, 0 before.
    std::uint64_t GetCurrentConnection() const { return m_nCurrentConnection; }
    bool IsTopmost() const { return m_bTopmost; }
    const std::string& GetConnectionName() const { return m_strName; }
    const std::string& GetConnectionDescription() const { return m_strDescription; }
    const std::string& GetParameterString() const { return m_strParameterString; }

private:
    void OnStatusReport(SWorkerReport& report);
    void SetTray(std::int32_t nIcon, const std::optional<std::string>& tip);

    IAppPresenter& m_Presenter;
    ITovcomLibrary& m_Library;
    CUiLanguage m_Language;
    std::shared_ptr<CJobBoard> m_pJobs;
    std::shared_ptr<CWorkerThread> m_pWorker;
    std::unique_ptr<IStatusView> m_pStatus;
    std::unique_ptr<IDiagnosisView> m_pDiagnosis;
    std::weak_ptr<ICopyView> m_CopyView;
    CTraceObject m_Trace;
    std::uint64_t m_nCurrentConnection = 0;
    std::string m_strName;
    std::string m_strDescription;
    std::string m_strParameterString;
    SConnectionParameters m_Parameters; // of the last connection report
    bool m_bTopmost = false;
    bool m_bWorkerStarted = false;
    bool m_bShutDown = false;
};
} // namespace cpubench
