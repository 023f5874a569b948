#pragma once
// The tagforge window with a copy of a project open: its objects shown by a
// click on their node in the tree, their grids driven by QTest (F2, typed and
// pasted text, picks from a cell's list), the boxes on the way recorded.

#include "editor/grids/FlexGrid.h"
#include "editor/grids/tests/FixtureNetworks.h"
#include "editor/mainwindow/tests/MainWindowFixture.h"
#include "editor/model/Device.h"
#include "editor/model/Network.h"
#include "editor/model/Project.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace editor::test
{
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class CProjectWindowFixture : public CMainWindowFixture
{
protected:
    fs::path Project() const { return m_Folder.Path() / "project"; }

    // The window with a copy of the project opened as File > Open opens it
    // (a question about load warnings answered No).
    CMainWindow& OpenCopy(const fs::path& source, const std::string& szFileName)
    {
        CMainWindow& window = Start();
        window.Move({0, 0, 12000, 9000});
        fs::copy(source, Project(), fs::copy_options::recursive);
        window.Form().OPCProjectLoadFromDisk((Project() / szFileName).string());
        Settle();
        m_nSeen = m_Boxes.Seen().size();
        EXPECT_TRUE(Main().gOPC);
        return window;
    }
    // Clicks the node of the project, a network or a device (by position, 0
    // for none) in the tree; answers the grid that shows it.
    CFlexGrid& Select(int nNetwork = 0, int nDevice = 0)
    {
        std::string szKey = "#1";
        if (nNetwork > 0)
        {
            const auto pNetwork = Main().gOPC->Networks().Network(nNetwork);
            szKey += "#" + std::to_string(pNetwork->nID());
            if (nDevice > 0)
                szKey += "#" + std::to_string(pNetwork->Devices().Device(nDevice)->nID());
        }
        CProjectTree& tree = m_pWindow->Tree();
        tree.SelectNode(szKey);
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
                          tree.visualItemRect(tree.currentItem()).center());
        Settle();
        EXPECT_EQ(Main().gnActNetwork, nNetwork);
        EXPECT_EQ(Main().gnActDevice, nDevice);
        const int nKind = tree.SelectedNode()->nTag;
        m_pGrid = &m_pWindow->Grid(nKind == 0   ? EGrid::vsgOPC
                                   : nKind <= 5 ? NetworkGrid(nKind - 1)
                                                : DeviceGrid(nKind - 6));
        EXPECT_TRUE(m_pGrid->isVisible());
        return *m_pGrid;
    }
    static cDevice& Device() { return ActDevice(); }

    QWidget* Focus() const { return KeyTarget(*m_pWindow, *m_pGrid, m_pGrid->Editor()); }
    void Key(Qt::Key key)
    {
        QTest::keyClick(Focus(), key);
        Settle();
    }
    void Type(const std::string& szText)
    {
        for (const char ch : szText)
        {
            QTest::keyClick(Focus(), ch);
            Settle();
        }
    }
    void Paste(const std::string& szText)
    {
        QApplication::clipboard()->setText(QString::fromStdString(szText));
        QTest::keyClick(Focus(), Qt::Key_V, Qt::ControlModifier);
        Settle();
    }
    // Opens the row's editor with F2, its text selected.
    void Open(int nRow)
    {
        m_pGrid->SelectCell(nRow, 1);
        m_pGrid->setFocus();
        Key(Qt::Key_F2);
        ASSERT_NE(m_pGrid->Editor(), nullptr) << nRow;
    }
    // Types over the row's value and confirms with Enter.
    void Edit(int nRow, const std::string& szText)
    {
        Open(nRow);
        Key(Qt::Key_Backspace);
        Type(szText);
        Key(Qt::Key_Return);
    }
    // Opens the row's list and leaves it open (its popup answered by
    // nothing); the caller closes it.
    QComboBox& OpenList(int nRow)
    {
        Open(nRow);
        auto* pCombo = qobject_cast<QComboBox*>(m_pGrid->Editor());
        EXPECT_NE(pCombo, nullptr) << nRow;
        m_Boxes.Queue([](QWidget*) {});
        pCombo->showPopup();
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_Boxes.Pending() == 0; }));
        return *pCombo;
    }
    // Opens the row's list and picks the entry with the keyboard; a box that
    // the pick brings gets the answer given.
    void Choose(int nRow, const std::string& szEntry,
                QMessageBox::StandardButton boxAnswer = QMessageBox::NoButton)
    {
        Open(nRow);
        auto* pCombo = qobject_cast<QComboBox*>(m_pGrid->Editor());
        ASSERT_NE(pCombo, nullptr) << nRow;
        const int nIndex = pCombo->findText(QString::fromStdString(szEntry));
        ASSERT_GE(nIndex, 0) << szEntry;
        m_Boxes.Queue(
            [nIndex](QWidget* pPopup)
            {
                auto* pView = pPopup->findChild<QAbstractItemView*>();
                pView->setCurrentIndex(pView->model()->index(nIndex, 0));
                QTest::keyClick(pView, Qt::Key_Return);
            });
        if (boxAnswer != QMessageBox::NoButton)
            m_Boxes.PressButton(boxAnswer);
        pCombo->showPopup();
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_Boxes.Pending() == 0; }));
        Settle();
        EXPECT_EQ(m_pGrid->Editor(), nullptr) << "the pick ends the edit";
    }
    std::string EditorText() const
    {
        auto* pEdit = qobject_cast<QLineEdit*>(m_pGrid->Editor());
        return pEdit != nullptr ? pEdit->text().toStdString() : std::string();
    }
    std::string Cell(int nRow) const { return m_pGrid->CellText(nRow, 1); }
    // The boxes shown since the last call (the lists' popups left out).
    Strings TakeBoxes()
    {
        const Strings& all = m_Boxes.Seen();
        Strings fresh;
        for (std::size_t i = m_nSeen; i < all.size(); ++i)
            if (all[i] != "QComboBoxPrivateContainer")
                fresh.push_back(all[i]);
        m_nSeen = all.size();
        return fresh;
    }
    // The save step of File > Save with its question answered Yes.
    void Save()
    {
        m_Boxes.PressButton(QMessageBox::Yes);
        EXPECT_EQ(m_pWindow->Form().OPCProjectSaveToDisk(false), 0);
        EXPECT_EQ(TakeBoxes().size(), 1U);
        EXPECT_EQ(Main().gSaveWarnings().Count(), 0);
    }
    void ExpectSavedAsGolden(const std::string& szFile, const std::string& szGolden)
    {
        EXPECT_EQ(platform::test::ReadFile(Project() / szFile),
                  platform::test::ReadFile(fs::path(EDITOR_MAINWINDOW_GOLDEN) / szGolden))
            << szFile;
    }
    // The window, with the open list of a grid's cell painted where it stands.
    void Picture(const std::string& szFile, QWidget* pPopup = nullptr)
    {
        QImage image = m_pWindow->grab().toImage();
        if (pPopup != nullptr)
        {
            QPainter painter(&image);
            painter.drawPixmap(pPopup->mapToGlobal(QPoint()) - m_pWindow->mapToGlobal(QPoint()),
                               pPopup->grab());
        }
        EXPECT_TRUE(SaveScreenshot(image, szFile));
    }

    CFlexGrid* m_pGrid = nullptr;
    std::size_t m_nSeen = 0;
};

} // namespace editor::test
