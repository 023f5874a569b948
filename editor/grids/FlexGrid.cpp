/*
 * A spreadsheet-like grid built on QTableView over a CFlexGridModel. Fixed rows are hidden in the
 * table and drawn by CFlexGridHeader instead; fixed columns stay in the table but can never become
 * current. Column widths are kept in twips in m_Widths, where -1 means no set width and 0 hides
 * the column, and they are turned into pixels scaled by the font size. An edit runs BeforeEdit,
 * then Qt's editor, then a commit, then a queued RunAfterEdit that raises AfterEdit and only
 * afterwards applies a pending Tab or click move. Handlers run through RaiseEvent, whose depth
 * count makes OnFocusChanged ignore focus moves that handlers cause.
 */
#include "editor/grids/FlexGrid.h"

#include "editor/grids/FlexGridHeader.h"
#include "editor/grids/FlexGridModel.h"
#include "editor/grids/FormCodes.h"
#include "editor/grids/QtText.h"
#include "editor/model/EventGuard.h"
#include "editor/model/RuntimeError.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionViewItem>
#include <QToolTip>

#include <algorithm>

namespace editor
{
// The model and header take the grid as their Qt parent, so they are deleted with it.
CFlexGrid::CFlexGrid(std::string szName, QWidget* pParent)
    : QTableView(pParent), m_szName(std::move(szName)), m_pModel(new CFlexGridModel(this)),
      m_pHeader(new CFlexGridHeader(*m_pModel, this))
{
    setModel(m_pModel);
    setHorizontalHeader(m_pHeader);
    setItemDelegate(new CFlexGridDelegate(this, *this, *m_pModel));
    verticalHeader()->hide();
    // Fixed heights: a fill of many rows never measures them.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Table rows and header rows get the same height, so the fixed rows drawn in the header line
    // up with the body.
    verticalHeader()->setDefaultSectionSize(RowHeight(font().pointSize()));
    m_pHeader->SetRowHeight(RowHeight(font().pointSize()));
    // The filter routes the header's mouse and tooltip events to eventFilter.
    m_pHeader->viewport()->installEventFilter(this);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // With no edit triggers, editing starts only through StartEdit: F2, a typed key, a double
    // click or EditCell.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setMouseTracking(true);
    m_pModel->SetColCount(2);
    m_pModel->SetRowCount(1);
    m_Widths.assign(2, -1);
    ApplyWidths();
    // The connections are kept so the destructor can cut them before the view's own teardown.
    m_Connections[0] = connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
                               [this] { RaiseEvent("RowColChange", m_Events.RowColChange); });
    m_Connections[1] = connect(qApp, &QApplication::focusChanged, this,
                               [this](QWidget*, QWidget* pNow) { OnFocusChanged(pNow); });
    // Only a text of the last column can change its fit; while the grid is
    // being filled without redraw, SetRedraw fits once at the end.
    m_Connections[2] =
        connect(m_pModel, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& topLeft, const QModelIndex& bottomRight)
                {
                    // Fixed rows are drawn by the header, so a change in them must repaint the
                    // header.
                    if (topLeft.row() < m_pModel->FixedRows())
                        m_pHeader->viewport()->update();
                    if (bottomRight.column() == ColCount() - 1 && viewport()->updatesEnabled())
                        FitLastColumn();
                });
    // Rows come at the end and go anywhere: those that end up among the
    // fixed ones are the header's.
    m_Connections[3] = connect(m_pModel, &QAbstractItemModel::rowsInserted, this,
                               [this](const QModelIndex&, int nFirst, int)
                               { HideFixedRows(nFirst, m_pModel->FixedRows() - 1); });
    m_Connections[4] = connect(m_pModel, &QAbstractItemModel::rowsRemoved, this,
                               [this](const QModelIndex&, int nFirst, int)
                               {
                                   // Rows that slid into the fixed range are hidden. For example,
                                   // with one fixed row, removing row 0 makes the former row 1
                                   // fixed, and it is hidden.
                                   HideFixedRows(nFirst, m_pModel->FixedRows() - 1);
                                   m_pHeader->viewport()->update();
                               });
    // One fixed row and current cell (0, 0), a fixed cell; SetCurrent does not scroll to it.
    SetFixedRows(1);
    SetCurrent(0, 0);
}

