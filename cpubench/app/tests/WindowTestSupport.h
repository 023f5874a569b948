#pragma once
// Test support for Cpubench's windows: the offscreen application, waiting
// with the event loop running and a fixture with the real worker against
// tovcomsrv -debug and the simulated CPU. Modal windows and message boxes
// are answered with CModalSteps.

#include "comserver/tests/PlcLineTest.h"
#include "cpubench/app/DlgTryConnect.h"
#include "cpubench/app/QtWindows.h"
#include "cpubench/app/tests/ModalSteps.h"
#include "cpubench/core/tests/ProgramTestSupport.h"
#include "desktop/tests/EventLoopWait.h"
#include "platform/Clock.h"
#include "platform/tests/ScopedVariable.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cpubench::test
{
using tovcom::test::CPlcLineTest;

inline QApplication& QtApp()
{
    static int s_nArgc = 1;
    static char s_szName[] = "cpubench-test";
    static char* s_argv[] = {s_szName, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* s_pApp = new QApplication(s_nArgc, s_argv);
    return *s_pApp;
}

// The window's child of that object name; a missing one fails the test.
template <class T> T* Child(QWidget* pWindow, const char* pszName)
{
    T* pChild = pWindow->findChild<T*>(QString::fromLatin1(pszName));
    EXPECT_NE(pChild, nullptr) << pszName;
    return pChild;
}

// Processes events until the condition holds, at most nMilliseconds.
inline bool WaitFor(const std::function<bool()>& condition, int nMilliseconds = 20000)
{
    return desktop::test::ProcessEventsUntil(condition, std::chrono::milliseconds(nMilliseconds));
}

// A notification area that is there and takes every operation.
class CRecordingTrayBackend : public ITrayBackend
{
public:
    bool Notify(ETrayOperation operation, std::int32_t nIcon, const std::string& strTip) override
    {
        operations.push_back(operation);
        m_nIcon = nIcon;
        m_strTip = strTip;
        return true;
    }
    bool IsAvailable() const override { return true; }

    std::vector<ETrayOperation> operations;
    std::int32_t m_nIcon = 0;
    std::string m_strTip;
};

// The desktop's language for the application that a fixture makes after it
// (as a base class listed first): LANG as given, with LC_ALL and LC_MESSAGES
// out of its way and the process's locale unchosen ("C", which the
// language lookup passes over for the environment); all restored after.
class CDesktopLocale
{
public:
    explicit CDesktopLocale(const char* pszLang)
        : m_strLocale(std::setlocale(LC_ALL, nullptr)), m_Lang{"LANG", std::string(pszLang)}
    {
        std::setlocale(LC_ALL, "C");
    }
    ~CDesktopLocale() { std::setlocale(LC_ALL, m_strLocale.c_str()); }
    CDesktopLocale(const CDesktopLocale&) = delete;
    CDesktopLocale& operator=(const CDesktopLocale&) = delete;

private:
    const std::string m_strLocale;
    platform::test::CScopedVariable m_All{"LC_ALL", std::nullopt};
    platform::test::CScopedVariable m_Messages{"LC_MESSAGES", std::nullopt};
    platform::test::CScopedVariable m_Lang;
};

class CpubenchWindow : public CPlcLineTest
{
protected:
    explicit CpubenchWindow(std::optional<tovcom::test::ELineKind> kind = std::nullopt)
        : CPlcLineTest(kind)
    {
        // No window test waits for a silent serial line: both ends of the MPI
        // adapter's line wait as long as a busy machine needs.
        m_strTimeouts = "Tov3964RAcknowledge=60000,TovBoneConfirmation=60000";
    }
    void SetUp() override
    {
        QtApp();
        platform::CTimeouts::Instance().Set("Sim3964RAcknowledge", 60'000);
        platform::CTimeouts::Instance().Set("WorkerCycle", 100);
        platform::CTimeouts::Instance().Set(kConnectPollName, 20);
        // The parameter dialog's settings.
        ::setenv("RUVI_REGISTRY_HKCU", (m_Folder.Path() / "registry.ini").c_str(), 1);
        m_Presenter.SetApp(&m_App);
        m_Presenter.SetBridge(m_pBridge.get());
        m_pBridge->SetHandlers([this](SWorkerReport& report) { m_App.OnPlcData(report); },
                               [this](const std::string& strText) { m_App.ShowError(strText); });
    }
    void TearDown() override
    {
        m_App.Shutdown();
        QCoreApplication::processEvents();
        platform::CTimeouts::Instance().Reset();
        ::unsetenv("RUVI_REGISTRY_HKCU");
        CPlcLineTest::TearDown();
    }
    // Connects to the simulated CPU at the address; adjust changes the
    // connection's parameters first (its name, ...).
    void Open(const std::string& address,
              const std::function<void(SConnectionParameters&)>& adjust = {})
    {
        StartPlcsAndServer(address);
        ASSERT_FALSE(HasFatalFailure());
        Start();
        SConnectionParameters parameters = ParametersFor(Path());
        if (adjust)
            adjust(parameters);
        CModalSteps steps;
        steps.ThenWait(); // the connect dialog
        ASSERT_TRUE(m_App.OpenConnection(parameters)) << m_Server.Log();
        ASSERT_NE(Dialog(), nullptr);
    }
    void Start(std::vector<const char*> args = {})
    {
        args.insert(args.begin(), "cpubench");
        m_App.Start(args);
    }
    CDlgCPU* Dialog() const { return m_Presenter.Dialog(); }
    template <class T> T* Control(const char* pszName) const
    {
        return Dialog()->findChild<T*>(QString::fromLatin1(pszName));
    }
    std::string Text(const char* pszName) const
    {
        return Control<QLabel>(pszName)->text().toStdString();
    }

    CQtPresenter m_Presenter;
    std::shared_ptr<CReportBridge> m_pBridge = std::make_shared<CReportBridge>(&QtApp());
    CCpubenchApp m_App{m_Presenter, m_pBridge};
};
} // namespace cpubench::test
