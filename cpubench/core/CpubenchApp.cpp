/*
 * Ties one program run together. Start reads the command line, creates the tray, starts the
 * worker, hands it any connection and shows the status dialog unless the start is hidden into the
 * tray. The worker's reports come back through OnPlcData, which drops those of other connections
 * by serial and updates the trace, the title, the tray and the copy view. LED, firmware and
 * similar codes go on to OnStatusReport, which fills the status model; windows are made only
 * through the presenter.
 */
#include "cpubench/core/CpubenchApp.h"

#include "cpubench/core/CommandLine.h"
#include "cpubench/core/DesktopEntry.h"
#include "cpubench/core/PlcConnection.h"
#include "cpubench/core/Texts.h"
#include "platform/Languages.h"

#include <cstdio>

namespace cpubench
{
namespace
{
std::uint8_t ByteOf(std::uint32_t dwValue, int nIndex)
{
    // Byte 0 is the least significant: for 0x0A0B0C0D, index 0 gives 0x0D and index 3 gives 0x0A.
    return static_cast<std::uint8_t>(dwValue >> (8 * nIndex));
}

std::string FirmwareText(std::uint32_t dwValue)
{
    char sz[32];
    // The lowest byte is printed as a character and the three above it as decimal numbers, so the
    // bytes 'A', 4, 1, 2, from low to high, give "A 4.1.2".
    std::snprintf(sz, sizeof sz, "%c %d.%d.%d", static_cast<char>(ByteOf(dwValue, 0)),
                  ByteOf(dwValue, 1), ByteOf(dwValue, 2), ByteOf(dwValue, 3));
    return sz;
}

std::string HardwareText(std::uint32_t dwValue)
{
    char sz[8];
    // Only the two highest bytes count, each shifted to a digit character: values 1 and 5 give
    // "1.5".
    std::snprintf(sz, sizeof sz, "%c.%c", static_cast<char>(ByteOf(dwValue, 2) + '0'),
                  static_cast<char>(ByteOf(dwValue, 3) + '0'));
    return sz;
}

std::int32_t RunLedIcon(std::int32_t nState)
{
    switch (nState)
    {
    case kLedOn:
        return kIconRun;
    // Both flashing rates share one icon; any state not listed here shows the not-connected icon.
    case kLedFlashingSlowly:
    case kLedFlashingFast:
        return kIconFlashing;
    case kLedOff:
        return kIconStop;
    default:
        return kIconNotConnected;
    }
}
} // namespace

bool IsOffDesktop(const SRect& dialog, const SRect& desktop)
{
    // The dialog is off when its right edge is less than 100 pixels past the desktop's left edge,
    // its left edge less than 100 before the desktop's right edge, or the same holds with 200 for
    // top and bottom. On a desktop from 0 to 1920, a right edge of 90 is off and one of 150 is
    // not.
    return dialog.right < desktop.left + 100 || dialog.left > desktop.right - 100 ||
           dialog.bottom < desktop.top + 200 || dialog.top > desktop.bottom - 200;
}

// m_pJobs is declared before m_pWorker, so the job board already exists when the worker is created
// with it.
CCpubenchApp::CCpubenchApp(IAppPresenter& presenter, std::shared_ptr<IWorkerReportSink> sink,
                           ITovcomLibrary& library)
    : m_Presenter(presenter), m_Library(library), m_pJobs(std::make_shared<CJobBoard>()),
      m_pWorker(CWorkerThread::Create(std::move(sink), m_pJobs))
{
}

CCpubenchApp::~CCpubenchApp()
{
    Shutdown();
}

void CCpubenchApp::Start(std::span<const char* const> args)
{
    SConnectionParameters parameters;
    bool bHidden = false;
    bool bTopmost = false;
    std::uint16_t nLangId = platform::kLangUserDefault;
    const bool bConnection = ParseCommandLine(args, parameters, bHidden, bTopmost, nLangId);
    m_bTopmost = bTopmost;
    // The user default is the language the windows already use; remembering
    // 0x0400 would give the transfer dialogs and the help another one.
    if (bConnection && nLangId != platform::kLangUserDefault)
        SetLanguage(nLangId);
    m_Presenter.CreateTray();
    m_pWorker->Start();
    m_bWorkerStarted = true;
    // No status dialog exists yet, so OpenConnection leaves the connect to the worker's next cycle
    // instead of the connect dialog.
    if (bConnection)
        OpenConnection(parameters);
    const bool bHiddenStart = bConnection && bHidden;
    const bool bTray = HasTray();
    // With "-D:x -H" and a tray, no window appears; without a tray, the dialog is shown and then
    // minimized.
    if (!bHiddenStart || !bTray)
        ShowStatusDialog(false);
    // Without a notification area a hidden start keeps the dialog as a minimized window.
    if (bHiddenStart && !bTray && m_pStatus)
        m_pStatus->ShowMinimized();
}

void CCpubenchApp::SetLanguage(std::uint16_t nLangId)
{
    if (!m_Language.SetLanguage(nLangId))
        return;
    // Read before CloseStatusDialog, which drops the diagnosis together with the status dialog.
    const bool bDiagnosis = m_pDiagnosis && m_pDiagnosis->IsOpen();
    const bool bStatus = m_pStatus != nullptr;
    SRect rect{};
    bool bTopmost = false;
    if (bStatus)
    {
        // Place and topmost state are kept so that the re-created dialog opens where the old one
        // was.
        rect = m_pStatus->Geometry();
        bTopmost = m_pStatus->IsTopmost();
        CloseStatusDialog(); // the diagnosis with it
    }
    if (m_pWorker)
        m_pWorker->SetLanguage(m_Language.GetTextLanguage());
    // Only the unconnected tip is a language text; a connected tip shows the connection's name and
    // stays.
    if (m_strName.empty())
        SetTray(kIconUnchanged, Text(kTextNotConnected));
    if (!bStatus)
        return;
    ShowStatusDialog(true, &rect);
    if (m_pStatus)
    {
        // m_bTopmost from the command line keeps the new dialog topmost even when the old one no
        // longer was.
        m_pStatus->SetTopmost(bTopmost || m_bTopmost);
        if (bDiagnosis)
            ShowConnectionDiagnosis(false);
    }
}

void CCpubenchApp::ShowStatusDialog(bool bActivate, const SRect* pRect)
{
    if (!m_pStatus)
    {
        m_pStatus = m_Presenter.CreateStatusDialog();
        if (!m_pStatus)
            return;
        if (pRect)
            m_pStatus->SetGeometry(*pRect);
        // A new dialog starts blank, and the worker is then asked to resend its states so that the
        // model can be filled again.
        m_pStatus->Model().ResetDisplay();
        m_pStatus->ModelChanged();
        if (m_pWorker)
            m_pWorker->ResendStates();
    }
    if (bActivate)
        m_pStatus->Activate();
    if (m_bTopmost)
        m_pStatus->SetTopmost(true);
}

void CCpubenchApp::CloseStatusDialog()
{
    // The diagnosis belongs to the status dialog.
    CloseConnectionDiagnosis();
    m_pStatus.reset();
}

bool CCpubenchApp::HasTray()
{
    const ITrayView* pTray = m_Presenter.Tray();
    return pTray != nullptr && pTray->IsAvailable();
}

void CCpubenchApp::MinimizeToTray()
{
    if (HasTray())
        CloseStatusDialog();
    else if (m_pStatus)
        m_pStatus->ShowMinimized();
}

bool CCpubenchApp::OpenConnection(const SConnectionParameters& parameters)
{
    // After Shutdown, or without a worker, no connection is accepted.
    if (!m_pWorker || m_bShutDown)
        return false;
    CTraceObject trace;
    std::unique_ptr<CPlcConnection> connection;
    // The presenter's connect can come back empty when it fails or is cancelled, and then this
    // returns false.
    if (m_pStatus)
        connection = m_Presenter.Connect(parameters, trace);
    else // the worker connects it in its next cycle
        connection = std::make_unique<CPlcConnection>(parameters, m_Library);
    if (!connection || m_bShutDown)
        return false;
    // Read before SetConnection, which receives the pointer by reference.
    const std::uint64_t nSerial = connection->GetSerial();
    if (!m_pWorker->SetConnection(connection))
        return false;
    // From here on, OnPlcData drops every report of the previous connection, because its serial no
    // longer matches.
    m_nCurrentConnection = nSerial;
    m_Trace.RemoveAll();
    m_Trace.Append(trace);
    ResetConnectionDisplay();
    return true;
}

void CCpubenchApp::ShowConnectionDiagnosis(bool bRefreshOnly)
{
    // A window the user has closed, or one left without a status dialog, is dropped so that a
    // fresh one can be made.
    if (m_pDiagnosis && (!m_pStatus || !m_pDiagnosis->IsOpen()))
        m_pDiagnosis.reset();
    if (!m_pStatus || (bRefreshOnly && !m_pDiagnosis))
        return;
    if (!m_pDiagnosis)
    {
        m_pDiagnosis = m_Presenter.CreateDiagnosis();
        if (!m_pDiagnosis)
            return;
    }
    m_pDiagnosis->SetHeadline(InsertArgs(Text(kTextDiagnosisHeadline), {m_strName}));
    // The trace is filled in only while the window's update setting is on; the headline changes
    // either way.
    if (m_pDiagnosis->IsUpdateSet())
        m_pDiagnosis->Fill(m_Trace);
    if (!bRefreshOnly)
        m_pDiagnosis->Show();
}

void CCpubenchApp::CloseConnectionDiagnosis()
{
    m_pDiagnosis.reset();
}

void CCpubenchApp::SetTray(std::int32_t nIcon, const std::optional<std::string>& tip)
{
    if (ITrayView* pTray = m_Presenter.Tray())
        pTray->SetTrayIcon(nIcon, tip);
}

void CCpubenchApp::ResetConnectionDisplay()
{
    SetTray(kIconNotConnected, Text(kTextNotConnected));
    if (m_pStatus)
    {
        // The title keeps the last connection's name until the next one reports.
        m_pStatus->Model().ResetDisplay();
        m_pStatus->ModelChanged();
    }
    // With these cleared, CreateShortcut refuses until the next connection report, and SetLanguage
    // resets the tray tip.
    m_strName.clear();
    m_strDescription.clear();
    m_strParameterString.clear();
}

void CCpubenchApp::OnPlcData(SWorkerReport& report)
{
    // Without any connection the worker reports as 0 too (the copy job's answer).
    if (report.nConnection != m_nCurrentConnection)
        return;
    switch (report.nCode)
    {
    case kReportTrace:
        if (report.pTrace)
        {
            m_Trace.Append(*report.pTrace);
            ShowConnectionDiagnosis(true);
        }
        return;
    case kReportNoConnection:
        ResetConnectionDisplay();
        if (auto pCopy = m_CopyView.lock())
            pCopy->ConnectionGone();
        return;
    case kReportConnection:
    {
        m_strName = report.strName;
        m_strDescription = report.strDescription;
        m_strParameterString = report.strParameterString;
        m_Parameters = report.parameters;
        // A non-empty description takes the name's place in the title and the tray tip.
        const std::string& strDisplay = m_strDescription.empty() ? m_strName : m_strDescription;
        if (m_pStatus)
            m_pStatus->SetTitle(strDisplay);
        SetTray(kIconUnchanged, strDisplay);
        ShowConnectionDiagnosis(true);
        return;
    }
    case kReportModeCommand:
        // A value of 0 means no message; any other value is the text id to show.
        if (report.dwValue != 0)
            m_Presenter.ShowMessage(Text(static_cast<std::int32_t>(report.dwValue)),
                                    EMessageIcon::Exclamation);
        return;
    case kReportCopyResult:
    case kReportCopyResult + 1:
        if (auto pCopy = m_CopyView.lock())
            pCopy->CopyResult(report.nCode, report.dwValue);
        return;
    default:
        OnStatusReport(report);
    }
}

void CCpubenchApp::OnStatusReport(SWorkerReport& report)
{
    // dwValue holds the LED id in its high 16 bits and the state in its low 16, with 0xFFFF for
    // unknown. The run LED in state kLedOn gives the run icon, and the tray follows even without a
    // status dialog.
    if (report.nCode == kReportLed && (report.dwValue >> 16) == kIdLedRun)
        SetTray(RunLedIcon((report.dwValue & 0xFFFF) == 0xFFFF
                               ? kLedUnknown
                               : static_cast<std::int32_t>(report.dwValue & 0xFFFF)),
                std::nullopt);
    if (!m_pStatus)
        return;
    CStatusModel& model = m_pStatus->Model();
    bool bCpuData = true;
    switch (report.nCode)
    {
    case kReportOrderNumber:
        model.SetIdentification(report.strText);
        break;
    case kReportFirmware:
        model.SetFirmware(FirmwareText(report.dwValue));
        break;
    case kReportHardware:
        model.SetHardware(HardwareText(report.dwValue));
        break;
    case kReportLed:
        model.SetLed(static_cast<std::int32_t>(report.dwValue >> 16),
                     static_cast<std::int32_t>(report.dwValue & 0xFFFF));
        // An unknown LED state does not count as data from the CPU.
        bCpuData = (report.dwValue & 0xFFFF) != 0xFFFF;
        break;
    case kReportModeSwitch:
        model.SetKeySwitch(static_cast<std::int32_t>(report.dwValue));
        // The key-switch position alone does not light the power LED.
        bCpuData = false;
        break;
    default:
        return;
    }
    // Any other reported CPU data shows that the CPU answers, so the power LED is set on.
    if (bCpuData)
        model.SetLed(kIdLedPower, kLedOn);
    m_pStatus->ModelChanged();
}

void CCpubenchApp::RequestModeChange(std::int32_t nQuestionId, std::int32_t nMode)
{
    // Without a worker, or after Shutdown, the no-connection message appears without any question.
    std::int32_t nAnswer = kTextModeNoConnection;
    if (m_pWorker && !m_bShutDown)
    {
        if (!m_Presenter.AskYesNo(Text(nQuestionId)))
            return;
        nAnswer = m_pWorker->RequestMode(nMode);
    }
    // An answer of 0 from RequestMode shows nothing; any other value is the text of the failure.
    if (nAnswer != 0)
        m_Presenter.ShowMessage(Text(nAnswer), EMessageIcon::Stop);
}

void CCpubenchApp::ShowError(const std::string& strText)
{
    m_Presenter.ShowMessage(strText, EMessageIcon::Exclamation);
}

bool CCpubenchApp::CreateShortcut(const std::filesystem::path& folder, std::uint16_t nLangId,
                                  bool bHidden, bool bTopmost)
{
    // Stays empty until a connection report arrives, so no shortcut is written before a connection
    // has reported.
    if (m_strParameterString.empty())
    {
        m_Presenter.ShowMessage(Text(kTextNoConnectionForLink), EMessageIcon::Stop);
        return false;
    }
    const std::string& strDisplay = m_strDescription.empty() ? m_strName : m_strDescription;
    const std::string strDescription =
        InsertArgs(Text(kTextLinkDescription), {Text(kTextApplicationTitle), strDisplay});
    std::error_code error;
    // The error_code overload does not throw; on failure the entry gets an empty program path.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    const SShortcutResult result = WriteShortcut(
        folder, strDescription,
        DesktopEntryText(strDescription, program,
                         ShortcutArguments(m_Parameters, bHidden, nLangId, bTopmost)));
    if (result.bWritten)
        return true;
    m_Presenter.ShowMessage(result.nTextId != 0 ? Text(result.nTextId) : result.strError,
                            EMessageIcon::Stop);
    return false;
}

void CCpubenchApp::Shutdown()
{
    if (m_bShutDown)
        return;
    m_bShutDown = true;
    // The presenter is told before Stop, so reports still on their way do not wait for windows.
    m_Presenter.ShuttingDown();
    if (m_bWorkerStarted)
        m_pWorker->Stop();
    CloseStatusDialog();
    m_Presenter.DestroyTray();
}
} // namespace cpubench
