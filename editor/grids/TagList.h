#pragma once
// The handlers of the tag list (vsgTags): editing a tag in its cell, building
// a new tag in the empty last row, sorting by a header double-click, deleting
// the selected tags, and the delete button, label and popup that follow the
// list. The model is the authority: after every assignment the cell shows
// what the tag then holds. The row's tag is always found anew through column
// 0 in the tag list of the device at gnActNetwork/gnActDevice. No Qt here.

#include "editor/model/Interfaces.h"

namespace editor
{
// What the tag list drives in the main window beyond the grid and its label.
class ITagListHost
{
public:
    virtual ~ITagListHost() = default;
    // Toolbar button 6: its tag says what it deletes (0: the selected tags).
    virtual void SetDeleteButtonTag(int nTag) = 0;
    virtual void SetDeleteButtonEnabled(bool bEnabled) = 0;
    // Pops up the tag menu (mnuMain item 5) at the pointer, a position in
    // twips in the list.
    virtual void PopupTagMenu(int nX, int nY) = 0;
    // Queues a Tab keystroke to the list, handled after the running handler.
    virtual void PostTabKey() = 0;
};

// The tag list's columns: 0 the key, 1 name, 2 address, 3 access right,
// 4 to 8 hysteresis, bounds and simulation value, 9 comment.
constexpr int kTagKeyColumn = 0;
constexpr int kTagCommentColumn = 9;

class CTagList
{
public:
    CTagList(IGrid& grid, ILabel& label, ITagListHost& host)
        : m_Grid(grid), m_Label(label), m_Host(host)
    {
    }

    // The list's events bound to the handlers below.
    SGridEvents Events();

    void vsgTags_BeforeEdit(int nRow, int nCol, bool& bCancel);
    void vsgTags_KeyPressEdit(int nRow, int nCol, int& nKeyAscii);
    void vsgTags_AfterEdit(int nRow, int nCol);
    void vsgTags_DblClick();
    void vsgTags_GotFocus();
    void vsgTags_LostFocus();
    void vsgTags_KeyDown(int& nKeyCode, int nShift);
    void vsgTags_KeyPress(int& nKeyAscii);
    void vsgTags_MouseDown(int nButton, int nShift, int nX, int nY);
    void vsgTags_MouseMove(int nButton, int nShift, int nX, int nY);
    void vsgTags_RowColChange();

    // Asks, removes the tags of the selected rows and fills the list again;
    // the toolbar's delete button calls it too. Errors go to the caller.
    void DeleteSelectedTags();

private:
    void EditTagRow(const std::string& szKey, int nCol);
    void RenameTag(const std::string& szKey, int nRow);
    // False when a check refused the edited cell (no column-9 step then).
    bool EditNewRow(int nRow, int nCol);
    void BuildTag(int nRow, const std::string (&cells)[10]);
    void ClearRow(int nRow);
    // After an edit in the comment column: column 1 of a row for a new tag.
    void CommentColumnStep(int nRow);
    bool IsTagRowCurrent() const;

    IGrid& m_Grid;
    ILabel& m_Label;
    ITagListHost& m_Host;
};
} // namespace editor
