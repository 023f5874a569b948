#pragma once
// The editor's grid: a table view over its own model whose row and column
// numbers are the program's. The fixed rows (row 0, the header, and those
// after it) are drawn as a header that stays while the rows scroll, yet are
// rows of the model to the handlers, and the mouse over them gives their
// numbers. Editing, keys, mouse and focus raise the events of SGridEvents,
// each under the event guard ("frmOPC.<name>_<event>").

#include "editor/grids/FlexGridEditors.h"
#include "editor/model/Interfaces.h"

#include <QPoint>
#include <QTableView>

#include <optional>

namespace editor
{
class CFlexGridHeader;
class CFlexGridModel;

// The font size the column widths in twips were designed for.
inline constexpr int kDesignedPoints = 8;

class CFlexGrid final : public QTableView, public IGrid, private IFlexEditorHost
{
public:
    // szName is the control's name in error reports ("vsgTags").
    CFlexGrid(std::string szName, QWidget* pParent = nullptr);
    ~CFlexGrid() override;

    void SetRedraw(bool bRedraw) override;
    int RowCount() const override;
    void SetRowCount(int nRows) override;
    int ColCount() const override;
    void SetColCount(int nCols) override;
    void SetFixedRows(int nRows) override;
    void SetFixedCols(int nCols) override;
    std::string CellText(int nRow, int nCol) const override;
    void SetCellText(int nRow, int nCol, std::string_view szText) override;
    std::string Text() const override;
    void SetText(std::string_view szText) override;
    void ReduceToHeader() override;
    void AddRow(std::string_view szTabSeparated) override;
    void RemoveRow(int nRow) override;
    void SetColumnWidth(int nCol, int nTwips) override;
    void SetColumnAlignLeft(int nCol) override;
    void SetColumnAlignRight(int nCol) override;
    int Row() const override;
    int Col() const override;
    void SetRow(int nRow) override;
    void SetCol(int nCol) override;
    int RowSel() const override;
    int ColSel() const override;
    void SelectCell(int nRow, int nCol) override;
    int MouseRow() const override { return m_nMouseRow; }
    int MouseCol() const override { return m_nMouseCol; }
    int TopRow() const override;
    void SetTopRow(int nRow) override;
    void Sort(int nCol, int nEndCol) override;
    void SetToolTipText(std::string_view szText) override;
    void SetComboList(std::string_view szList) override;
    void EditCell() override;
    void SetEvents(SGridEvents events) override { m_Events = std::move(events); }
    void SetSelectionMode(EGridSelection selection) override;
    void SetEditable(bool bEditable) override { m_bEditable = bEditable; }
    void SetFontSize(int nPoints) override;
    int FontSize() const override { return font().pointSize(); }
    // The height in pixels of a row at that font size.
    int RowHeight(int nPoints) const;

    // A double-click on a data cell opens the editor (the tag list).
    void SetEditOnDoubleClick(bool bOn) { m_bEditOnDoubleClick = bOn; }
    const std::string& Name() const { return m_szName; }
    // The open editor, nullptr when none is open (for tests and screenshots).
    QWidget* Editor() const;
    // Where a cell is drawn: the header's viewport for a fixed row, else the
    // grid's, and its rectangle there (for tests and screenshots).
    struct SCellPlace
    {
        QWidget* pWidget;
        QRect rect;
    };
    SCellPlace CellPlace(int nRow, int nCol) const;

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    bool viewportEvent(QEvent* pEvent) override;
    // The mouse over the header's viewport.
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void commitData(QWidget* pEditor) override;
    void closeEditor(QWidget* pEditor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    struct SPendingEdit
    {
        int nRow = 0;
        int nCol = 0;
        std::optional<QModelIndex> moveTo;
    };

    QStringList EditorChoices() const override;
    bool EditorOpensEmpty() const override { return m_bOpenEmpty; }
    int FilterEditorKey(int nKeyAscii) override;

    void CheckCell(int nRow, int nCol) const;
    void RaiseEvent(std::string_view szEvent, const std::function<void()>& handler);
    void SetCurrent(int nRow, int nCol);
    void StartEdit(const QString& szOpening);
    void RunAfterEdit();
    void ApplyWidths();
    // A width in twips in pixels at the size set on the grid.
    int WidthPixels(int nTwips) const;
    void FitLastColumn();
    void SetMouseCell(const QPoint& pos);
    // MouseDown or MouseMove at a point of the grid's viewport.
    void RaiseMouse(bool bDown, const QMouseEvent& event, const QPoint& pos);
    void ShowToolTip(const QPoint& globalPos, QWidget* pOver);
    // Rows nFirst to nLast hidden where fixed (the header draws them), shown where not.
    void HideFixedRows(int nFirst, int nLast);
    // The widest fixed cell of the column.
    int FixedRowsWidth(int nCol);
    bool Owns(const QWidget* pWidget) const;
    void OnFocusChanged(QWidget* pNow);

    std::string m_szName;
    CFlexGridModel* m_pModel;
    CFlexGridHeader* m_pHeader;
    SGridEvents m_Events;
    std::vector<int> m_Widths; // twips, -1 while unset
    QString m_szToolTip;
    QString m_szComboList;
    QStringList m_EditorChoices;
    int m_nMouseRow = 0;
    int m_nMouseCol = 0;
    int m_nEditRow = 0;
    int m_nEditCol = 0;
    int m_nHandlerDepth = 0;
    bool m_bOpenEmpty = false;
    bool m_bCommitted = false;
    bool m_bFocus = false;
    bool m_bEditOnDoubleClick = false;
    bool m_bEditable = true;
    // The font size set with SetFontSize; the widths' design size before.
    int m_nSizePoints = kDesignedPoints;
    std::optional<SPendingEdit> m_PendingEdit;
    QMetaObject::Connection m_Connections[5];
};
} // namespace editor
