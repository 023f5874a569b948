// Pictures of the connection dialogs: the parameter dialog for MPI and
// Ethernet in both languages, the connect dialog, a failed connect and the
// connection diagnosis.

#include "cpubench/app/DlgConnectError.h"
#include "cpubench/app/DlgCreateAdapter.h"
#include "cpubench/app/DlgCreateLink.h"
#include "cpubench/app/DlgTryConnect.h"
#include "cpubench/app/TransferDialogs.h"
#include "cpubench/app/tests/ScreenshotSupport.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

using namespace cpubench;
using namespace cpubench::test;

namespace
{
// Three demo ports fill the port list in the pictures.
class CDemoPorts : public IComPortLister
{
public:
    std::vector<std::string> PortNames() override { return {"COM1", "COM3", "COM9"}; }
};
} // namespace

TEST_F(CpubenchScreenshots, ParameterDialogs)
{
    CDemoPorts ports;
    for (std::uint16_t nLangId : {kLangEnglish, kLangGerman})
    {
        const std::string strSuffix = nLangId == kLangGerman ? "-de" : "-en";
        CDlgCreateAdapter dialog(nullptr, nLangId, ports);
        dialog.show();
        Save(&dialog, "parameters-ethernet" + strSuffix);
        // Index 0 switches the dialog to MPI, and adjustSize lets the dialog take the size of the
        // changed controls before the second picture.
        dialog.findChild<QComboBox*>(QStringLiteral("ctl1092"))->setCurrentIndex(0);
        dialog.adjustSize();
        Save(&dialog, "parameters-mpi" + strSuffix);
    }
}

TEST_F(CpubenchScreenshots, ConnectAndItsFailure)
{
    m_App.SetLanguage(kLangEnglish);
    // No server runs for this address, so the connect below fails and fills the trace.
    const SConnectionParameters parameters =
        ParametersFor({tovcom::test::ELineKind::IsoOnTcp, "127.0.45.2", 2});
    CDlgTryConnect connecting(nullptr, kLangEnglish, parameters, m_App.Library());
    connecting.show();
    Save(&connecting, "connect");

    // No server: the steps until the session failed.
    CPlcConnection connection(parameters, m_App.Library());
    CTraceObject trace;
    EXPECT_FALSE(connection.Connect(&trace));
    // The error dialog is filled from that failed trace with headline 119, as a failed connect
    // shows it.
    CDlgConnectError error(nullptr, kLangEnglish, {});
    error.SetHeadline(m_App.Text(119));
    error.Fill(trace);
    error.show();
    Save(&error, "connect-failed");
}

TEST_F(CpubenchScreenshots, ConnectionDiagnosis)
{
    m_App.SetLanguage(kLangEnglish);
    ShowConnected();
    if (HasFatalFailure())
        return;
    // The diagnosis is opened directly and pictured through its handle's dialog.
    m_App.ShowConnectionDiagnosis(false);
    auto* pHandle = static_cast<CDiagnosisHandle*>(m_App.Diagnosis());
    ASSERT_NE(pHandle, nullptr);
    Save(pHandle->Dialog(), "diagnosis");
}

namespace
{
// The download midway: the bar at 40 %, Close and the button disabled.
void ShowMidway(QWidget* pDownload)
{
    // The controls are looked up by object name. Both CDlgBausteineUebertragen and the dialog
    // opened by the menu (dlg162) are set up with this.
    pDownload->findChild<QLineEdit*>(QStringLiteral("ctl1093"))
        ->setText(QStringLiteral("/home/operator/plant/kiln.wld"));
    pDownload->findChild<QProgressBar*>(QStringLiteral("ctl1074"))->setValue(40);
    pDownload->findChild<QPushButton*>(QStringLiteral("btn1094"))->setEnabled(false);
    pDownload->findChild<QPushButton*>(QStringLiteral("btn1"))->setEnabled(false);
}

// A run on an English desktop, started without a connection.
class EnglishDesktopScreenshots : private CDesktopLocale, public CpubenchScreenshots
{
protected:
    // CDesktopLocale is the first base, so the locale is set before CpubenchScreenshots is
    // constructed.
    EnglishDesktopScreenshots() : CDesktopLocale("en_US.UTF-8") {}
};
} // namespace

TEST_F(CpubenchScreenshots, CopyDialogsAndGermanTransferDialogs)
{
    for (std::uint16_t nLangId : {kLangEnglish, kLangGerman})
    {
        m_App.SetLanguage(nLangId);
        CDlgCopyProgram copy(nullptr, m_App);
        copy.show();
        Save(&copy, nLangId == kLangGerman ? "copy-de" : "copy-en");
    }
    CDlgBausteineUebertragen download(nullptr, m_App, kLangGerman);
    ShowMidway(&download);
    download.show();
    Save(&download, "download-de");
    CDlgBausteineLesen upload(nullptr, m_App, kLangGerman);
    upload.show();
    Save(&upload, "upload-de");
}

// The transfer dialogs as the status dialog's menu opens them.
TEST_F(EnglishDesktopScreenshots, TransferDialogsOfARunWithoutConnection)
{
    Start();
    ASSERT_NE(Dialog(), nullptr);
    for (const auto& [pszMenu, pszName] :
         {std::pair{"menu40017", "download-en"}, std::pair{"menu40018", "upload-en"}})
    {
        CModalSteps steps;
        steps.Then(
            [&](QWidget* pWindow)
            {
                // Only dlg162 gets the midway state; the upload dialog is pictured as it opens.
                if (pWindow->objectName() == QStringLiteral("dlg162"))
                    ShowMidway(pWindow);
                Save(pWindow, pszName);
                // ShowMidway disabled btn1, so it is enabled again for the press that closes the
                // dialog.
                pWindow->findChild<QPushButton*>(QStringLiteral("btn1"))->setEnabled(true);
                CModalSteps::Press(pWindow, "btn1");
            });
        Dialog()->findChild<QAction*>(QString::fromLatin1(pszMenu))->trigger();
        // No step may be left pending, which proves the menu opened a modal dialog.
        EXPECT_EQ(steps.Pending(), 0U) << pszName;
    }
}

TEST_F(CpubenchScreenshots, GermanStatusDialogWithItsLanguageMenu)
{
    m_App.SetLanguage(kLangGerman);
    ShowConnected();
    if (HasFatalFailure())
        return;
    Save(Dialog(), "status-de-connected");
    auto* pMenu = Dialog()->findChild<QMenu*>(QStringLiteral("menuLanguage"));
    ASSERT_NE(pMenu, nullptr);
    pMenu->popup(QPoint(0, 0));
    // The never-true condition serves as a 100 ms pause, giving the popup time to show before it
    // is grabbed.
    WaitFor([] { return false; }, 100);
    SaveImage(pMenu->grab().toImage(), "language-menu-de");
    pMenu->close();
}

TEST_F(CpubenchScreenshots, ShortcutDialog)
{
    SLinkFolders folders;
    folders.desktop = "/home/operator/Desktop";
    folders.userStartup = "/home/operator/.config/autostart";
    folders.allStartup = "/etc/xdg/autostart";
    folders.programGroup = "/usr/share/applications/Ruvi OPC";
    folders.strLogonName = "operator";
    for (std::uint16_t nLangId : {kLangEnglish, kLangGerman})
    {
        m_App.SetLanguage(nLangId);
        CDlgCreateLink dialog(nullptr, m_App, folders);
        dialog.show();
        Save(&dialog, nLangId == kLangGerman ? "shortcut-de" : "shortcut-en");
    }
}