CFlexGrid::~CFlexGrid()
{
    // The widget's own teardown moves the focus and the current cell: no
    // handler may run for a grid that is half gone.
    for (const auto& connection : m_Connections)
        disconnect(connection);
    // The handlers are cleared as well, so no callback of the owner runs during destruction.
    m_Events = {};
}

void CFlexGrid::CheckCell(int nRow, int nCol) const
{
    // Any cell outside the grid raises errSubscript; for example, a row equal to RowCount().
    if (nRow < 0 || nRow >= RowCount() || nCol < 0 || nCol >= ColCount())
        Raise(errSubscript);
}

void CFlexGrid::RaiseEvent(std::string_view szEvent, const std::function<void()>& handler)
{
    if (!handler)
        return;
    // The depth stays above 0 while any handler runs, nested ones included; OnFocusChanged reads
    // it.
    ++m_nHandlerDepth;
    GuardEvent(EventLabel(m_szName, szEvent), handler);
    --m_nHandlerDepth;
}

// Turning redraw off stops painting in both viewports. Turning it on fits the last column once and
// repaints, so a bulk fill is measured only at the end.
void CFlexGrid::SetRedraw(bool bRedraw)
{
    viewport()->setUpdatesEnabled(bRedraw);
    m_pHeader->viewport()->setUpdatesEnabled(bRedraw);
    if (bRedraw)
    {
        FitLastColumn();
        viewport()->update();
        m_pHeader->viewport()->update();
    }
}

int CFlexGrid::RowCount() const
{
    return m_pModel->rowCount();
}

void CFlexGrid::SetRowCount(int nRows)
{
    m_pModel->SetRowCount(nRows);
    // When rows come to a grid that had none, the current cell becomes (0, 0).
    if (!currentIndex().isValid() && RowCount() > 0)
        SetCurrent(0, 0);
}

int CFlexGrid::ColCount() const
{
    return m_pModel->columnCount();
}

void CFlexGrid::SetColCount(int nCols)
{
    m_pModel->SetColCount(nCols);
    // New columns get -1 (no set width); the widths of removed columns are dropped.
    m_Widths.resize(static_cast<std::size_t>(ColCount()), -1);
    ApplyWidths();
    if (!currentIndex().isValid() && RowCount() > 0)
        SetCurrent(0, 0);
}

void CFlexGrid::SetFixedRows(int nRows)
{
    const int nBefore = m_pModel->FixedRows();
    m_pModel->SetFixed(nRows, m_pModel->FixedCols());
    // Rows are updated up to the larger of the old and new fixed counts. Going from 2 fixed rows
    // to 1 shows row 1 again and keeps row 0 hidden.
    HideFixedRows(0, std::max(nBefore, m_pModel->FixedRows()) - 1);
    // With no fixed rows there is nothing for the header to draw.
    m_pHeader->setVisible(m_pModel->FixedRows() > 0);
    m_pHeader->updateGeometry();
    updateGeometries();
    FitLastColumn();
}

void CFlexGrid::HideFixedRows(int nFirst, int nLast)
{
    const int nFixed = m_pModel->FixedRows();
    // Clamped to rows that exist; a row is hidden when it is fixed and shown otherwise.
    for (int nRow = std::max(nFirst, 0); nRow <= nLast && nRow < RowCount(); ++nRow)
        setRowHidden(nRow, nRow < nFixed);
}

void CFlexGrid::SetFixedCols(int nCols)
{
    m_pModel->SetFixed(m_pModel->FixedRows(), nCols);
}

