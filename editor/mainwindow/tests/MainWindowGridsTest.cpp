// The property grids in the real tagforge window, driven by QTest on copies
// of the demo project and of the H1 and KVZ fixture: what the user types or
// picks reaches the model, refusals come in the real message box, Save
// writes the accepted edits, and the tag server reads the saved folder.

#include "desktop/tests/PlainTextCheck.h"
#include "editor/mainwindow/tests/ProjectWindowFixture.h"
#include "editor/model/Texts.h"
#include "opcserver/tests/TagServerProcess.h"
#include "sim/SimPlc.h"

#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace editor::test
{
namespace
{
const std::string kRange = "Tagforge|Error setting value. The valid range for this Value is: ";

class MainWindowGridsTest : public CProjectWindowFixture
{
};

// The project settings grid: the typed log size, the separator row that
// takes "/", "\", "!", "|" and Backspace only, a refusal in the real box;
// after Save the tag server names Oven's tags with the saved separator.
TEST_F(MainWindowGridsTest, ProjectGridAndTheSeparatorTheTagServerUses)
{
    OpenCopy(EDITOR_EXAMPLES "/demo", "TAGSERVER.ini");
    Select();
    Open(2);
    Type("5000");
    Key(Qt::Key_Return);
    EXPECT_EQ(Main().gOPC->nLogFileSize(), 5000);
    EXPECT_EQ(Cell(2), "5000");

    Open(4);
    Type("a/b\\c!");
    EXPECT_EQ(EditorText(), "/\\!");
    Key(Qt::Key_Backspace);
    Paste("x|y");
    EXPECT_EQ(EditorText(), "/\\|");
    for (int i = 0; i < 3; ++i)
        Key(Qt::Key_Backspace);
    Type("!");
    Key(Qt::Key_Return);
    EXPECT_EQ(Main().gOPC->szUsedSeparator(), "!");
    EXPECT_EQ(Cell(4), "!");

    m_Boxes.PressButton(QMessageBox::Ok);
    Edit(3, "11");
    EXPECT_EQ(TakeBoxes(), Strings{kRange + "0..1"});
    EXPECT_EQ(Cell(3), "0");
    m_Boxes.PressButton(QMessageBox::Ok);
    Edit(2, "");
    EXPECT_EQ(TakeBoxes(), Strings{kRange + "1..10000"});
    EXPECT_EQ(Cell(2), "5000");

    Save();
    const std::string szProject = platform::test::ReadFile(Project() / "TAGSERVER.ini");
    EXPECT_EQ(szProject.substr(0, szProject.find("\r\n\r\n") + 4),
              platform::test::ReadFile(EDITOR_GRIDS_FIXTURES "/golden/general.ini"));

    tagserver::test::CTagServerProcess server(m_Folder.Path() / "server");
    for (const auto& entry : fs::directory_iterator(Project()))
        fs::copy_file(entry.path(), server.IniFolder() / entry.path().filename());
    ASSERT_TRUE(server.StartDebug()) << server.Output();
    Strings lines;
    ASSERT_EQ(tagserver::test::RunOpcClient("browse Oven", lines), 0);
    Strings items;
    for (const std::string& line : lines)
    {
        const std::size_t nTab = line.find('\t');
        items.push_back(line.substr(nTab + 1, line.find('\t', nTab + 1) - nTab - 1));
    }
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items,
              (Strings{"Oven!Batches", "Oven!Heating", "Oven!Setpoint", "Oven!Temperature"}));
    EXPECT_EQ(server.Stop(), 0);
}

// The MPI, ISO-on-TCP and fetch/write grids of the demo: picks from the
// lists, the model's refusals and the grid's own check in the real box;
// Save writes exactly the accepted edits, which the tag server loads.
TEST_F(MainWindowGridsTest, MpiIsoAndRwGridsAndTheSavedFolderInTheTagServer)
{
    OpenCopy(EDITOR_EXAMPLES "/demo", "TAGSERVER.ini");
    Select(kMixing);
    Choose(3, "57600");
    EXPECT_EQ(ActNetwork().nMPI_Baudrate(), 57600);
    Edit(6, "30");
    EXPECT_EQ(ActNetwork().nMPI_OwnMPINo(), 30);
    Choose(5, "15", QMessageBox::Ok);
    EXPECT_EQ(TakeBoxes(), Strings{"Tagforge|" + GetText(236)});
    Choose(5, "31");
    EXPECT_EQ(Cell(5), "31");
    m_Boxes.PressButton(QMessageBox::Ok);
    Edit(4, "0");
    EXPECT_EQ(TakeBoxes(), Strings{kRange + ">=1"});
    EXPECT_EQ(Cell(4), "9");

    // Mixer: above the highest number the grid's own message; its own
    // number confirmed unchanged passes without one.
    Select(kMixing, 1);
    m_Boxes.PressButton(QMessageBox::Ok);
    Edit(2, "32");
    EXPECT_EQ(TakeBoxes(), Strings{kRange + "0 <= x <= 31"});
    EXPECT_EQ(Cell(2), "2");
    Edit(2, "2");
    EXPECT_EQ(TakeBoxes(), Strings{});

    Select(kCell, 1);
    Edit(2, "3");
    Choose(8, "960");
    EXPECT_EQ(Device().nTCPISO_SlotNo(), 3);
    EXPECT_EQ(Device().nTCPISO_MaxPDUSize(), 960);
    m_Boxes.PressButton(QMessageBox::Ok);
    Edit(7, "");
    EXPECT_EQ(TakeBoxes(), Strings{"Tagforge|Runtime error 13 in procedure "
                                   "frmOPC.vsgTCPISODVC_AfterEdit : Type mismatch"});
    EXPECT_EQ(Cell(7), "");
    m_Boxes.PressButton(QMessageBox::Ok);
    Edit(3, "");
    EXPECT_EQ(TakeBoxes(), Strings{kRange + "non-empty string"});
    EXPECT_EQ(Cell(3), "");
    // No station has this address: refused, the device keeps its own.
    m_Boxes.PressButton(QMessageBox::Ok);
    Edit(3, "300.1.1.1");
    EXPECT_EQ(TakeBoxes(), Strings{"Tagforge|" + GetText(232)});
    EXPECT_EQ(Device().szTCPISO_RemoteIP(), "127.0.0.3");
    Select(kCell, 1);
    EXPECT_EQ(Cell(3), "127.0.0.3");
    EXPECT_EQ(Cell(7), "0");

    Select(kPressLine, 1);
    m_Boxes.PressButton(QMessageBox::Ok);
    Edit(5, "not an address");
    EXPECT_EQ(TakeBoxes(), Strings{"Tagforge|" + GetText(232)});
    EXPECT_EQ(Device().szTCPRW_RemoteIP(), "127.0.0.2");
    m_Boxes.PressButton(QMessageBox::Ok);
    Edit(10, "201");
    EXPECT_EQ(TakeBoxes(), Strings{kRange + "0 .. 200"});
    Edit(10, "50");
    EXPECT_EQ(Device().nTCPRW_MaxGapSize(), 50);
    m_Boxes.PressButton(QMessageBox::Ok);
    Edit(6, "2001");
    EXPECT_EQ(TakeBoxes(), Strings{"Tagforge|" + GetText(235)});
    EXPECT_EQ(Cell(6), "2000");

    Save();
    ExpectSavedAsGolden("Mixing.ini", "Mixing.ini");
    ExpectSavedAsGolden("Cell.ini", "Cell.ini");
    ExpectSavedAsGolden("PressLine.ini", "PressLine.ini");

    tagserver::test::CTagServerProcess server(m_Folder.Path() / "server");
    for (const auto& entry : fs::directory_iterator(Project()))
        fs::copy_file(entry.path(), server.IniFolder() / entry.path().filename());
    ASSERT_TRUE(server.StartDebug()) << server.Output();
    EXPECT_EQ(server.Stop(), 0);
    // The edits as the server took them; its only errors are the stations
    // that no PLC answers here.
    const std::string szLog = server.Log();
    tagserver::test::ExpectInOrder(szLog,
                                   {"Station Oven uses Remote-IP-Address 127.0.0.3:10102 with Slot-No 3",
                                    "Station Press uses TCP/IP-Address 127.0.0.2",
                                    "Bus Mixing uses ComPort 9, "
                                    "Baudrate 57600, MaxMPISlaveNo 31, OwnMPISLaveNo 30",
                                    "Station Mixer uses MPISlaveNo 2"});
    std::istringstream lines(szLog);
    for (std::string szLine; std::getline(lines, szLine);)
        if (szLine.starts_with("-E-"))
        {
            EXPECT_NE(szLine.find("Communication error on"), std::string::npos) << szLine;
        }
}

// Two tags typed into Oven's list, each key sent right after the one before
// as a fast typist's keys arrive: one tag moving on with Tab, one with a
// single Enter (or line feed) after each cell. Every key stays in the cell
// it was typed into, the moves pass over the hidden columns, and after the
// comment the typing goes on in the empty row.
TEST_F(MainWindowGridsTest, TwoTagsTypedWithTabAndWithEnter)
{
    CMainWindow& window = OpenCopy(EDITOR_EXAMPLES "/demo", "TAGSERVER.ini");
    Select(kCell, 1);
    CFlexGrid& tags = window.Grid(EGrid::vsgTags);
    ASSERT_EQ(tags.RowCount(), 6);
    ASSERT_TRUE(tags.isColumnHidden(4) && tags.isColumnHidden(7) && !tags.isColumnHidden(8));
    QTest::mouseClick(tags.viewport(), Qt::LeftButton, {},
                      tags.visualRect(tags.model()->index(5, 1)).center());
    Settle();
    m_pGrid = &tags;
    // "\t" Tab, "\r" Enter, "\n" a line feed (what some tools type for a new line).
    const auto typeFast = [&](const std::string& szKeys)
    {
        for (const char ch : szKeys)
        {
            QWidget* pFocus = Focus();
            if (ch == '\t' || ch == '\r')
                QTest::keyClick(pFocus, ch == '\t' ? Qt::Key_Tab : Qt::Key_Return);
            else if (ch == '\n')
                QTest::sendKeyEvent(QTest::Click, pFocus, Qt::Key_unknown, QStringLiteral("\n"),
                                    Qt::NoModifier);
            else
                QTest::keyClick(pFocus, ch);
        }
        Settle();
    };
    typeFast("Tx\tMW20\tRW\t12\tfirst\t");
    EXPECT_EQ(tags.Row(), 6);
    EXPECT_EQ(tags.Col(), 1);
    typeFast("Ty\rmw22\nro\r5\nsecond\r");
    EXPECT_EQ(tags.Row(), 7);
    EXPECT_EQ(tags.Col(), 1);
    EXPECT_EQ(TakeBoxes(), Strings{});

    const auto row = [&](int nRow)
    {
        std::string szRow;
        for (int nCol = 0; nCol < tags.ColCount(); ++nCol)
            szRow += (nCol > 0 ? "|" : "") + tags.CellText(nRow, nCol);
        return szRow;
    };
    EXPECT_EQ(row(5), "Tx|Tx|MW20|RW|||||12|first");
    EXPECT_EQ(row(6), "Ty|Ty|MW22|RO|||||5|second");
    EXPECT_EQ(row(7), "|||||||||");
    Save();
    EXPECT_EQ(platform::test::ReadFile(Project() / "Oven.csv"),
              "Temperature;DB20,REAL0;RO\r\nSetpoint;DB20,REAL4;RW\r\nHeating;DB20,X8.0;RO\r\n"
              "Batches;MW10;RO\r\nTx;MW20;RW;TST=12;CMT=first\r\nTy;MW22;RO;TST=5;CMT=second\r\n");
}

// An address typed with blanks around it over Batches' address in Oven's
// list is checked without them and stored as checked, in the case typed: the
// saved line is the one the tag server's parser takes, and it serves the tag
// from a simulated CPU.
TEST_F(MainWindowGridsTest, AnAddressTypedWithBlanksIsSavedAsCheckedAndServed)
{
    sim::SSimPlcSettings settings;
    settings.iso.sAddress = "127.0.0.158";
    settings.iso.uPort = 10102; // the demo project's ISOonTCPPort
    sim::CSimPlc plc(settings);
    ASSERT_EQ(plc.Start(), 0);
    plc.Cpu().Poke(sim::EArea::Flags, 0, 10, sim::ByteVector{0x01, 0x2C});

    CMainWindow& window = OpenCopy(EDITOR_EXAMPLES "/demo", "TAGSERVER.ini");
    Select(kCell, 1);
    Edit(3, "127.0.0.158");
    CFlexGrid& tags = window.Grid(EGrid::vsgTags);
    ASSERT_EQ(tags.CellText(4, 1), "Batches");
    m_pGrid = &tags;
    tags.SelectCell(4, 2);
    tags.setFocus();
    Key(Qt::Key_F2);
    Key(Qt::Key_Backspace);
    Type(" mw10 ");
    Key(Qt::Key_Return);
    EXPECT_EQ(TakeBoxes(), Strings{});
    EXPECT_EQ(tags.CellText(4, 2), "mw10");
    Save();
    EXPECT_NE(platform::test::ReadFile(Project() / "Oven.csv").find("\r\nBatches;mw10;RO\r\n"),
              std::string::npos)
        << platform::test::ReadFile(Project() / "Oven.csv");

    tagserver::test::CTagServerProcess server(m_Folder.Path() / "server");
    for (const auto& entry : fs::directory_iterator(Project()))
        fs::copy_file(entry.path(), server.IniFolder() / entry.path().filename());
    ASSERT_TRUE(server.StartDebug()) << server.Output();
    {
        tagserver::test::COpcClientWatch watch({"Oven/Batches"});
        EXPECT_TRUE(watch.WaitForValue("Oven/Batches", "0x00C0", "300")) << watch.Seen();
    }
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_EQ(server.Log().find("Syntaxerror"), std::string::npos) << server.Log();
}

// The row a user sees at the top of a grid, by what lies there: 0 for the
// header, else the first row of the cells that scroll.
int TopShownRow(CFlexGrid& grid)
{
    const QPoint top(grid.width() / 2, grid.frameWidth() + 2);
    const QWidget* pChild = grid.childAt(top);
    if (pChild == grid.CellPlace(0, 1).pWidget && pChild != grid.viewport())
        return 0;
    if (pChild == grid.viewport())
        return grid.rowAt(grid.viewport()->mapFrom(&grid, top).y());
    return -1;
}

// A double-click where the header shows, as the user gives it.
void DoubleClickTop(CFlexGrid& grid, int nCol)
{
    const auto [pWidget, rect] = grid.CellPlace(0, nCol);
    QTest::mouseDClick(pWidget, Qt::LeftButton, {}, rect.center());
    Settle();
}

// Page Down, the wheel and a header sort in a list of 200 tags, and Page
// Down in a device grid too short for its rows: the header stays at the
// top, and a double-click on it still sorts.
TEST_F(MainWindowGridsTest, TheHeaderStaysWhenTheRowsScroll)
{
    const fs::path source = m_Folder.Path() / "many";
    fs::copy(EDITOR_EXAMPLES "/demo", source);
    {
        std::ofstream oven(source / "Oven.csv", std::ios::app | std::ios::binary);
        for (int n = 199; n >= 0; --n)
            oven << "T" << std::setw(3) << std::setfill('0') << n << ";MW" << 2 * n << ";RO\r\n";
    }
    // The device grid above the tags as short as the splitter lets it be.
    m_Settings.SaveSetting(kSettingsApp, "Settings", "SplitVert", "2000");
    CMainWindow& window = OpenCopy(source, "TAGSERVER.ini");
    CFlexGrid& device = Select(kCell, 1);
    CFlexGrid& tags = window.Grid(EGrid::vsgTags);
    ASSERT_EQ(tags.RowCount(), 206);
    m_pGrid = &tags;
    tags.SelectCell(1, 1);
    tags.setFocus();
    for (int n = 0; n < 3; ++n)
        Key(Qt::Key_PageDown);
    EXPECT_GT(tags.TopRow(), 20);
    EXPECT_EQ(TopShownRow(tags), 0);

    const QPoint middle = tags.viewport()->rect().center();
    QWheelEvent wheel(middle, tags.viewport()->mapToGlobal(middle), QPoint(), QPoint(0, -120 * 3),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    const int nTopBefore = tags.TopRow();
    QApplication::sendEvent(tags.viewport(), &wheel);
    Settle();
    EXPECT_GT(tags.TopRow(), nTopBefore);
    EXPECT_EQ(TopShownRow(tags), 0);

    // Sorted by name: "T000" first, the header above it.
    DoubleClickTop(tags, 1);
    EXPECT_EQ(tags.CellText(1, 1), "Batches");
    EXPECT_EQ(tags.CellText(4, 1), "T000");
    EXPECT_EQ(tags.TopRow(), 1);
    EXPECT_EQ(TopShownRow(tags), 0);
    Key(Qt::Key_PageDown);
    EXPECT_EQ(TopShownRow(tags), 0);
    DoubleClickTop(tags, 2);
    EXPECT_EQ(tags.CellText(1, 2), "DB20,REAL0");
    EXPECT_EQ(tags.CellText(tags.RowCount() - 1, 1), "");

    // The device grid, too short for its rows: its two fixed rows stay.
    ASSERT_GT(device.verticalScrollBar()->maximum(), 0);
    device.SelectCell(2, 1);
    device.setFocus();
    m_pGrid = &device;
    Key(Qt::Key_PageDown);
    EXPECT_GT(device.TopRow(), 2);
    EXPECT_EQ(TopShownRow(device), 0);
    EXPECT_EQ(device.CellPlace(1, 1).pWidget, device.CellPlace(0, 1).pWidget)
        << "the tag file row is fixed as well";
}

// One rule for station names on both sides. A project whose Cell network
// holds a station of each name is opened in the editor, a tag is typed into
// each station whose name the editor takes, and the project is saved; the
// tag server loads those stations with their tags and refuses the others,
// which the editor named in its load warnings.
TEST_F(MainWindowGridsTest, OneNameRuleForTheEditorAndTheTagServer)
{
    const struct
    {
        std::string szName;
        bool bTaken;
    } names[] = {{"Line..2", true}, {"A\\B", true}, {"Bell\x07", false}, {"Up/Down", false}};
    const fs::path source = m_Folder.Path() / "names";
    fs::copy(EDITOR_EXAMPLES "/demo", source);
    {
        std::ofstream cell(source / "Cell.ini", std::ios::app | std::ios::binary);
        int n = 0;
        for (const auto& name : names)
        {
            const std::string szFile = "Names" + std::to_string(++n) + ".csv";
            cell << "[" << name.szName << "]\r\nPLCType=S7\r\nSlotNo=2\r\n"
                 << "RemoteIPAddress=127.0.0.3\r\nVariables=" << szFile
                 << "\r\nDynamicTags=OFF\r\nCyclicTime=100\r\nSimulation=ON\r\n"
                 << "PingEnabled=0\r\nMaxPDUSize=480\r\n\r\n";
            std::ofstream(source / szFile, std::ios::binary) << "Level;MW10;RO\r\n";
        }
    }
    CMainWindow& window = OpenCopy(source, "TAGSERVER.ini");
    Strings warned;
    for (const auto& pWarning : Main().gLoadWarnings())
        warned.push_back(pWarning->szText());
    EXPECT_EQ(warned, (Strings{GetText(224) + " (Bell\x07)", GetText(224) + " (Up/Down)"}));

    CFlexGrid& tags = window.Grid(EGrid::vsgTags);
    for (int nDevice : {4, 5})
    {
        Select(kCell, nDevice);
        m_pGrid = &tags;
        QTest::mouseClick(tags.viewport(), Qt::LeftButton, {},
                          tags.visualRect(tags.model()->index(2, 1)).center());
        Settle();
        for (const char ch : std::string("Typed\rMW12\rRW\r"))
        {
            if (ch == '\r')
                QTest::keyClick(Focus(), Qt::Key_Return);
            else
                QTest::keyClick(Focus(), ch);
        }
        Settle();
        EXPECT_NE(Device().Tags().Tag("Typed"), nullptr) << nDevice;
    }
    Save();

    tagserver::test::CTagServerProcess server(m_Folder.Path() / "server");
    for (const auto& entry : fs::directory_iterator(Project()))
        fs::copy_file(entry.path(), server.IniFolder() / entry.path().filename());
    ASSERT_TRUE(server.StartDebug()) << server.Output();
    for (const auto& name : names)
    {
        Strings lines;
        const int nExit = tagserver::test::RunOpcClient("browse '" + name.szName + "'", lines);
        Strings items;
        for (const std::string& line : lines)
        {
            const std::size_t nTab = line.find('\t');
            items.push_back(line.substr(nTab + 1, line.find('\t', nTab + 1) - nTab - 1));
        }
        std::sort(items.begin(), items.end());
        EXPECT_EQ(nExit, 0) << name.szName;
        const Strings expected =
            name.bTaken ? Strings{name.szName + "/Level", name.szName + "/Typed"} : Strings{};
        EXPECT_EQ(items, expected) << name.szName;
    }
    EXPECT_EQ(server.Stop(), 0);
    const std::string szLog = server.Log();
    for (const char* pszRefused : {"Bell\\x07", "Up/Down"})
        EXPECT_NE(szLog.find(std::string("The Station ") + pszRefused + " in File "),
                  std::string::npos)
            << pszRefused;
}

// Names and comments as users give them show as typed: a station and a tag
// named like markup and a comment that is an image named after a FIFO in
// the working folder (which nothing opens), in the tags label and in the
// question before the station is deleted.
TEST_F(MainWindowGridsTest, NamesAndCommentsThatLookLikeMarkupShowAsTyped)
{
    const std::string szName = "<b>x<_b>";
    const fs::path source = m_Folder.Path() / "markup";
    fs::copy(EDITOR_EXAMPLES "/demo", source);
    std::ofstream(source / "Cell.ini", std::ios::app | std::ios::binary)
        << "[" << szName << "]\r\nPLCType=S7\r\nSlotNo=2\r\nRemoteIPAddress=127.0.0.3\r\n"
        << "Variables=Markup.csv\r\nDynamicTags=OFF\r\nCyclicTime=100\r\nSimulation=ON\r\n"
        << "PingEnabled=0\r\nMaxPDUSize=480\r\n\r\n";
    std::ofstream(source / "Markup.csv", std::ios::binary)
        << szName << ";MW10;RO;CMT=<img src=p>\r\n";
    CMainWindow& window = OpenCopy(source, "TAGSERVER.ini");
    EXPECT_EQ(Main().gLoadWarnings().Count(), 0);
    const desktop::test::CFifoTrap trap(m_Folder.Path(), "p");

    Select(kCell, 4);
    ASSERT_EQ(Device().szDeviceName(), szName);
    CFlexGrid& tags = window.Grid(EGrid::vsgTags);
    const struct
    {
        int nCol;
        std::string szShown;
    } cells[] = {{1, szName}, {2, "MW10"}, {9, "<img src=p>"}};
    for (const auto& cell : cells)
    {
        QTest::mouseClick(tags.viewport(), Qt::LeftButton, {},
                          tags.visualRect(tags.model()->index(1, cell.nCol)).center());
        Settle();
        EXPECT_EQ(desktop::test::ShownText(window.TagsLabel()).toStdString(), cell.szShown)
            << cell.nCol;
    }

    Select(kCell, 4);
    std::string szQuestion;
    m_Boxes.Queue(
        [&](QWidget* pBox)
        {
            szQuestion = desktop::test::ShownText(
                             *pBox->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                             .toStdString();
            qobject_cast<QMessageBox*>(pBox)->button(QMessageBox::No)->click();
        });
    window.Action(EMenu::mnuEdit, 4).trigger();
    Settle();
    EXPECT_EQ(szQuestion, GetText(23) + " (" + szName + ")");
    EXPECT_EQ(Main().gOPC->Networks().Network(kCell)->Devices().Count(), 4);
    EXPECT_EQ(trap.Opens(), 0);
}

// A refusal names what it refuses as typed: a network renamed to the name
// of another, which is an image named after a FIFO in the working folder,
// gets text 210 with that name in the OK box, and nothing opens the FIFO.
TEST_F(MainWindowGridsTest, ARefusalShowsTheNameAsTyped)
{
    const std::string szName = "<img src=p>";
    const fs::path source = m_Folder.Path() / "markup";
    fs::copy(EDITOR_EXAMPLES "/demo", source);
    std::string szRoot = platform::test::ReadFile(source / "TAGSERVER.ini");
    szRoot.replace(szRoot.find("[PressLine]"), 11, "[" + szName + "]");
    std::ofstream(source / "TAGSERVER.ini", std::ios::binary) << szRoot;
    CMainWindow& window = OpenCopy(source, "TAGSERVER.ini");
    ASSERT_EQ(Main().gOPC->Networks().Network(kPressLine)->szNetworkName(), szName);
    const desktop::test::CFifoTrap trap(m_Folder.Path(), "p");

    Select(kMixing);
    std::string szMessage;
    m_Boxes.Queue(
        [&](QWidget* pBox)
        {
            szMessage = desktop::test::ShownText(
                            *pBox->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                            .toStdString();
            qobject_cast<QMessageBox*>(pBox)->button(QMessageBox::Ok)->click();
        });
    CProjectTree& tree = window.Tree();
    QTest::keyClick(&tree, Qt::Key_F2);
    auto* pEditor = tree.findChild<QLineEdit*>();
    ASSERT_NE(pEditor, nullptr);
    pEditor->selectAll();
    QTest::keyClicks(pEditor, QString::fromStdString(szName));
    QTest::keyClick(pEditor, Qt::Key_Return);
    Settle();
    EXPECT_EQ(m_Boxes.Pending(), 0u);
    EXPECT_EQ(szMessage, GetText(210) + " (" + szName + ")");
    EXPECT_EQ(Main().gOPC->Networks().Network(kMixing)->szNetworkName(), "Mixing");
    EXPECT_EQ(trap.Opens(), 0);
}

// The H1 and KVZ grids of the fixture: the keys each row lets through, the
// PLC type list, the KVZ addresses and ports; the KVZ station's tag list
// shows the hysteresis columns, the H1 station's does not.
TEST_F(MainWindowGridsTest, H1AndKvzGrids)
{
    OpenCopy(EDITOR_GRIDS_FIXTURES "/h1kvz", "Tagserver.ini");
    Select(kFurnace);
    Edit(3, "1-2-3");
    EXPECT_EQ(Cell(3), "123");
    Edit(4, "1-2-3");
    EXPECT_EQ(Cell(4), "1-2-3");

    Select(kFurnace, 1);
    Open(3);
    Type("ab.-12");
    EXPECT_EQ(EditorText(), "12");
    Key(Qt::Key_Return);
    Open(4);
    Paste("x.-9");
    EXPECT_EQ(EditorText(), "9");
    Key(Qt::Key_Return);
    Choose(2, "RUVI IEC1131");
    EXPECT_EQ(Device().nH1_PLCType(), 3);
    EXPECT_EQ(Device().szH1_LocalTSAP(), "12");
    EXPECT_EQ(Device().szH1_RemoteTSAP(), "9");
    const CFlexGrid& tags = m_pWindow->Grid(EGrid::vsgTags);
    EXPECT_TRUE(tags.isColumnHidden(4));
    EXPECT_TRUE(tags.isColumnHidden(5));

    Select(kYard, 1);
    Open(5);
    Type("192 .168:.0. 10");
    EXPECT_EQ(EditorText(), "192.168.0.10");
    Key(Qt::Key_Return);
    EXPECT_EQ(Device().szTCPKVZ_RemoteIP(), "192.168.0.10");
    m_Boxes.PressButton(QMessageBox::Ok);
    Edit(5, "0.0.0.0");
    EXPECT_EQ(TakeBoxes(), Strings{"Tagforge|" + GetText(232)});
    EXPECT_EQ(Cell(5), "192.168.0.10");
    m_Boxes.PressButton(QMessageBox::Ok);
    Edit(3, "65536");
    EXPECT_EQ(TakeBoxes(), Strings{kRange + "0 .. 65535"});
    EXPECT_EQ(Cell(3), "5000");
    Edit(3, "5000");
    EXPECT_EQ(TakeBoxes(), Strings{});
    EXPECT_FALSE(tags.isColumnHidden(4));
    EXPECT_FALSE(tags.isColumnHidden(5));
    EXPECT_EQ(tags.CellText(0, 4), GetText(116));
    EXPECT_EQ(tags.CellText(1, 4), "1");
    EXPECT_EQ(tags.CellText(1, 5), "9");

    Save();
    ExpectSavedAsGolden("Furnace.ini", "Furnace.ini");
    ExpectSavedAsGolden("Yard.ini", "Yard.ini");
}

// The splitters beside a device grid and its tag list: any button drags the
// tag splitter's bar alone, between 2000 twips and the outer height - 2000;
// the release lays out; the tree handle takes the tree's height of the
// layout before.
TEST_F(MainWindowGridsTest, SplittersBesideADeviceAndItsTags)
{
    m_Settings.SaveSetting(kSettingsApp, "Settings", "SplitVert", "2000");
    CMainWindow& window = OpenCopy(EDITOR_EXAMPLES "/demo", "TAGSERVER.ini");
    CFlexGrid& device = Select(kCell, 1);
    const CFlexGrid& tags = window.Grid(EGrid::vsgTags);
    ASSERT_TRUE(tags.isVisible());
    QWidget& handle = window.SplitterHandle(false);
    QWidget& bar = window.SplitterBar(false);
    const QRect tagsBefore = tags.geometry();
    EXPECT_EQ(handle.y(), 133);
    QTest::mousePress(&handle, Qt::MiddleButton, {}, QPoint(400, 2));
    QTest::mouseMove(&handle, QPoint(400, -100));
    EXPECT_EQ(bar.y(), 133) << "stops at 2000 twips";
    QTest::mouseMove(&handle, QPoint(400, 500));
    EXPECT_EQ(bar.y(), 467) << "stops at the outer height - 2000 (7000 twips)";
    QTest::mouseMove(&handle, QPoint(400, 150));
    EXPECT_EQ(bar.y(), 283);
    EXPECT_EQ(tags.geometry(), tagsBefore) << "only the bar moves";
    QTest::mouseRelease(&handle, Qt::MiddleButton, {}, QPoint(400, 150));
    EXPECT_FALSE(bar.isVisible());
    EXPECT_EQ(window.SplitVert(), 283 * 15);
    EXPECT_EQ(device.geometry().bottom() + 1, 283);
    EXPECT_EQ(tags.y(), 287) << "right under the bar";

    // A taller window: the tree grows, its handle keeps the height it had.
    QWidget& treeHandle = window.SplitterHandle(true);
    const int nTreeHeight = window.Tree().height();
    EXPECT_EQ(treeHandle.height(), nTreeHeight);
    window.Move({0, 0, 12000, 10500});
    Settle();
    EXPECT_EQ(window.Tree().height(), nTreeHeight + 100);
    EXPECT_EQ(treeHandle.height(), nTreeHeight);
    QTest::mousePress(&treeHandle, Qt::LeftButton, {}, QPoint(2, 10));
    QTest::mouseRelease(&treeHandle, Qt::LeftButton, {}, QPoint(2, 10));
    EXPECT_EQ(treeHandle.height(), nTreeHeight + 100) << "caught up with the next layout";
    EXPECT_EQ(tags.geometry().bottom(), tagsBefore.bottom() + 100);
}

// What a grid cuts: "column:text (needed in width)" of each cell that is
// wider than its column (the last column, which widens to its texts, aside).
Strings CutCells(const CFlexGrid& grid)
{
    Strings cut;
    for (int nCol = 0; nCol + 1 < grid.ColCount(); ++nCol)
    {
        if (grid.isColumnHidden(nCol))
            continue;
        for (int nRow = 0; nRow < grid.RowCount(); ++nRow)
        {
            const QModelIndex index = grid.model()->index(nRow, nCol);
            QStyleOptionViewItem option;
            option.initFrom(&grid);
            option.font = grid.font();
            const int nNeeded = grid.itemDelegate()->sizeHint(option, index).width();
            if (nNeeded > grid.columnWidth(nCol))
                cut.push_back(std::to_string(nCol) + ":" + grid.CellText(nRow, nCol) + " (" +
                              std::to_string(nNeeded) + " in " +
                              std::to_string(grid.columnWidth(nCol)) + ")");
        }
    }
    return cut;
}

// At 8 and 12 points (each from a start with that size), in German and
// English, on the demo and on the H1 and KVZ fixture: no header, row label or
// address is cut, no tree label either; on a 1366x768 screen the devices'
// whole grids show at the default size and maximised.
TEST_F(MainWindowGridsTest, NothingIsCutAtEitherSizeInEitherLanguage)
{
    const std::pair<const char*, const char*> projects[] = {
        {EDITOR_EXAMPLES "/demo", "TAGSERVER.ini"},
        {EDITOR_GRIDS_FIXTURES "/h1kvz", "Tagserver.ini"}};
    const std::pair<int, const char*> windows[] = {{0, "default"}, {1, "maximised"}};
    for (const int nPoints : {8, 12})
        for (const auto& [pszProject, pszRoot] : projects)
        {
            fs::remove_all(Project());
            m_Settings.SaveSetting(kSettingsApp, "Settings", "Fontsize", std::to_string(nPoints));
            CMainWindow& window = OpenCopy(pszProject, pszRoot);
            for (const int nLanguage : {1, 2})
            {
                window.Action(EMenu::mnuLanguage, nLanguage).trigger();
                Settle();
                const std::string szCase = std::to_string(nPoints) + " pt, language " +
                                           std::to_string(nLanguage) + ", " + pszRoot;
                CProjectTree& tree = window.Tree();
                tree.expandAll();
                Settle();
                EXPECT_LE(static_cast<const QAbstractItemView&>(tree).sizeHintForColumn(0),
                          tree.viewport()->width())
                    << szCase;
                const cNetworks& networks = Main().gOPC->Networks();
                for (int nNetwork = 1; nNetwork <= networks.Count(); ++nNetwork)
                {
                    EXPECT_EQ(CutCells(Select(nNetwork)), Strings{}) << szCase;
                    const int nDevices = networks.Network(nNetwork)->Devices().Count();
                    for (int nDevice = 1; nDevice <= nDevices; ++nDevice)
                    {
                        CFlexGrid& device = Select(nNetwork, nDevice);
                        EXPECT_EQ(CutCells(device), Strings{}) << szCase << " " << nDevice;
                        EXPECT_EQ(CutCells(window.Grid(EGrid::vsgTags)), Strings{})
                            << szCase << " " << nDevice;
                        for (const auto& [nMaximised, pszWindow] : windows)
                        {
                            // The default outer size; a maximised one on 1366x768 under a
                            // panel of 30 pixels.
                            window.Move(nMaximised != 0 ? SWindowRect{0, 0, 1366 * 15, 738 * 15}
                                                        : SWindowRect{500, 500, 12000, 10000});
                            Settle();
                            const int nLast = device.RowCount() - 1;
                            EXPECT_LE(device.rowViewportPosition(nLast) + device.rowHeight(nLast),
                                      device.viewport()->height())
                                << szCase << " " << nDevice << " " << pszWindow;
                        }
                    }
                }
                EXPECT_EQ(CutCells(Select()), Strings{}) << szCase;
            }
        }
}
} // namespace
} // namespace editor::test
