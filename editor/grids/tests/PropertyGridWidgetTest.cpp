// The project settings grid on the real grid widget with real message boxes,
// driven by QTest, on a copy of the demo project: edits reach the model, a
// refusal shows the model's message and the stored value, and Save writes
// the edits.

#include "editor/grids/FlexGrid.h"
#include "editor/grids/MessageNotifier.h"
#include "editor/grids/PropertyEditing.h"
#include "editor/grids/tests/ModalAnswerer.h"
#include "editor/grids/tests/QtTestApp.h"
#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"
#include "editor/model/Texts.h"
#include "editor/model/tests/ProjectFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace editor
{
namespace
{
using Strings = std::vector<std::string>;

// Copies the demo project into the fixture's folder and opens it. It then shows the vsgOPC grid in
// a real window and routes the model's messages to a real notifier. Each test starts with the grid
// showing the values stored in TAGSERVER.ini.
class PropertyGridWidgetTest : public test::CProjectFixture
{
protected:
    PropertyGridWidgetTest() : m_Notifier(nullptr, "Tagforge")
    {
        // This copy must come before NewProject, because NewProject is given only the file name
        // TAGSERVER.ini.
        std::filesystem::copy(EDITOR_EXAMPLES "/demo", m_Folder.Path(),
                              std::filesystem::copy_options::recursive);
        NewProject("TAGSERVER.ini");
        EXPECT_TRUE(Main().gOPC->Refresh());

        m_Window = std::make_unique<QWidget>();
        // The window owns the grid through Qt's parent link, so m_pGrid is a plain pointer that
        // dies with m_Window.
        m_pGrid = new CFlexGrid("vsgOPC", m_Window.get());
        (new QVBoxLayout(m_Window.get()))->addWidget(m_pGrid);
        // The layout supplies the row count, the fixed rows and each row's label id. The value
        // column stays empty until Show fills it in the last step.
        const SPropertyGridLayout& layout = *PropertyGridLayout(EGrid::vsgOPC);
        m_pGrid->SetRowCount(layout.nRows);
        m_pGrid->SetColCount(2);
        m_pGrid->SetFixedRows(layout.nFixedRows);
        m_pGrid->SetFixedCols(1);
        m_pGrid->SetColumnWidth(0, kLabelColumnWidth);
        m_pGrid->SetColumnWidth(1, kValueColumnWidth);
        m_pGrid->SetColumnAlignLeft(0);
        m_pGrid->SetColumnAlignLeft(1);
        m_pGrid->SetCellText(0, 0, GetText(2));
        m_pGrid->SetCellText(0, 1, GetText(3));
        for (const SGridRow& row : layout.rows)
            m_pGrid->SetCellText(row.nRow, 0, GetText(row.nLabelId));
        // The events are set before Show, so the edits made in the tests go through
        // PropertyGridEvents.
        m_pGrid->SetEvents(PropertyGridEvents(EGrid::vsgOPC, *m_pGrid));
        m_Window->resize(480, 200);
        m_Window->show();
        // The offscreen platform activates no window by itself. Without this call and the wait,
        // key clicks could reach no widget.
        QApplication::setActiveWindow(m_Window.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_Window.get()));
        // Model messages now open real boxes. The destructor puts the fake notifier back before
        // m_Notifier is destroyed, so the pointer never dangles into a finished test.
        Main().pNotifier = &m_Notifier;
        Main().gOPC->Show(*m_pGrid);
    }
    ~PropertyGridWidgetTest() override { Main().pNotifier = &m_Windows.notifier; }

    QWidget* Focus() const
    {
        return editor::test::KeyTarget(*m_Window, *m_pGrid, m_pGrid->Editor());
    }
    void Key(Qt::Key key)
    {
        // Every key is followed by Settle, so queued editor handlers have run before the next key
        // or check.
        QTest::keyClick(Focus(), key);
        test::Settle();
    }
    void Type(const std::string& szText)
    {
        // The text is sent one key at a time, so the editor's filter judges each character on its
        // own.
        for (const char ch : szText)
        {
            QTest::keyClick(Focus(), ch);
            test::Settle();
        }
    }
    void Paste(const std::string& szText)
    {
        // This puts the text on the system clipboard and presses Ctrl+V, which tests the editor's
        // paste path rather than its typing path.
        QApplication::clipboard()->setText(QString::fromStdString(szText));
        QTest::keyClick(Focus(), Qt::Key_V, Qt::ControlModifier);
        test::Settle();
    }
    // Opens the row's editor with its text selected.
    void Open(int nRow)
    {
        // Column 1 is the value column. F2 opens its editor on the selected cell.
        m_pGrid->SelectCell(nRow, 1);
        m_pGrid->setFocus();
        Key(Qt::Key_F2);
        // On failure the row number is printed, so the failing Open call can be identified.
        ASSERT_NE(m_pGrid->Editor(), nullptr) << nRow;
    }
    std::string EditorText() const
    {
        // Returns empty when the editor is closed or is not a line edit, for example a combo box.
        auto* pEdit = qobject_cast<QLineEdit*>(m_pGrid->Editor());
        return pEdit != nullptr ? pEdit->text().toStdString() : std::string();
    }
    std::string Cell(int nRow) const { return m_pGrid->CellText(nRow, 1); }

    // Members are made in declaration order, so this is declared first. The application then
    // exists before m_Notifier and before the constructor body creates widgets.
    QApplication& m_App = test::QtTestApp();
    CMessageNotifier m_Notifier;
    test::CModalAnswerer m_Answerer;
    std::unique_ptr<QWidget> m_Window;
    CFlexGrid* m_pGrid = nullptr;
};

TEST_F(PropertyGridWidgetTest, EditsReachTheProjectAndSaveWritesThem)
{
    // The opened editor's text is selected, so typing replaces the stored size instead of adding
    // to it.
    Open(2);
    Type("5000");
    Key(Qt::Key_Return);
    EXPECT_EQ(Main().gOPC->nLogFileSize(), 5000);
    EXPECT_EQ(Cell(2), "5000");

    // Only the accepted separators and Backspace reach the separator cell.
    Open(4);
    Type("a/b\\c!");
    EXPECT_EQ(EditorText(), "/\\!");
    Key(Qt::Key_Backspace);
    // Backspace first leaves /\. From the pasted x|y only | is kept, which gives /\|.
    Paste("x|y");
    EXPECT_EQ(EditorText(), "/\\|");
    for (int i = 0; i < 3; ++i)
        Key(Qt::Key_Backspace);
    Type("!");
    // The picture is taken while the editor is still open, before Return commits.
    EXPECT_TRUE(test::SaveScreenshot(m_Window->grab().toImage(), "vsgOPC-editing.png"));
    Key(Qt::Key_Return);
    EXPECT_EQ(Main().gOPC->szUsedSeparator(), "!");

    // The model's refusal in the real box; the cell shows the stored value.
    m_Answerer.PressButton(QMessageBox::Ok);
    Open(3);
    Type("11");
    Key(Qt::Key_Return);
    // The expected entry starts with the caption given to m_Notifier, followed by a bar and the
    // model's text. The refused value, 11, lies outside 0..1.
    EXPECT_EQ(m_Answerer.Seen(),
              Strings{"Tagforge|Error setting value. The valid range for this Value is: 0..1"});
    EXPECT_EQ(Cell(3), "0");

    // Save writes the project file. Only the text up to the first empty line is compared with the
    // golden file.
    ASSERT_TRUE(Main().gOPC->UpdateAll(false));
    const std::string szProject = ReadFile("TAGSERVER.ini");
    // The four characters of the \r\n\r\n that ends the first block are kept in the compared text.
    const std::string szGeneral = szProject.substr(0, szProject.find("\r\n\r\n") + 4);
    EXPECT_EQ(szGeneral, platform::test::ReadFile(EDITOR_GRIDS_FIXTURES "/golden/general.ini"));
}
} // namespace
} // namespace editor