std::string CFlexGrid::CellText(int nRow, int nCol) const
{
    CheckCell(nRow, nCol);
    return m_pModel->Text(nRow, nCol).toStdString();
}

void CFlexGrid::SetCellText(int nRow, int nCol, std::string_view szText)
{
    CheckCell(nRow, nCol);
    m_pModel->SetText(nRow, nCol, FromUtf8(szText));
}

std::string CFlexGrid::Text() const
{
    return CellText(Row(), Col());
}

void CFlexGrid::SetText(std::string_view szText)
{
    SetCellText(Row(), Col(), szText);
}

void CFlexGrid::ReduceToHeader()
{
    // Keeps only the first row, which is normally the header.
    m_pModel->SetRowCount(1);
    if (!currentIndex().isValid())
        SetCurrent(0, 0);
}

void CFlexGrid::AddRow(std::string_view szTabSeparated)
{
    // The text is split at tabs into the new row's cells.
    m_pModel->AddRow(FromUtf8(szTabSeparated).split(QLatin1Char('\t')));
}

void CFlexGrid::RemoveRow(int nRow)
{
    CheckCell(nRow, 0);
    m_pModel->RemoveRow(nRow);
}

void CFlexGrid::SetColumnWidth(int nCol, int nTwips)
{
    CheckCell(0, nCol);
    // A negative width is clamped to 0, which hides the column.
    m_Widths[nCol] = std::max(nTwips, 0);
    ApplyWidths();
}

int CFlexGrid::RowHeight(int nPoints) const
{
    QFont sized = font();
    sized.setPointSize(nPoints);
    // The font's line height plus 6 px of padding.
    return QFontMetrics(sized).height() + 6;
}

// For example, with the grid at 10 points a width grows by a factor of 10/8; sizes below 8 points
// keep the designed width.
int CFlexGrid::WidthPixels(int nTwips) const
{
    // Widths are designed for the normal size of 8 points; the columns grow
    // with a larger size set on the grid, so that what fitted still fits.
    return nTwips * std::max(m_nSizePoints, kDesignedPoints) / (kDesignedPoints * kTwipsPerPixel);
}

void CFlexGrid::ApplyWidths()
{
    const int nCols = ColCount();
    for (int col = 0; col < nCols; ++col)
    {
        setColumnHidden(col, m_Widths[col] == 0);
        if (m_Widths[col] > 0)
            setColumnWidth(col, WidthPixels(m_Widths[col]));
    }
    // The last column stretches only when it has no set width (-1).
    horizontalHeader()->setStretchLastSection(nCols > 0 && m_Widths[nCols - 1] < 0);
    FitLastColumn();
}

// The designed widths were made for a narrower font than ours: a last column
// of a set width widens to show its longest text whole, never narrower.
void CFlexGrid::FitLastColumn()
{
    const int nCol = ColCount() - 1;
    // Nothing to fit when there are no columns, or when the last column has no positive set width.
    if (nCol < 0 || static_cast<std::size_t>(nCol) >= m_Widths.size() ||
        m_Widths[static_cast<std::size_t>(nCol)] <= 0)
        return;
    const int nSet = WidthPixels(m_Widths[static_cast<std::size_t>(nCol)]);
    // The width is the largest of the set width, Qt's hint for the body cells and the widths of
    // the fixed rows. The fixed rows are hidden in the table, so Qt's hint does not measure them.
    setColumnWidth(nCol, std::max({nSet, sizeHintForColumn(nCol), FixedRowsWidth(nCol)}));
}

int CFlexGrid::FixedRowsWidth(int nCol)
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    int nWidth = 0;
    // Limited by RowCount, so a fixed count larger than the row count never asks for a row that
    // does not exist.
    for (int nRow = 0; nRow < std::min(m_pModel->FixedRows(), RowCount()); ++nRow)
        nWidth =
            std::max(nWidth, itemDelegate()->sizeHint(option, m_pModel->index(nRow, nCol)).width());
    return nWidth;
}

