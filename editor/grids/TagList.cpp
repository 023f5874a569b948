#include "editor/grids/TagList.h"

#include "editor/model/Device.h"
#include "editor/model/EventGuard.h"
#include "editor/model/Interfaces.h"
#include "editor/model/MainProcedures.h"
#include "editor/model/Network.h"
#include "editor/model/Parser.h"
#include "editor/model/ProgramState.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/Tag.h"
#include "editor/model/TextRules.h"
#include "editor/model/Texts.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace editor
{
namespace
{
constexpr int kDeleteSelectedTags = 0;
constexpr int kRightButton = 2;
constexpr int kSortToolTip = 14;
constexpr int kTagExists = 221;
constexpr int kNameTooLong = 225;
constexpr int kDeleteQuestion = 24;
constexpr std::size_t kMaxNameLength = 32;

using Getter = const std::string& (cTag::*)() const;
using Setter = bool (cTag::*)(std::string_view);
struct SColumn
{
    Getter get;
    Setter set;
};
// The property each column from 1 to 9 shows, in the order of the row.
const SColumn kColumns[] = {
    {static_cast<Getter>(&cTag::szTag), static_cast<Setter>(&cTag::szTag)},
    {static_cast<Getter>(&cTag::szData), static_cast<Setter>(&cTag::szData)},
    {static_cast<Getter>(&cTag::szRW), static_cast<Setter>(&cTag::szRW)},
    {static_cast<Getter>(&cTag::szHystLB), static_cast<Setter>(&cTag::szHystLB)},
    {static_cast<Getter>(&cTag::szHystUB), static_cast<Setter>(&cTag::szHystUB)},
    {static_cast<Getter>(&cTag::szLB), static_cast<Setter>(&cTag::szLB)},
    {static_cast<Getter>(&cTag::szUB), static_cast<Setter>(&cTag::szUB)},
    {static_cast<Getter>(&cTag::szTest), static_cast<Setter>(&cTag::szTest)},
    {static_cast<Getter>(&cTag::szComment), static_cast<Setter>(&cTag::szComment)},
};
const SColumn& Column(int nCol)
{
    if (nCol < 1 || nCol > kTagCommentColumn)
        Raise(errSubscript);
    return kColumns[nCol - 1];
}

// The tag of the key in the current device's list; the list has reported a
// key it does not hold, and the caller's use of none ends the handler.
std::shared_ptr<cTag> TagOf(std::string_view szKey)
{
    std::shared_ptr<cTag> pTag = ActDevice().Tags().Tag(szKey);
    if (!pTag)
        Raise(errObjectNotSet);
    return pTag;
}

// The address check with the current device's network kind and PLC type.
std::int32_t AddressTextId(std::string_view szAddress)
{
    const cDevice& device = ActDevice();
    return SourceTextId(ParserLibrary().IsValidSource(
        szAddress, ParserNetworkKind(device.nDeviceType()), device.TagPlcType()));
}

void Message(const std::string& szText)
{
    Notifier().ShowMessage(szText);
}

void TagExists(std::string_view szName)
{
    Message(std::string(szName) + " (" + GetText(kTagExists) + ")");
}

// Characters that reach the editor of a column. The tag file separates its
// fields with ";" and never escapes one, so neither name nor comment takes it.
bool AcceptsCharacter(int nCol, int nKeyAscii)
{
    if (nCol >= 4 && nCol <= 8)
        return nKeyAscii == kBackspace ||
               (nKeyAscii < 128 &&
                std::string_view("0123456789,Ee+-").find(static_cast<char>(nKeyAscii)) !=
                    std::string_view::npos);
    if (nCol == kTagCommentColumn)
        return nKeyAscii != ',' && nKeyAscii != ';';
    if (nCol == 1)
        return nKeyAscii != ';';
    return true;
}
} // namespace

SGridEvents CTagList::Events()
{
    return {
        .BeforeEdit = [this](int nRow, int nCol, bool& bCancel)
        { vsgTags_BeforeEdit(nRow, nCol, bCancel); },
        .KeyPressEdit = [this](int nRow, int nCol, int& nKeyAscii)
        { vsgTags_KeyPressEdit(nRow, nCol, nKeyAscii); },
        .AfterEdit = [this](int nRow, int nCol) { vsgTags_AfterEdit(nRow, nCol); },
        .DblClick = [this] { vsgTags_DblClick(); },
        .KeyDown = [this](int& nKeyCode, int nShift) { vsgTags_KeyDown(nKeyCode, nShift); },
        .KeyPress = [this](int& nKeyAscii) { vsgTags_KeyPress(nKeyAscii); },
        .MouseDown = [this](int nButton, int nShift, int nX, int nY)
        { vsgTags_MouseDown(nButton, nShift, nX, nY); },
        .MouseMove = [this](int nButton, int nShift, int nX, int nY)
        { vsgTags_MouseMove(nButton, nShift, nX, nY); },
        .RowColChange = [this] { vsgTags_RowColChange(); },
        .GotFocus = [this] { vsgTags_GotFocus(); },
        .LostFocus = [this] { vsgTags_LostFocus(); },
    };
}

void CTagList::vsgTags_BeforeEdit(int nRow, int nCol, bool&)
{
    m_Host.SetDeleteButtonEnabled(false);
    m_Grid.SelectCell(nRow, nCol);
}

void CTagList::vsgTags_KeyPressEdit(int, int nCol, int& nKeyAscii)
{
    if (!AcceptsCharacter(nCol, nKeyAscii))
        nKeyAscii = 0;
}

void CTagList::vsgTags_AfterEdit(int nRow, int nCol)
{
    const std::string szKey = m_Grid.CellText(nRow, kTagKeyColumn);
    if (!szKey.empty())
    {
        if (nCol == 1)
        {
            RenameTag(szKey, nRow);
            return;
        }
        EditTagRow(szKey, nCol);
    }
    else if (!EditNewRow(nRow, nCol))
        return;
    CommentColumnStep(nRow);
}

void CTagList::RenameTag(const std::string& szKey, int nRow)
{
    const std::string szName(Trim(m_Grid.Text()));
    if (szName == TagOf(szKey)->szTag())
    {
        m_Grid.SetText(TagOf(szKey)->szTag());
        return;
    }
    if (CharacterCount(szName) > kMaxNameLength)
        Message(GetText(kNameTooLong));
    else if (!ActDevice().Tags().CheckUniqueTag(szName))
        TagExists(szName);
    else if (TagOf(szKey)->szTag(szName))
    {
        // The list is keyed on the current name: the key column follows it,
        // so the row finds its tag again and the old name is free.
        m_Grid.SetCellText(nRow, kTagKeyColumn, szName);
        m_Grid.SetText(TagOf(szName)->szTag());
        return;
    }
    m_Grid.SetText(TagOf(szKey)->szTag());
}

void CTagList::EditTagRow(const std::string& szKey, int nCol)
{
    const std::string szText = m_Grid.Text();
    const SColumn& column = Column(nCol);
    if (nCol == 2)
    {
        // What is stored is what was checked: without the blanks around it,
        // which the tag server's address parser refuses, in the case typed.
        const std::string szAddress(Trim(szText));
        const std::int32_t nMessage = AddressTextId(UCase(szAddress));
        if (nMessage == 0)
            TagOf(szKey)->szData(szAddress);
        else
            Message(GetText(nMessage));
    }
    else
        (*TagOf(szKey).*column.set)(szText);
    m_Grid.SetText((*TagOf(szKey).*column.get)());
}

bool CTagList::EditNewRow(int nRow, int nCol)
{
    std::string cells[10];
    for (int nCell = 1; nCell <= kTagCommentColumn; ++nCell)
    {
        cells[nCell] = Trim(m_Grid.CellText(nRow, nCell));
        if (nCell >= 2 && nCell <= 8)
            cells[nCell] = UCase(cells[nCell]);
    }
    const std::string& szName = cells[1];
    bool bRefused = false;
    switch (nCol)
    {
    case 1:
        if (const std::int32_t nMessage = NodeNameTextId(ParserLibrary().IsValidTagName(szName));
            nMessage != 0)
        {
            Message(GetText(nMessage));
            bRefused = true;
        }
        else if (!ActDevice().Tags().CheckUniqueTag(szName))
        {
            TagExists(szName);
            bRefused = true;
        }
        break;
    case 2:
        if (const std::int32_t nMessage = AddressTextId(cells[2]); nMessage != 0)
        {
            Message(GetText(nMessage));
            bRefused = true;
        }
        break;
    case 3:
    {
        cTag probe;
        probe.szRW(cells[3]);
        bRefused = probe.bLetError();
        break;
    }
    default:
        break;
    }
    if (bRefused)
    {
        m_Grid.SetText("");
        return false;
    }
    if (!szName.empty() && !cells[2].empty() && !cells[3].empty())
        BuildTag(nRow, cells);
    return true;
}

void CTagList::BuildTag(int nRow, const std::string (&cells)[10])
{
    auto pTag = std::make_shared<cTag>();
    bool bRefused = false;
    for (int nCol = 1; nCol <= kTagCommentColumn; ++nCol)
    {
        (*pTag.*Column(nCol).set)(cells[nCol]);
        if (pTag->bLetError())
        {
            m_Grid.SetCellText(nRow, nCol, "");
            bRefused = true;
        }
    }
    if (bRefused)
    {
        ClearRow(nRow);
        return;
    }
    if (!ActDevice().Tags().AddItem(pTag))
    {
        TagExists(cells[1]);
        ClearRow(nRow);
        return;
    }
    const std::string szName = pTag->szTag();
    m_Grid.SetCellText(nRow, kTagKeyColumn, szName);
    for (int nCol = 1; nCol <= kTagCommentColumn; ++nCol)
        m_Grid.SetCellText(nRow, nCol, ((*pTag).*Column(nCol).get)());
}

void CTagList::ClearRow(int nRow)
{
    for (int nCol = kTagKeyColumn; nCol <= kTagCommentColumn; ++nCol)
        m_Grid.SetCellText(nRow, nCol, "");
}

void CTagList::CommentColumnStep(int nRow)
{
    if (m_Grid.Col() != kTagCommentColumn)
        return;
    if (nRow == m_Grid.RowCount() - 1)
        m_Grid.AddRow("");
    // Typing on goes into a row for a new tag, never into a tag's name: the
    // edited row while it is not built, else the empty last row.
    const auto isNewTagRow = [&](int nAt)
    { return m_Grid.CellText(nAt, kTagKeyColumn).empty(); };
    int nNext = nRow;
    if (!isNewTagRow(nNext))
    {
        if (!isNewTagRow(m_Grid.RowCount() - 1))
            m_Grid.AddRow("");
        nNext = m_Grid.RowCount() - 1;
    }
    m_Grid.SetRow(nNext);
    m_Grid.SetCol(1);
}

void CTagList::vsgTags_DblClick()
{
    if (m_Grid.MouseRow() != 0)
        return;
    RunGuarded(
        EventLabel("vsgTags", "DblClick"),
        [&]
        {
            m_Grid.SetRedraw(false);
            // The empty last row (or what was typed into it) leaves the sort.
            if (m_Grid.RowCount() - 2 == ActDevice().Tags().Count())
                m_Grid.RemoveRow(m_Grid.RowCount() - 1);
            if (m_Grid.MouseRow() == 0)
            {
                m_Grid.Sort(m_Grid.MouseCol(), m_Grid.MouseCol());
                // A device without tags has no row 1 to show.
                if (m_Grid.RowCount() > 1)
                {
                    m_Grid.SetRow(1);
                    m_Grid.SetTopRow(1);
                }
            }
            m_Grid.AddRow("");
        },
        [&] { IgnoringFailure([&] { m_Grid.SetRedraw(true); }); });
}

void CTagList::vsgTags_GotFocus()
{
    m_Host.SetDeleteButtonTag(kDeleteSelectedTags);
    m_Host.SetDeleteButtonEnabled(true);
}

void CTagList::vsgTags_LostFocus()
{
    // The selection first: the change of the current cell enables the
    // button again for a tag row, and it must stay off without the focus.
    IgnoringFailure([&] { m_Grid.SelectCell(m_Grid.TopRow(), 1); });
    IgnoringFailure([&] { m_Host.SetDeleteButtonEnabled(false); });
}

void CTagList::vsgTags_KeyDown(int& nKeyCode, int)
{
    if (nKeyCode == kKeyDelete)
        DeleteSelectedTags();
}

void CTagList::vsgTags_KeyPress(int& nKeyAscii)
{
    if (nKeyAscii != kKeyEnter)
        return;
    nKeyAscii = 0;
    m_Host.PostTabKey();
}

void CTagList::vsgTags_MouseDown(int nButton, int, int nX, int nY)
{
    if (nButton != kRightButton || m_Grid.MouseRow() <= 0 || m_Grid.MouseCol() <= 0)
        return;
    m_Grid.SetCol(m_Grid.MouseCol());
    m_Grid.SetRow(m_Grid.MouseRow());
    m_Host.PopupTagMenu(nX, nY);
}

void CTagList::vsgTags_MouseMove(int, int, int, int)
{
    m_Grid.SetToolTipText(m_Grid.MouseRow() == 0 ? GetText(kSortToolTip) : std::string());
}

bool CTagList::IsTagRowCurrent() const
{
    return m_Grid.Row() > 0 && m_Grid.Row() < m_Grid.RowCount() - 1;
}

void CTagList::vsgTags_RowColChange()
{
    if (IsTagRowCurrent())
    {
        m_Host.SetDeleteButtonTag(kDeleteSelectedTags);
        m_Host.SetDeleteButtonEnabled(true);
    }
    else
        m_Host.SetDeleteButtonEnabled(false);
    IgnoringFailure([&] { m_Label.SetCaption(IsTagRowCurrent() ? m_Grid.Text() : std::string()); });
}

void CTagList::DeleteSelectedTags()
{
    cDevice& device = ActDevice();
    // The rows are taken when the command is given: the question takes the
    // focus, and losing it reduces the list's selection to one cell.
    std::vector<std::string> keys;
    const int nLast = std::max(m_Grid.Row(), m_Grid.RowSel());
    const int nFirst = std::min(m_Grid.Row(), m_Grid.RowSel());
    for (int nRow = nLast; nRow >= nFirst; --nRow)
        keys.push_back(m_Grid.CellText(nRow, kTagKeyColumn));
    if (ConfirmDelete(GetText(kDeleteQuestion)))
        for (const std::string& szKey : keys)
        {
            device.Tags().Remove(szKey);
            device.bDataDirty(true);
        }
    m_Host.SetDeleteButtonEnabled(false);
    device.Tags().Show(m_Grid, device.nDeviceType());
}
} // namespace editor
