// Pictures of the connection dialogs: the parameter dialog for MPI and
// Ethernet in both languages, the connect dialog, a failed connect and the
// connection diagnosis.

#include "cpubench/app/DlgConnectError.h"
#include "cpubench/app/DlgCreateAdapter.h"
#include "cpubench/app/DlgTryConnect.h"
#include "cpubench/app/tests/ScreenshotSupport.h"

#include <QComboBox>

using namespace cpubench;
using namespace cpubench::test;

namespace
{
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
        dialog.findChild<QComboBox*>(QStringLiteral("ctl1092"))->setCurrentIndex(0);
        dialog.adjustSize();
        Save(&dialog, "parameters-mpi" + strSuffix);
    }
}

TEST_F(CpubenchScreenshots, ConnectAndItsFailure)
{
    m_App.SetLanguage(kLangEnglish);
    const SConnectionParameters parameters =
        ParametersFor({tovcom::test::ELineKind::IsoOnTcp, "127.0.45.2", 2});
    CDlgTryConnect connecting(nullptr, kLangEnglish, parameters, m_App.Library());
    connecting.show();
    Save(&connecting, "connect");

    // No server: the steps until the session failed.
    CPlcConnection connection(parameters, m_App.Library());
    CTraceObject trace;
    EXPECT_FALSE(connection.Connect(&trace));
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
    m_App.ShowConnectionDiagnosis(false);
    auto* pHandle = static_cast<CDiagnosisHandle*>(m_App.Diagnosis());
    ASSERT_NE(pHandle, nullptr);
    Save(pHandle->Dialog(), "diagnosis");
}