void CFlexGrid::SetColumnAlignLeft(int nCol)
{
    CheckCell(0, nCol);
    m_pModel->SetAlign(nCol, Qt::AlignLeft);
}

void CFlexGrid::SetColumnAlignRight(int nCol)
{
    CheckCell(0, nCol);
    m_pModel->SetAlign(nCol, Qt::AlignRight);
}

int CFlexGrid::Row() const
{
    // With no current cell the index row is -1, and this returns 0.
    return std::max(currentIndex().row(), 0);
}

int CFlexGrid::Col() const
{
    return std::max(currentIndex().column(), 0);
}

void CFlexGrid::SetRow(int nRow)
{
    CheckCell(nRow, Col());
    SetCurrent(nRow, Col());
}

void CFlexGrid::SetCol(int nCol)
{
    CheckCell(Row(), nCol);
    SetCurrent(Row(), nCol);
}

void CFlexGrid::SelectCell(int nRow, int nCol)
{
    CheckCell(nRow, nCol);
    SetCurrent(nRow, nCol);
}

void CFlexGrid::SetCurrent(int nRow, int nCol)
{
    const QModelIndex cell = m_pModel->index(nRow, nCol);
    QItemSelectionModel::SelectionFlags command = QItemSelectionModel::ClearAndSelect;
    // In row selection the whole row of the current cell is selected.
    if (selectionBehavior() == QAbstractItemView::SelectRows)
        command |= QItemSelectionModel::Rows;
    selectionModel()->setCurrentIndex(cell, command);
    // Fixed rows are hidden in the table, so scrolling to a fixed cell is skipped.
    if (!m_pModel->IsFixed(nRow, nCol))
        scrollTo(cell);
}

int CFlexGrid::RowSel() const
{
    const QItemSelection selection = selectionModel()->selection();
    if (selection.isEmpty())
        return Row();
    const QItemSelectionRange& range = selection.front();
    // The end of the first selection range opposite the current row. For rows 2 to 5, current row
    // 2 gives 5 and current row 5 gives 2.
    return Row() == range.top() ? range.bottom() : range.top();
}

int CFlexGrid::ColSel() const
{
    const QItemSelection selection = selectionModel()->selection();
    if (selection.isEmpty())
        return Col();
    const QItemSelectionRange& range = selection.front();
    return Col() == range.left() ? range.right() : range.left();
}

int CFlexGrid::TopRow() const
{
    // rowAt gives -1 when no row lies at the top; the result is then the first row after the fixed
    // ones.
    return std::max(rowAt(0), m_pModel->FixedRows());
}

void CFlexGrid::SetTopRow(int nRow)
{
    CheckCell(nRow, 0);
    // Scrolls in the current column, but never in a fixed one.
    scrollTo(m_pModel->index(nRow, std::max(Col(), m_pModel->FixedCols())),
             QAbstractItemView::PositionAtTop);
}

void CFlexGrid::SetSelectionMode(EGridSelection selection)
{
    setSelectionMode(selection == EGridSelection::Block ? QAbstractItemView::ContiguousSelection
                                                        : QAbstractItemView::SingleSelection);
    setSelectionBehavior(selection == EGridSelection::Row ? QAbstractItemView::SelectRows
                                                          : QAbstractItemView::SelectItems);
    // Setting the current cell again makes the selection follow the new behaviour.
    SetCurrent(Row(), Col());
}

void CFlexGrid::SetFontSize(int nPoints)
{
    QFont sized = font();
    sized.setPointSize(nPoints);
    setFont(sized);
    m_nSizePoints = nPoints;
    // Rows have fixed heights (see the constructor): they follow the font,
    // and so do the columns.
    verticalHeader()->setDefaultSectionSize(RowHeight(nPoints));
    m_pHeader->SetRowHeight(RowHeight(nPoints));
    updateGeometries();
    ApplyWidths();
}

