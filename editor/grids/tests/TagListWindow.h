/*
 * Builds the tag list in a real Qt window for the screenshot and widget tests. The constructor
 * copies the demo files into a test folder, opens TAGSERVER.ini as the global project, makes the
 * Oven device active, builds every grid with GUI_Init and keeps only the tag grid and its label
 * visible. CTagListWindow is also the list's ITagListHost, so delete-button and popup callbacks
 * land in its public fields. Type, Key and Click send real QTest events and call Settle after each
 * one, so the grid's handlers have finished before the test checks anything.
 */
#pragma once
// The tag list as the main window holds it, as real widgets: the thirteen
// grids laid out by GUI_Init, the tag list's handlers bound, a copy of the
// demo project open with the oven's tags shown, real message boxes answered by
// the modal answerer and the tag popup as a menu with its one command.

#include "editor/grids/MessageNotifier.h"
#include "editor/grids/TagList.h"
#include "editor/grids/tests/GridPanel.h"
#include "editor/grids/tests/ModalAnswerer.h"
#include "editor/grids/tests/QtTestApp.h"
#include "editor/model/Device.h"
#include "editor/model/Network.h"
#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"
#include "editor/model/Texts.h"
#include "editor/model/tests/FakeWindows.h"
#include "platform/tests/TestFolder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>
#include <string>

namespace editor::test
{
class CTagListWindow final : public ITagListHost
{
public:
    CTagListWindow()
    {
        for (const auto& entry : std::filesystem::directory_iterator(EDITOR_EXAMPLES "/demo"))
            if (entry.path().extension() != ".md")
                std::filesystem::copy_file(entry.path(), m_Folder.Path() / entry.path().filename());
        // The project path is set with a trailing "/", and the global project is replaced before
        // Refresh reads TAGSERVER.ini from the copied folder.
        Main().gszProjectPath = m_Folder.Path().string() + "/";
        Main().gOPC = std::make_shared<cOPC>();
        Main().gOPC->szFileName("TAGSERVER.ini");
        Main().gOPC->Refresh();
        // Every network is searched; if several devices are named Oven the last one found becomes
        // active, and if none is, the active network and device stay as they were.
        for (const auto& pNetwork : Main().gOPC->Networks())
            for (std::int32_t n = 1; n <= pNetwork->Devices().Count(); ++n)
                if (pNetwork->Devices().Device(n)->szDeviceName() == "Oven")
                {
                    Main().gnActNetwork = pNetwork->nID();
                    Main().gnActDevice = n;
                }
        // Messages now go through the real notifier, whose boxes the modal answerer handles; the
        // destructor points it back at the fake one.
        Main().pNotifier = &m_Notifier;

        GUI_Init(m_Panel.Grids(), m_Panel);
        SetGridHeaderTexts(m_Panel.Grids());
        // Every grid GUI_Init built is hidden first, so only the tag grid takes part in the layout
        // and gets the clicks.
        for (std::size_t i = 0; i < kGridCount; ++i)
            m_Panel.Grid(static_cast<EGrid>(i)).hide();
        Tags().show();
        Tags().SetEditOnDoubleClick(true);
        Tags().SetEvents(m_List.Events());
        (new QVBoxLayout(&m_Panel))->addWidget(&Tags());
        m_Panel.layout()->addWidget(m_Panel.lblTags);
        m_Panel.lblTags->show();
        m_pMenu = new QMenu(&m_Panel);
        m_pMenu->addAction(QString::fromStdString(GetText(65)));
        ActDevice().Tags().Show(Tags(), ActDevice().nDeviceType());

        // The panel has to be shown, activated and exposed before QTest's mouse and key events can
        // reach its widgets.
        m_Panel.resize(760, 260);
        m_Panel.show();
        QApplication::setActiveWindow(&m_Panel);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_Panel));
        Tags().setFocus();
        Settle();
    }
    ~CTagListWindow() override { Main().pNotifier = &m_Windows.notifier; }

    CFlexGrid& Tags() const { return m_Panel.Grid(EGrid::vsgTags); }
    QWidget& Window() { return m_Panel; }
    CModalAnswerer& Answerer() { return m_Answerer; }
    const std::filesystem::path& Folder() const { return m_Folder.Path(); }

    void SetDeleteButtonTag(int nTag) override { nButtonTag = nTag; }
    void SetDeleteButtonEnabled(bool bEnabled) override { bButtonEnabled = bEnabled; }
    void PopupTagMenu(int nX, int nY) override
    {
        // The row is recorded before exec, because exec blocks until the menu closes, for example
        // when a callback queued on the answerer closes it.
        popupRows.push_back(Tags().Row());
        const QPoint at(nX / 15, nY / 15);
        m_pMenu->exec(Tags().viewport()->mapToGlobal(at));
    }
    void PostTabKey() override
    {
        QApplication::postEvent(&Tags(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, {}));
    }

    // The target is looked up again on each call, so once a key opens a cell editor the next key
    // goes to whatever KeyTarget returns now.
    QWidget* Focus() { return editor::test::KeyTarget(m_Panel, Tags(), Tags().Editor()); }
    void Type(const std::string& szText)
    {
        for (const char ch : szText)
        {
            // Settling after each character lets an editor the first key opens receive the rest of
            // the text.
            QTest::keyClick(Focus(), ch);
            Settle();
        }
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(Focus(), key, modifiers);
        Settle();
    }
    QPoint CellCentre(int nRow, int nCol) const
    {
        return Tags().visualRect(Tags().model()->index(nRow, nCol)).center();
    }
    void Click(int nRow, int nCol, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(Tags().viewport(), button, modifiers, CellCentre(nRow, nCol));
        QTest::mouseRelease(Tags().viewport(), button, modifiers, CellCentre(nRow, nCol));
        Settle();
    }

    int nButtonTag = -1;
    bool bButtonEnabled = false;
    std::vector<int> popupRows;
    QMenu* m_pMenu = nullptr;

private:
    // The application is the first member, so it exists before the panel's widgets are built.
    QApplication& m_App = QtTestApp();
    CFakeWindows m_Windows;
    platform::test::CTestFolder m_Folder{"editor-taglist"};
    CMessageNotifier m_Notifier{nullptr, "Tagforge"};
    CModalAnswerer m_Answerer;
    CGridPanel m_Panel;
    // Declared last, the list is built after the panel, so the grid and label it holds already
    // exist; the constructor then binds its events to the grid.
    CTagList m_List{Tags(), *m_Panel.lblTags, *this};
};
} // namespace editor::test
