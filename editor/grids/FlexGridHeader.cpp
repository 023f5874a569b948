/*
 * Draws a model's fixed rows stacked inside each horizontal header section, one band of the set
 * row height per fixed row, in the same header style the delegate uses for fixed cells. The height
 * the header asks for, a cell's rectangle and the row under a point all come from the fixed-row
 * count times that height. Until SetRowHeight gives a positive height, the header has no height
 * and every point maps to row 0.
 */
#include "editor/grids/FlexGridHeader.h"

#include "editor/grids/FlexGridModel.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionHeader>

#include <algorithm>

namespace editor
{
void PaintFixedCell(QPainter* pPainter, const QRect& rect, const QString& szText,
                    const QWidget* pWidget)
{
    QStyleOptionHeader header;
    if (pWidget != nullptr)
        header.initFrom(pWidget);
    header.rect = rect;
    header.state = QStyle::State_Enabled | QStyle::State_Raised;
    header.text = szText;
    header.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    QStyle* pStyle = pWidget != nullptr ? pWidget->style() : QApplication::style();
    // The style leaves its clip and pens behind: the cells after it need the
    // painter as it was.
    pPainter->save();
    pStyle->drawControl(QStyle::CE_Header, &header, pPainter, pWidget);
    pPainter->restore();
}

CFlexGridHeader::CFlexGridHeader(const CFlexGridModel& model, QWidget* pParent)
    : QHeaderView(Qt::Horizontal, pParent), m_Model(model)
{
    setMinimumSectionSize(0);
    setSectionsClickable(false);
    setHighlightSections(false);
    setFocusPolicy(Qt::NoFocus);
}

void CFlexGridHeader::SetRowHeight(int nPixels)
{
    m_nRowHeight = nPixels;
    updateGeometry();
    viewport()->update();
}

int CFlexGridHeader::RowAt(int nY) const
{
    const int nRows = m_Model.FixedRows();
    if (nRows == 0 || m_nRowHeight <= 0)
        return 0;
    // Example: with height 20 and 2 fixed rows, y 45 gives 2, clamped to row 1; a negative y gives
    // row 0.
    return std::clamp(nY / m_nRowHeight, 0, nRows - 1);
}

QRect CFlexGridHeader::CellRect(int nRow, int nCol) const
{
    return {sectionViewportPosition(nCol), nRow * m_nRowHeight, sectionSize(nCol), m_nRowHeight};
}

QSize CFlexGridHeader::sizeHint() const
{
    return {length(), m_Model.FixedRows() * m_nRowHeight};
}

void CFlexGridHeader::paintSection(QPainter* pPainter, const QRect& rect, int nLogicalIndex) const
{
    // Bounded by rowCount, so a fixed count above the model's rows reads no row that is not there.
    const int nRows = std::min(m_Model.FixedRows(), m_Model.rowCount());
    for (int nRow = 0; nRow < nRows; ++nRow)
        PaintFixedCell(
            pPainter,
            QRect(rect.left(), rect.top() + nRow * m_nRowHeight, rect.width(), m_nRowHeight),
            m_Model.Text(nRow, nLogicalIndex), this);
}
} // namespace editor