void CFlexGrid::Sort(int nCol, int nEndCol)
{
    CheckCell(0, nCol);
    CheckCell(0, nEndCol);
    m_pModel->Sort(std::min(nCol, nEndCol), std::max(nCol, nEndCol));
    HideFixedRows(0, m_pModel->FixedRows());
}

void CFlexGrid::SetToolTipText(std::string_view szText)
{
    m_szToolTip = FromUtf8(szText);
    // An empty text also hides a tooltip that is already on screen.
    if (m_szToolTip.isEmpty())
        QToolTip::hideText();
}

void CFlexGrid::SetComboList(std::string_view szList)
{
    m_szComboList = FromUtf8(szList);
}

void CFlexGrid::EditCell()
{
    StartEdit({});
}

QWidget* CFlexGrid::Editor() const
{
    return state() == QAbstractItemView::EditingState ? indexWidget(currentIndex()) : nullptr;
}

CFlexGrid::SCellPlace CFlexGrid::CellPlace(int nRow, int nCol) const
{
    // Fixed rows are drawn in the header's viewport, so their rectangle is in header coordinates.
    if (nRow < m_pModel->FixedRows())
        return {m_pHeader->viewport(), m_pHeader->CellRect(nRow, nCol)};
    return {viewport(), visualRect(m_pModel->index(nRow, nCol))};
}

QStringList CFlexGrid::EditorChoices() const
{
    return m_EditorChoices;
}

int CFlexGrid::FilterEditorKey(int nKeyAscii)
{
    RaiseEvent("KeyPressEdit",
               [&]
               {
                   if (m_Events.KeyPressEdit)
                       m_Events.KeyPressEdit(m_nEditRow, m_nEditCol, nKeyAscii);
               });
    // The handler may change nKeyAscii, which the lambda captures by reference. Only the low 16
    // bits are returned: 0x10041 gives 0x41.
    return nKeyAscii & 0xFFFF;
}

void CFlexGrid::StartEdit(const QString& szOpening)
{
    const QModelIndex cell = currentIndex();
    // A hidden column is never edited: what is typed there would be lost.
    if (!m_bEditable || state() == QAbstractItemView::EditingState || m_PendingEdit ||
        !cell.isValid() || m_pModel->IsFixed(cell.row(), cell.column()) ||
        isColumnHidden(cell.column()))
        return;
    bool bCancel = false;
    RaiseEvent("BeforeEdit",
               [&]
               {
                   if (m_Events.BeforeEdit)
                       m_Events.BeforeEdit(cell.row(), cell.column(), bCancel);
               });
    // The checks repeat after BeforeEdit, because its handler may cancel, open an editor itself or
    // remove rows.
    if (bCancel || state() == QAbstractItemView::EditingState || cell.row() >= RowCount())
        return;
    m_nEditRow = cell.row();
    m_nEditCol = cell.column();
    // For example, "A|B" gives the two choices A and B; an empty list gives none.
    m_EditorChoices = m_szComboList.isEmpty() ? QStringList() : m_szComboList.split('|');
    // Set only for the duration of edit(), so an editor created there can open empty for a typed
    // key; this never applies to a choice list.
    m_bOpenEmpty = !szOpening.isEmpty() && m_EditorChoices.isEmpty();
    const QModelIndex editCell = m_pModel->index(m_nEditRow, m_nEditCol);
    if (currentIndex() != editCell)
        SetCurrent(m_nEditRow, m_nEditCol);
    edit(editCell);
    m_bOpenEmpty = false;
    // An opening key goes through the CFlexLineEdit; any other editor only gets the focus.
    if (auto* pEdit = dynamic_cast<CFlexLineEdit*>(indexWidget(editCell));
        pEdit && !szOpening.isEmpty())
        pEdit->InsertFiltered(szOpening);
    else if (auto* pCombo = indexWidget(editCell))
        pCombo->setFocus();
}

