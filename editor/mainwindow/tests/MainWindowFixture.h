#pragma once
// The tagforge window offscreen with the real libraries, the shipped
// language list and settings in registry files of the test's own folder;
// message boxes that no test expects are closed and recorded.

#include "desktop/QtTranslations.h"
#include "editor/grids/tests/ModalAnswerer.h"
#include "editor/grids/tests/QtTestApp.h"
#include "editor/mainwindow/LibraryBinding.h"
#include "editor/mainwindow/MainWindow.h"
#include "editor/mainwindow/Settings.h"
#include "editor/model/ProgramState.h"
#include "platform/ProgramFolder.h"
#include "platform/tests/TestFolder.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace editor::test
{
class CRecordingExit final : public IProgramExit
{
public:
    void End() override { ++nEnds; }
    int nEnds = 0;
};

class CMainWindowFixture : public ::testing::Test
{
protected:
    CMainWindowFixture()
    {
        ResetMain();
        ::setenv("RUVI_REGISTRY_HKCU", (m_Folder.Path() / "hkcu.ini").c_str(), 1);
        ::setenv("RUVI_REGISTRY_HKLM", (m_Folder.Path() / "hklm.ini").c_str(), 1);
        std::filesystem::copy_file(TAGFORGE_INI, m_Folder.Path() / "Tagforge.INI");
    }
    ~CMainWindowFixture() override
    {
        m_pWindow.reset();
        ResetMain();
        // Qt's own texts in English again for the next case.
        desktop::InstallQtTranslations(9);
        ::unsetenv("RUVI_REGISTRY_HKCU");
        ::unsetenv("RUVI_REGISTRY_HKLM");
    }

    CMainWindow& Start(std::vector<std::string> args = {})
    {
        m_pWindow.reset();
        ResetMain();
        m_pWindow = StartTagforge(args, m_Libraries, m_Settings, m_Exit, m_Folder.Path());
        EXPECT_NE(m_pWindow, nullptr);
        return *m_pWindow;
    }
    void Close()
    {
        m_pWindow->close();
        Settle();
    }
    // The next frmCreate: the name typed, the network type chosen (none for a
    // PLC) and OK.
    void CreateNamed(const QString& szName, int nType = -1)
    {
        m_Boxes.Queue(
            [szName, nType](QWidget* pWindow)
            {
                auto* pName = pWindow->findChild<QLineEdit*>(QStringLiteral("txtName"));
                auto* pOk = pWindow->findChild<QPushButton*>(QStringLiteral("cmdAction0"));
                ASSERT_TRUE(pName != nullptr && pOk != nullptr);
                QTest::keyClicks(pName, szName);
                if (nType >= 0)
                {
                    auto* pType =
                        pWindow->findChild<QAbstractButton*>(QStringLiteral("rbType%1").arg(nType));
                    ASSERT_NE(pType, nullptr) << nType;
                    pType->click();
                }
                pOk->click();
                // A name it refuses keeps it open: closed, so the test goes on.
                if (pWindow->isVisible())
                {
                    ADD_FAILURE() << "frmCreate kept " << szName.toStdString();
                    pWindow->close();
                }
            });
    }

    QApplication& m_App = QtTestApp();
    platform::test::CTestFolder m_Folder{"editor-mainwindow"};
    CLibraryBinding m_Libraries{platform::GetExecutableFolder()};
    CRegistrySettings m_Settings;
    CRecordingExit m_Exit;
    CModalAnswerer m_Boxes;
    std::unique_ptr<CMainWindow> m_pWindow;
};
} // namespace editor::test