void CFlexGrid::commitData(QWidget* pEditor)
{
    QTableView::commitData(pEditor);
    // The commit marks the edit as confirmed; closeEditor tells it apart from one that was
    // cancelled without a commit.
    m_bCommitted = true;
}

void CFlexGrid::closeEditor(QWidget* pEditor, QAbstractItemDelegate::EndEditHint hint)
{
    // RevertModelCache is the hint of a cancelled edit, so that edit is never confirmed even after
    // a commit.
    const bool bConfirmed = m_bCommitted && hint != QAbstractItemDelegate::RevertModelCache;
    m_bCommitted = false;
    // The view itself never moves on: a Tab moves after AfterEdit has run.
    QTableView::closeEditor(pEditor, QAbstractItemDelegate::NoHint);
    if (!bConfirmed)
        return;
    SPendingEdit pending{m_nEditRow, m_nEditCol, std::nullopt};
    // Tab (EditNextItem) gives +1, Shift+Tab (EditPreviousItem) gives -1, and any other hint gives
    // 0.
    const int nStep = hint == QAbstractItemDelegate::EditNextItem       ? 1
                      : hint == QAbstractItemDelegate::EditPreviousItem ? -1
                                                                        : 0;
    // Tab and Shift+Tab move on to the next column the user can see.
    int nNext = m_nEditCol + nStep;
    while (nStep != 0 && nNext >= 0 && nNext < ColCount() && isColumnHidden(nNext))
        nNext += nStep;
    // For example, with 5 columns and column 3 hidden, a Tab from column 2 goes to column 4. A
    // step past the last column or into a fixed one records no move.
    if (nStep != 0 && nNext >= m_pModel->FixedCols() && nNext < ColCount())
        pending.moveTo = m_pModel->index(m_nEditRow, nNext);
    m_PendingEdit = pending;
    // Outside the delegate's commit: the handler may show boxes and change rows.
    QMetaObject::invokeMethod(
        this, [this] { RunAfterEdit(); }, Qt::QueuedConnection);
}

void CFlexGrid::RunAfterEdit()
{
    if (!m_PendingEdit)
        return;
    // The pending edit is cleared before the handler runs, so a call made meanwhile (a key or a
    // press) does nothing. If rows or columns were removed since, AfterEdit is skipped.
    const SPendingEdit pending = *m_PendingEdit;
    m_PendingEdit.reset();
    if (pending.nRow >= RowCount() || pending.nCol >= ColCount())
        return;
    SetCurrent(pending.nRow, pending.nCol);
    RaiseEvent("AfterEdit",
               [&]
               {
                   if (m_Events.AfterEdit)
                       m_Events.AfterEdit(pending.nRow, pending.nCol);
               });
    // The move happens only if the handler left the current cell on the edited one.
    if (pending.moveTo && pending.moveTo->isValid() && Row() == pending.nRow &&
        Col() == pending.nCol)
        SetCurrent(pending.moveTo->row(), pending.moveTo->column());
}

QModelIndex CFlexGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    QModelIndex next = QTableView::moveCursor(action, modifiers);
    if (!next.isValid())
        return next;
    // Keyboard moves skip the fixed rows and columns. If the first body cell lies outside the
    // grid, the current cell stays.
    const int nRow = std::max(next.row(), m_pModel->FixedRows());
    const int nCol = std::max(next.column(), m_pModel->FixedCols());
    if (nRow >= RowCount() || nCol >= ColCount())
        return currentIndex();
    return m_pModel->index(nRow, nCol);
}

void CFlexGrid::keyPressEvent(QKeyEvent* pEvent)
{
    if (state() == QAbstractItemView::EditingState)
    {
        QTableView::keyPressEvent(pEvent);
        return;
    }
    // A key typed right after an edit ended waits for its AfterEdit and the
    // move that follows, so that it lands in the cell the user moved to.
    RunAfterEdit();
    int nKeyCode = FormKeyCode(pEvent->key());
    RaiseEvent("KeyDown",
               [&]
               {
                   if (m_Events.KeyDown)
                       m_Events.KeyDown(nKeyCode, FormShift(pEvent->modifiers()));
               });
    // A KeyDown handler can set the code to 0 to take the key; a key that maps to 0 anyway carries
    // on.
    if (nKeyCode == 0 && FormKeyCode(pEvent->key()) != 0)
        return; // the handler took the key
    if (pEvent->key() == Qt::Key_F2)
    {
        StartEdit({});
        return;
    }
    int nKeyAscii = 0;
    const QString szText = pEvent->text();
    // With Ctrl or Alt held a key is not treated as printable.
    const bool bPrintable = !szText.isEmpty() && szText.front().isPrint() &&
                            !(pEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    // Enter gives 13, Escape 27 and Backspace 8; a printable key gives its UTF-16 code.
    if (IsEnterKey(*pEvent))
        nKeyAscii = 13;
    else if (pEvent->key() == Qt::Key_Escape)
        nKeyAscii = 27;
    else if (pEvent->key() == Qt::Key_Backspace)
        nKeyAscii = 8;
    else if (bPrintable)
        nKeyAscii = szText.front().unicode();
    // Other keys, such as the arrow keys, go to the table view.
    if (nKeyAscii == 0)
    {
        QTableView::keyPressEvent(pEvent);
        return;
    }
    RaiseEvent("KeyPress",
               [&]
               {
                   if (m_Events.KeyPress)
                       m_Events.KeyPress(nKeyAscii);
               });
    // Keys the handler queued to the grid (Enter's Tab) come before the
    // user's next key.
    QCoreApplication::sendPostedEvents(this, QEvent::KeyPress);
    // The KeyPress handler may change or clear the code. Codes below 32 (Enter, Escape, Backspace,
    // or 0 when cleared) never open an editor.
    if (nKeyAscii >= 32)
        StartEdit(QString(QChar(static_cast<char16_t>(nKeyAscii))));
}

void CFlexGrid::SetMouseCell(const QPoint& pos)
{
    // Outside any cell, rowAt and columnAt give -1.
    m_nMouseRow = rowAt(pos.y());
    m_nMouseCol = columnAt(pos.x());
}

void CFlexGrid::RaiseMouse(bool bDown, const QMouseEvent& event, const QPoint& pos)
{
    const auto& handler = bDown ? m_Events.MouseDown : m_Events.MouseMove;
    RaiseEvent(bDown ? "MouseDown" : "MouseMove",
               [&]
               {
                   // Positions are passed in twips: pixels times kTwipsPerPixel.
                   if (handler)
                       handler(FormButton(event.button()), FormShift(event.modifiers()),
                               pos.x() * kTwipsPerPixel, pos.y() * kTwipsPerPixel);
               });
}

void CFlexGrid::mousePressEvent(QMouseEvent* pEvent)
{
    const QPoint pos = pEvent->position().toPoint();
    SetMouseCell(pos);
    RaiseMouse(true, *pEvent, pos);
    const QModelIndex cell = indexAt(pos);
    // A right press never moves the current cell; the user never makes a
    // fixed cell current.
    if (pEvent->button() != Qt::LeftButton || !cell.isValid() ||
        m_pModel->IsFixed(cell.row(), cell.column()))
    {
        pEvent->accept();
        return;
    }
    if (m_PendingEdit)
    {
        // The press ended an edit: the move waits for AfterEdit.
        m_PendingEdit->moveTo = cell;
        pEvent->accept();
        return;
    }
    QTableView::mousePressEvent(pEvent);
}

void CFlexGrid::mouseMoveEvent(QMouseEvent* pEvent)
{
    const QPoint pos = pEvent->position().toPoint();
    SetMouseCell(pos);
    RaiseMouse(false, *pEvent, pos);
    QTableView::mouseMoveEvent(pEvent);
}

void CFlexGrid::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    const QPoint pos = pEvent->position().toPoint();
    SetMouseCell(pos);
    if (pEvent->button() != Qt::LeftButton)
        return;
    // DblClick is raised first. An edit opens only on the current, non-fixed cell, and only when
    // m_bEditOnDoubleClick is set.
    RaiseEvent("DblClick", m_Events.DblClick);
    const QModelIndex cell = indexAt(pos);
    if (m_bEditOnDoubleClick && cell.isValid() && cell == currentIndex() &&
        !m_pModel->IsFixed(cell.row(), cell.column()))
        StartEdit({});
}

void CFlexGrid::ShowToolTip(const QPoint& globalPos, QWidget* pOver)
{
    if (m_szToolTip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(globalPos, m_szToolTip, pOver);
}

bool CFlexGrid::viewportEvent(QEvent* pEvent)
{
    if (pEvent->type() == QEvent::ToolTip)
    {
        ShowToolTip(static_cast<QHelpEvent*>(pEvent)->globalPos(), viewport());
        // Returning true marks the event handled, so Qt shows no tooltip of its own.
        return true;
    }
    return QTableView::viewportEvent(pEvent);
}

// Over the header the mouse is the grid's as over any fixed cell: the
// handlers get the fixed row and the column under the pointer (its position
// in the grid's viewport, above the rows), the header itself nothing, so
// that it neither resizes nor selects.
bool CFlexGrid::eventFilter(QObject* pObject, QEvent* pEvent)
{
    if (pObject != m_pHeader->viewport())
        return QTableView::eventFilter(pObject, pEvent);
    switch (pEvent->type())
    {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonDblClick:
    {
        const auto* pMouse = static_cast<QMouseEvent*>(pEvent);
        const QPoint at = pMouse->position().toPoint();
        // RowAt of the header gives the fixed row under the pointer.
        m_nMouseRow = m_pHeader->RowAt(at.y());
        m_nMouseCol = m_pHeader->logicalIndexAt(at.x());
        if (pEvent->type() == QEvent::MouseButtonDblClick)
        {
            if (pMouse->button() == Qt::LeftButton)
                RaiseEvent("DblClick", m_Events.DblClick);
        }
        else
            RaiseMouse(pEvent->type() == QEvent::MouseButtonPress, *pMouse,
                       viewport()->mapFromGlobal(m_pHeader->viewport()->mapToGlobal(at)));
        return true;
    }
    case QEvent::MouseButtonRelease:
        // Releases are swallowed too, so the header never finishes a press it never received.
        return true;
    case QEvent::ToolTip:
        ShowToolTip(static_cast<QHelpEvent*>(pEvent)->globalPos(), m_pHeader->viewport());
        return true;
    default:
        return QTableView::eventFilter(pObject, pEvent);
    }
}

bool CFlexGrid::Owns(const QWidget* pWidget) const
{
    // Across windows too: the popup of a choice list belongs to its editor.
    for (; pWidget != nullptr; pWidget = pWidget->parentWidget())
        if (pWidget == this)
            return true;
    return false;
}

void CFlexGrid::OnFocusChanged(QWidget* pNow)
{
    // Boxes that a handler shows and focus leaving the application do not
    // count; the grid's editor and popups are the grid. Nor does a modal
    // window in front of the grid's own (the question of a command the
    // toolbar gave): the focus comes back to the grid when it closes, and
    // meanwhile the grid shows the cells the command works on.
    if (m_nHandlerDepth > 0 || pNow == nullptr)
        return;
    // A modal window other than the grid's own window is skipped.
    if (const QWidget* pWindow = pNow->window(); pWindow != window() && pWindow->isModal())
        return;
    const bool bFocus = Owns(pNow);
    // Only a real change of focus raises GotFocus or LostFocus.
    if (bFocus == m_bFocus)
        return;
    m_bFocus = bFocus;
    RaiseEvent(bFocus ? "GotFocus" : "LostFocus", bFocus ? m_Events.GotFocus : m_Events.LostFocus);
}
} // namespace editor
